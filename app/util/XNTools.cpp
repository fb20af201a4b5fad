/*
 * Converts between JSON and text, decodes bytes of uncertain encoding and makes random numbers.
 * File contents pass from FileData2Json through string2JsonObject to string2JsonValue, whose
 * status comes back unchanged. Parser input is cut at its first NUL, and out parameters stay
 * untouched on failure.
 */
#include "util/XNTools.h"
#include "util/RegularFile.h"

#include <QFile>
#include <QJsonDocument>
#include <QTextCodec>

#include <cstdlib>
#include <ctime>

namespace {

QByteArray UpToNul(const QByteArray& bytes)
{
    const int nul = bytes.indexOf('\0');
    return nul >= 0 ? bytes.left(nul) : bytes;
}

}  // namespace

int XNTools::string2JsonValue(const QString& text, QJsonValue& value)
{
    QJsonDocument doc = QJsonDocument::fromJson(UpToNul(text.toUtf8()));
    // The second try uses the locale's encoding; a document still null, as for empty text, gives
    // kNotJson.
    if (doc.isNull())
        doc = QJsonDocument::fromJson(UpToNul(text.toLocal8Bit()));
    if (doc.isNull())
        return kNotJson;
    if (doc.isObject())
        value = doc.object();
    else if (doc.isArray())
        value = doc.array();
    return kOk;
}

// An array also yields kOk but leaves object as it was, so the status alone doesn't tell that
// object was filled.
int XNTools::string2JsonObject(const QString& text, QJsonObject& object)
{
    QJsonValue value;
    const int ret = string2JsonValue(text, value);
    if (ret == kOk && value.isObject())
        object = value.toObject();
    return ret;
}

int XNTools::FileData2Json(const QString& path, QJsonObject& object)
{
    QFile f(path);
    if (!OpenRegularQFile(f, QIODevice::ReadOnly))
        return kNoFile;
    const QByteArray bytes = UpToNul(f.readAll());
    f.close();
    return string2JsonObject(QString::fromUtf8(bytes), object);
}

QString XNTools::jsonObject2String(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString XNTools::jsonArray2String(const QJsonArray& array)
{
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented));
}

QString XNTools::GetCorrectUnicode(const QByteArray& bytes)
{
    QTextCodec* utf8 = QTextCodec::codecForName("UTF-8");
    QTextCodec::ConverterState state;
    utf8->toUnicode(bytes.constData(), bytes.size(), &state);
    // Bytes that aren't valid UTF-8 are decoded as GBK whole, with no cut at a NUL.
    if (state.invalidChars > 0) {
        if (QTextCodec* gbk = QTextCodec::codecForName("GBK"))
            return gbk->toUnicode(bytes);
    }
    const QByteArray text = UpToNul(bytes);
    if (text.isEmpty())
        return QString();
    return QString::fromUtf8(text);
}

long XNTools::Random(long a, long b)
{
    std::srand(static_cast<unsigned>(std::clock()));
    const double x = std::rand() / 2147483647.0 * 82934829.0;
    if (b == 0)
        return a;
    // For positive b the result lies in a to a + b - 1: a = 5, b = 3 gives 5, 6 or 7.
    return a + static_cast<long>(x) % b;
}

QString XNTools::GetRandom()
{
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    // The number is 0 to 999998, without leading zeros.
    return "&" + QString::number(std::rand() % 999999);
}
