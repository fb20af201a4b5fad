// The two translation calls that code below the user interface makes: a
// text and a message code into the chosen language. This base leaves texts
// as they are; the translation tables (LangTrans) translate.
#pragma once

#include <QString>

class TextTranslator {
public:
    virtual ~TextTranslator() = default;

    // The translation, or the text itself.
    virtual QString Trans_QStr(const QString& text) { return text; }
    // "[ " + code + " ] " + Trans_QStr(code as text).
    virtual QString Trans_Code(int code)
    {
        const QString num = QString::number(code);
        return "[ " + num + " ] " + Trans_QStr(num);
    }
};
