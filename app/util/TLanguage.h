// Translation of the program's English texts and message codes into the
// chosen language. One instance, created by the start-up code; everything
// else reaches it through LangTrans::Instance().
//
// Files under the user's application-data folder (AppData):
//   AppData/lang.cfg                    the chosen language code
//   AppData/Lang/local_<code>.json      source text -> translation
//   AppData/Lang/untrans_<code>.txt     texts asked for without a translation
// The shipped tables live in the folder "Lang" beside the executable and are
// copied over the user's copy when that is missing or older.
#pragma once

#include <QHash>
#include <QString>
#include <QVariant>

#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>

#include "base/orvassert.h"
#include "util/TextTranslator.h"

class LangTrans : public TextTranslator {
public:
    LangTrans();
    ~LangTrans() override;
    LangTrans(const LangTrans&) = delete;
    LangTrans& operator=(const LangTrans&) = delete;

    static LangTrans* Instance()
    {
        ORV_ASSERT(m_Instance);
        return m_Instance;
    }

    // The translation, or the text itself (then recorded as untranslated).
    QString Trans_QStr(const QString& text) override;
    // "[ " + code + " ] " + Trans_QStr(code as text).
    QString Trans_Code(int code) override;
    // Trans_Code(code) + " : " + extra.
    QString Trans_Code(int code, const QString& extra);
    // UTF-8 in, locale encoding out.
    static std::string Trans_Str(const std::string& text);

    // Index 12 or above counts as 0.
    bool SetLanguage(unsigned index);
    bool SetLanguage(const QString& code, const QString& file);
    unsigned GetLangIdx() const;
    QString GetLanNameByIdx(int index) const;
    QString CurLanguage() const;

    bool LoadLanguage(const QString& code, QString file);
    // Why the table last loaded could not be used (its texts are then shown
    // untranslated), naming the file; empty when it was read.
    QString LoadProblem() const;
    QString ReadLangSetting();
    static bool SaveLangSetting(const QString& code);
    static QString GetLangSetFileName();
    static QString GetUntransFileName(const QString& code);
    // The table file's "--trans version--", -1 when it has none.
    static int GetTransVersion(const QString& file);
    void LoadUnTransStr(const QString& code);
    void SaveUnTransStr(const QString& code);

    // Folder of the shipped tables: the folder "Lang" beside the executable
    // unless set otherwise (tests point it elsewhere).
    static QString ShippedLangDir();
    static void SetShippedLangDir(const QString& dir);

    static constexpr int kLanguageCount = 12;

private:
    static QString AppDataDir();

    QHash<QString, QVariant> m_TransMap;
    QString m_strLang;
    std::set<QString> m_UnTransStrs;
    QString m_LoadProblem;

    // Workers translate while the GUI thread may switch the language: the
    // table and code are read under a shared lock, the untranslated set has
    // a lock of its own.
    mutable std::shared_mutex m_MapMutex;
    mutable std::mutex m_UnTransMutex;
    bool m_bConstructing = false;

    static LangTrans* m_Instance;
};
