// The translation tables shipped in Data/Lang.
//
// The English table must hold every text the code translates and every item
// key and tip of Data/default.conf: the C++ of app/ and engine/, and the QML
// and scripts of qml/, whose files translate through their own tr() helper
// and mark texts kept in lists with QT_TR_NOOP. When this test names a missing text or
// code, regenerate the tables with
//
//     scripts/gen_data.py --only translations
//
// (a new message code also needs its English text in the MESSAGES table of
// scripts/datagen/translations.py) and commit Data/Lang/ with the change.
// After editing scripts/gen_default_conf.py, plain scripts/gen_data.py
// rewrites the configuration and everything that follows it.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>

#include <set>
#include <string>

#include "settings/paramtree.h"
#include "testconf.h"

namespace {

const char* const kLangs[] = {"en", "fr", "de", "es", "it", "ja", "kr", "pt", "ru", "th", "zh", "zh_tw"};

QString SourceRoot() { return QDir::cleanPath(QString(ORV_DATA_DIR) + "/.."); }

QJsonObject LoadTable(const QString& code, int& version) {
    QFile f(QString(ORV_DATA_DIR) + "/Lang/local_" + code + ".json");
    version = -1;
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll());
    const QJsonObject o = doc.object();
    const QJsonValue v = o.value("--trans version--");
    if (v.isDouble() && v.toDouble() == double(v.toInt())) version = v.toInt();
    return o;
}

int SkipSpace(const QString& t, int i) {
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t' || t[i] == '\r' || t[i] == '\n')) ++i;
    return i;
}

// A string literal opened by the quote at t[i]; false when it does not close
// on its line.
bool ReadLiteral(const QString& t, int& i, QString& out) {
    const QChar quote = t[i];
    for (int j = i + 1; j < t.size(); ++j) {
        const QChar c = t[j];
        if (c == '\\' && j + 1 < t.size()) {
            const QChar n = t[j + 1];
            if (n == 'u' && j + 5 < t.size()) {
                bool ok = false;
                const uint u = t.mid(j + 2, 4).toUInt(&ok, 16);
                if (ok) {
                    out += QChar(u);
                    j += 5;
                    continue;
                }
            }
            out += n == 'n' ? QChar('\n') : n == 't' ? QChar('\t') : n == 'r' ? QChar('\r') : n;
            ++j;
            continue;
        }
        if (c == quote) {
            i = j + 1;
            return true;
        }
        if (c == '\n') return false;
        out += c;
    }
    return false;
}

// Literal first arguments of the translation calls in one source text, read
// by the same rules as the table generator.
void Extract(const QString& t, std::set<QString>& texts, std::set<int>& codes) {
    static const QRegularExpression call("\\b(Trans_QStr|trans_QStr|Trans_Code)\\s*\\(");
    static const QStringList wrappers = {"QStringLiteral", "QString::fromUtf8", "QString", "QLatin1String",
                                         "QObject::tr", "tr"};
    auto it = call.globalMatch(t);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        int i = SkipSpace(t, m.capturedEnd());
        for (const QString& w : wrappers) {
            if (t.midRef(i, w.size()) == w) {
                const int k = SkipSpace(t, i + w.size());
                if (k < t.size() && t[k] == '(') {
                    i = SkipSpace(t, k + 1);
                    break;
                }
            }
        }
        if (i < t.size() && (t[i] == '"' || t[i] == '\'')) {
            QString text;
            bool any = false;
            while (i < t.size() && (t[i] == '"' || t[i] == '\'')) {
                QString part;
                if (!ReadLiteral(t, i, part)) break;
                text += part;
                any = true;
                i = SkipSpace(t, i);
            }
            if (any && !text.isEmpty()) texts.insert(text);
        } else if (m.captured(1) == "Trans_Code") {
            static const QRegularExpression num("^-?\\s*\\d+");
            const QRegularExpressionMatch n = num.match(t.mid(i, 16));
            if (n.hasMatch()) codes.insert(n.captured(0).remove(' ').toInt());
        }
    }
}

// Literal texts of the translation calls in one QML or script file: every
// literal at the top level of the call's argument (one text, or both arms of
// a conditional), read by the same rules as the table generator. A text that
// is a number names a message code.
void ExtractQml(const QString& t, std::set<QString>& texts, std::set<int>& codes) {
    static const QRegularExpression call("\\b(Trans_QStr|trans_QStr|tr|QT_TR_NOOP)\\s*\\(");
    static const QRegularExpression number("^-?\\d+$");
    auto it = call.globalMatch(t);
    while (it.hasNext()) {
        int i = it.next().capturedEnd();
        int depth = 1;
        while (i < t.size() && depth > 0) {
            const QChar c = t[i];
            if (c == '"' || c == '\'') {
                QString text;
                if (!ReadLiteral(t, i, text)) break;
                if (depth == 1 && !text.isEmpty()) {
                    if (number.match(text).hasMatch())
                        codes.insert(text.toInt());
                    else
                        texts.insert(text);
                }
                continue;
            }
            if (c == '(' || c == '[' || c == '{') ++depth;
            if (c == ')' || c == ']' || c == '}') --depth;
            ++i;
        }
    }
}

void CollectConfTexts(const ParamItem& item, std::set<QString>& texts) {
    if (!item.key.empty()) texts.insert(QString::fromStdString(item.key));
    if (!item.Tip.empty()) texts.insert(QString::fromStdString(item.Tip));
    for (const ParamItem& c : item.SubItems) CollectConfTexts(c, texts);
}

}  // namespace

TEST(ShippedTranslations, TablesParseWithAPositiveVersion) {
    for (const char* code : kLangs) {
        int version = 0;
        const QJsonObject table = LoadTable(code, version);
        EXPECT_GT(version, 0) << code;
        EXPECT_GT(table.size(), 1) << code;
        for (auto it = table.begin(); it != table.end(); ++it)
            if (it.key() != "--trans version--") EXPECT_TRUE(it.value().isString()) << code << ": " << it.key().toStdString();
    }
}

TEST(ShippedTranslations, EnglishHoldsEveryTranslatedTextAndCode) {
    int version = 0;
    const QJsonObject en = LoadTable("en", version);
    ASSERT_GT(en.size(), 1);

    std::set<QString> texts;
    std::set<int> codes = {-1,    -9,    -102,  -207,  -400,  -410,  -901,  -907,  -1000, -1001, -1002, -1003,
                           -1004, -1006, -1008, -1009, -1011, -1012, -1013, -3501, -3502, -3503, -3505,
                           -3506, -3511, -7000, -7001, -7002, -7004, -7201, -7202, -7203, -8000};
    std::size_t qmlTexts = 0;
    for (const char* dir : {"app", "engine", "qml"}) {
        QDirIterator it(SourceRoot() + "/" + dir, {"*.cpp", "*.h", "*.hpp", "*.qml", "*.js"}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
            const QString text = QString::fromUtf8(f.readAll());
            if (f.fileName().endsWith(".qml") || f.fileName().endsWith(".js")) {
                const std::size_t before = texts.size();
                ExtractQml(text, texts, codes);
                qmlTexts += texts.size() - before;
            } else {
                Extract(text, texts, codes);
            }
        }
    }
    // The window's own texts are found (the QML is where most of them are).
    ASSERT_GT(qmlTexts, 200u);
    for (const auto& section : orvtest::DefaultConf().m_Root) CollectConfTexts(section.second, texts);
    ASSERT_GT(texts.size(), 100u);

    for (const QString& t : texts) {
        EXPECT_TRUE(en.contains(t)) << "text missing from local_en.json: \"" << t.toStdString() << "\"";
        if (en.contains(t)) EXPECT_EQ(en.value(t).toString(), t) << "English text changed: " << t.toStdString();
    }
    for (int c : codes) {
        const QString key = QString::number(c);
        EXPECT_TRUE(en.contains(key) && !en.value(key).toString().isEmpty())
            << "message code missing from local_en.json: " << c;
    }
}

// The program installs no Qt translator: a text handed to Qt's own
// translation functions is shown as written and never reaches the tables.
// Every translated text goes through Trans_QStr (C++) or the files' tr()
// helper (QML), where the test above finds it.
TEST(ShippedTranslations, NoTextGoesThroughQtsOwnTranslation) {
    static const QRegularExpression cpp(
        "(^|[^\\w.>:])(tr|QObject::tr|QCoreApplication::translate|QT_TR_NOOP|QT_TRANSLATE_NOOP|qtTrId)\\s*\\(");
    static const QRegularExpression qml("(^|[^\\w.])(qsTr|qsTranslate|qsTrId|QT_TRANSLATE_NOOP)\\s*\\(");
    QStringList found;
    int files = 0;
    for (const char* dir : {"app", "engine", "qml"}) {
        QDirIterator it(SourceRoot() + "/" + dir, {"*.cpp", "*.h", "*.hpp", "*.qml", "*.js"}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
            ++files;
            const bool isQml = f.fileName().endsWith(".qml") || f.fileName().endsWith(".js");
            const QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
            for (int i = 0; i < lines.size(); ++i) {
                // Comments may name the functions.
                const QString code = lines[i].trimmed().startsWith("//") ? QString() : lines[i].section("//", 0, 0);
                if ((isQml ? qml : cpp).match(code).hasMatch())
                    found << QDir(SourceRoot()).relativeFilePath(f.fileName()) + ":" + QString::number(i + 1) + ": " +
                                 lines[i].trimmed();
            }
        }
    }
    ASSERT_GT(files, 100);
    EXPECT_TRUE(found.isEmpty()) << found.join("\n").toStdString();
}

TEST(ShippedTranslations, FrenchTranslatesTheToolBar) {
    const char* tips[] = {"Fold/Expand parameter Settings", "Open 3D/2D model", "Slice 3D model",
                          "Preview the slice resutl", "Print 3D model", "Move selected models",
                          "Rotate selected models", "Scale selected models", "Mirror selected models",
                          "Auto place models", "Set view", "Set view mode", "Clip view on XYZ",
                          "Fix the model's error", "Merge selected modele to 1 model", "Design support for model",
                          "Undo move/rotate/scale", "Reset model to original status"};
    int version = 0;
    const QJsonObject fr = LoadTable("fr", version);
    for (const char* tip : tips) {
        const QString t = fr.value(tip).toString();
        EXPECT_FALSE(t.isEmpty()) << tip;
        EXPECT_NE(t, QString(tip)) << tip;
    }
}
