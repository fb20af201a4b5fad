// Static JSON, text-decoding and random-number helpers.
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>

class XNTools : public QObject {
    Q_OBJECT
public:
    // Result codes of the JSON functions.
    enum { kOk = 0, kNotJson = -102, kNoFile = -207 };

    // Parses the text's UTF-8 bytes, else its local 8-bit bytes (each up to
    // the first zero byte). 0 and the top-level object or array in `value`,
    // or -102 with `value` unchanged.
    static int string2JsonValue(const QString& text, QJsonValue& value);
    // The code of string2JsonValue; `object` is set only for an object.
    static int string2JsonObject(const QString& text, QJsonObject& object);
    // -207 when the file cannot be opened, else string2JsonObject of its
    // text up to the first zero byte.
    static int FileData2Json(const QString& path, QJsonObject& object);
    static QString jsonObject2String(const QJsonObject& object);
    static QString jsonArray2String(const QJsonArray& array);
    // UTF-8, or GBK when the bytes are not valid UTF-8.
    static QString GetCorrectUnicode(const QByteArray& bytes);
    // a + (a pseudo-random whole number mod b); reseeds from the processor
    // clock. b = 0 gives a.
    static long Random(long a, long b);
    // "&" + a pseudo-random number below 999999; reseeds from the time.
    static QString GetRandom();

private:
    XNTools() = default;
};
