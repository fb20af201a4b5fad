/*
 * Translates texts through a table loaded from one JSON file per language and collects the texts
 * the table lacks. A switch of language refreshes the user's copy from the shipped table where
 * needed, saves the old language's missing texts, swaps the table in and reads the new language's
 * list. m_MapMutex guards the table, the language code and the load problem, and m_UnTransMutex
 * the missing texts, so lookups on several threads share the table. The chosen code is kept in
 * lang.cfg between runs.
 */
#include "util/TLanguage.h"
#include "util/RegularFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QStandardPaths>

#include <cmath>
#include <limits>

#include "util/cfutility.h"

LangTrans* LangTrans::m_Instance = nullptr;

namespace {

// The position is the language index that SetLanguage and GetLangIdx use, so reordering changes
// what an index means. Entry 0 is the fallback. The codes also form the names of the table files.
const char* const s_Languages[LangTrans::kLanguageCount] = {
    "en", "fr", "de", "es", "it", "ja", "kr", "pt", "ru", "th", "zh", "zh_tw"};

std::mutex s_ShippedDirMutex;
QString s_ShippedDir;

}  // namespace

LangTrans::LangTrans()
{
    ORV_ASSERT(m_Instance==nullptr);
    m_Instance = this;
    // Stays in force when LoadLanguage below cannot open a table.
    m_strLang = QString::fromLatin1(s_Languages[0]);
    const QString code = ReadLangSetting();
    // No untranslated list has been read yet, so the switch writes none.
    m_bConstructing = true;
    LoadLanguage(code, QString());
    m_bConstructing = false;
    LoadUnTransStr(code);
}

LangTrans::~LangTrans()
{
    // Texts collected since the last switch are only in memory until this write.
    SaveUnTransStr(CurLanguage());
    if (m_Instance == this)
        m_Instance = nullptr;
}

QString LangTrans::AppDataDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

// A folder set by SetShippedLangDir wins; an empty one means the Lang folder beside the program.
QString LangTrans::ShippedLangDir()
{
    {
        std::lock_guard<std::mutex> lock(s_ShippedDirMutex);
        if (!s_ShippedDir.isEmpty())
            return s_ShippedDir;
    }
    return QCoreApplication::applicationDirPath() + "/Lang";
}

void LangTrans::SetShippedLangDir(const QString& dir)
{
    std::lock_guard<std::mutex> lock(s_ShippedDirMutex);
    s_ShippedDir = dir;
}

// A text without an entry is returned unchanged and noted once, as the list is a set. The shared
// lock is released before the second mutex is taken, so the two are not held together here.
QString LangTrans::Trans_QStr(const QString& text)
{
    {
        std::shared_lock<std::shared_mutex> lock(m_MapMutex);
        const auto it = m_TransMap.constFind(text);
        if (it != m_TransMap.constEnd())
            return it.value().toString();
    }
    std::lock_guard<std::mutex> lock(m_UnTransMutex);
    m_UnTransStrs.insert(text);
    return text;
}

// Code 12 gives "[ 12 ] " and the entry for "12"; without an entry it gives "[ 12 ] 12", and "12"
// joins the missing texts.
QString LangTrans::Trans_Code(int code)
{
    const QString num = QString::number(code);
    return "[ " + num + " ] " + Trans_QStr(num);
}

QString LangTrans::Trans_Code(int code, const QString& extra)
{
    return Trans_Code(code) + " : " + extra;
}

std::string LangTrans::Trans_Str(const std::string& text)
{
    ORV_ASSERT(m_Instance);
    return ConvertQString(m_Instance->Trans_QStr(QString::fromStdString(text)));
}

bool LangTrans::SetLanguage(unsigned index)
{
    // A negative number converted to unsigned is huge, so it ends at entry 0 too.
    if (index >= static_cast<unsigned>(kLanguageCount))
        index = 0;
    return SetLanguage(QString::fromLatin1(s_Languages[index]), QString());
}

bool LangTrans::SetLanguage(const QString& code, const QString& file)
{
    return LoadLanguage(code, file);
}

// Also 0 for a code outside the list, so 0 alone does not prove that English is set.
unsigned LangTrans::GetLangIdx() const
{
    const QString lang = CurLanguage();
    for (int i = 0; i < kLanguageCount; ++i)
        if (lang == QLatin1String(s_Languages[i]))
            return static_cast<unsigned>(i);
    return 0;
}

QString LangTrans::GetLanNameByIdx(int index) const
{
    if (index < 0 || index >= kLanguageCount)
        index = 0;
    return QString::fromLatin1(s_Languages[index]);
}

QString LangTrans::CurLanguage() const
{
    std::shared_lock<std::shared_mutex> lock(m_MapMutex);
    return m_strLang;
}

// A given file is read as it is, without the copying step. When the file cannot be opened the
// result is false and the current language and table stay. A file that opens but holds no valid
// table still switches: the table is empty, texts come back untranslated, and LoadProblem tells
// why.
bool LangTrans::LoadLanguage(const QString& code, QString file)
{
    if (file.isEmpty()) {
        CreateDir(AppDataDir() + "/Lang");
        file = AppDataDir() + "/Lang/local_" + code + ".json";
        const QString shipped = ShippedLangDir() + "/local_" + code + ".json";
        // A user copy is only given up for a shipped table that exists.
        if (QFileInfo::exists(shipped)) {
            bool copy = !QFileInfo::exists(file);
            if (!copy) {
                const int target = GetTransVersion(file);
                const int source = GetTransVersion(shipped);
                // A user copy of version 3 is replaced by a shipped 5, while an equal or newer one
                // is kept. A copy without a usable version (-1) is replaced whatever the shipped
                // version is.
                copy = target == -1 || target < source;
            }
            if (copy)
                CopyFileQT(shipped, file);
        }
    }

    QFile in(file);
    if (!OpenRegularQFile(in, QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = in.readAll();
    in.close();

    // Has to come before m_strLang changes, as the list belongs to the old language. It also has
    // to stay outside the lock below: CurLanguage takes the same mutex, which is not recursive.
    if (!m_bConstructing)
        SaveUnTransStr(CurLanguage());

    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    const QVariantHash table = doc.isObject() ? doc.object().toVariantHash() : QVariantHash();
    QString problem;
    if (error.error != QJsonParseError::NoError)
        problem = QString("The language file %1 cannot be read (%2 at byte %3); the texts are shown in English.")
                      .arg(file, error.errorString())
                      .arg(error.offset);
    else if (!doc.isObject())
        problem = QString("The language file %1 holds no table of texts; the texts are shown in English.").arg(file);
    {
        // Code, table and problem change under one lock, so no reader sees the new code with the
        // old table. Parsing is done beforehand to keep the lock short.
        std::unique_lock<std::shared_mutex> lock(m_MapMutex);
        m_strLang = code;
        m_TransMap = table;
        m_LoadProblem = problem;
    }
    SaveLangSetting(code);
    LoadUnTransStr(code);
    return true;
}

QString LangTrans::LoadProblem() const
{
    std::shared_lock<std::shared_mutex> lock(m_MapMutex);
    return m_LoadProblem;
}

QString LangTrans::ReadLangSetting()
{
    QString result = QString::fromLatin1(s_Languages[0]);
    QFile f(GetLangSetFileName());
    if (!OpenRegularQFile(f, QIODevice::ReadOnly | QIODevice::Text))
        return result;
    // No language code is near 64 bytes long, so a longer first line cannot
    // match and need not be read whole.
    QByteArray line = f.readLine(64);
    f.close();
    const int nul = line.indexOf('\0');
    if (nul >= 0)
        line.truncate(nul);
    // The line has to equal a listed code exactly. SaveLangSetting writes the code without a
    // newline; "fr" followed by one would not match and would give English.
    for (int i = 0; i < kLanguageCount; ++i)
        if (line == s_Languages[i])
            return QString::fromUtf8(line);
    return result;
}

bool LangTrans::SaveLangSetting(const QString& code)
{
    QFile f(GetLangSetFileName());
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return false;
    f.write(code.toLatin1());
    f.close();
    return true;
}

QString LangTrans::GetLangSetFileName()
{
    return AppDataDir() + "/lang.cfg";
}

QString LangTrans::GetUntransFileName(const QString& code)
{
    return AppDataDir() + "/Lang/untrans_" + code + ".txt";
}

// Accepts 7 and "7"; 7.5, "7a", a missing entry or an unreadable file gives -1.
int LangTrans::GetTransVersion(const QString& file)
{
    QFile f(file);
    if (!OpenRegularQFile(f, QIODevice::ReadOnly))
        return -1;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll());
    f.close();
    if (!doc.isObject())
        return -1;
    const QJsonValue v = doc.object().value(QStringLiteral("--trans version--"));
    if (v.isString()) {
        bool ok = false;
        const int n = v.toString().toInt(&ok, 10);
        return ok ? n : -1;
    }
    if (v.isDouble()) {
        const double d = v.toDouble();
        // The range is checked before the cast, because converting a double outside int's range is
        // undefined.
        if (std::floor(d) == d && d >= std::numeric_limits<int>::min() &&
            d <= std::numeric_limits<int>::max())
            return static_cast<int>(d);
    }
    return -1;
}

void LangTrans::LoadUnTransStr(const QString& code)
{
    std::set<QString> texts;
    QFile f(GetUntransFileName(code));
    if (OpenRegularQFile(f, QIODevice::ReadOnly | QIODevice::Text)) {
        for (;;) {
            // readLine keeps the newline, so a blank line still has one byte and an empty piece
            // means the end.
            const QByteArray piece = f.readLine(1024);
            if (piece.isEmpty())
                break;
            if (piece.size() == 1)
                continue;
            texts.insert(QString::fromUtf8(piece.constData(), piece.size() - 1));
        }
        f.close();
    }
    std::lock_guard<std::mutex> lock(m_UnTransMutex);
    // Replaces the list rather than adding to it, which is why LoadLanguage saves the old one
    // first. With no file for code the list becomes empty.
    m_UnTransStrs.swap(texts);
}

void LangTrans::SaveUnTransStr(const QString& code)
{
    std::set<QString> texts;
    {
        std::lock_guard<std::mutex> lock(m_UnTransMutex);
        // Copied under the lock, so the slow file write does not hold up Trans_QStr on other
        // threads.
        texts = m_UnTransStrs;
    }
    QFile f(GetUntransFileName(code));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return;
    QByteArray out;
    for (const QString& t : texts) {
        // An empty text would only write a blank line, which LoadUnTransStr skips.
        if (t.isEmpty())
            continue;
        out += t.toUtf8();
        out += '\n';
    }
    f.write(out);
    f.close();
}
