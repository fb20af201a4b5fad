/*
 * Runs LangTrans against real files: shipped tables in a temporary folder, and the user's tables,
 * language setting and lists of untranslated texts under AppData. The constructor reads the
 * setting and loads the table, so a test writes its files first and creates the object afterwards.
 * Only one instance may live at a time, which is why the loops create theirs inside the body.
 * Texts that are looked up and not found are collected, and they reach the disk on SaveUnTransStr,
 * on a language switch or when the object is destroyed.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <thread>
#include <vector>

#include <unistd.h>

#include "util/TLanguage.h"

namespace {

// Creates the parent folders first, and counts a short write as a failure.
bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(bytes) == bytes.size();
}

// A file that cannot be opened gives an empty array, just as an empty file does.
QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

// Each test process gets its own AppData folder (tests run in parallel) and a
// shipped-table folder of its own.
class LangTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Test mode and both names must be set before the location is asked for, because Qt builds
        // the AppData path from them.
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName("QuillmarTest");
        QCoreApplication::setApplicationName(QString("orv_lang_%1").arg(::getpid()));
        m_appData = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        // A process that once had the same id may have left files here, and an old setting or user
        // table would change the results.
        QDir(m_appData).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(m_appData));
        ASSERT_TRUE(m_shipped.isValid());
        LangTrans::SetShippedLangDir(m_shipped.path());
        for (const char* code : {"en", "fr", "zh_tw"})
            Ship(code, QString("{\"--trans version--\": 5, \"Hello\": \"%1 hello\", \"-8000\": \"%1 code\"}")
                           .arg(code)
                           .toUtf8());
    }
    void TearDown() override
    {
        QDir(m_appData).removeRecursively();
        // The shipped folder is a static setting that outlives the fixture, while m_shipped is
        // deleted with it.
        LangTrans::SetShippedLangDir(QString());
    }
    void Ship(const QString& code, const QByteArray& json)
    {
        ASSERT_TRUE(WriteFile(m_shipped.path() + "/local_" + code + ".json", json));
    }
    QString UserTable(const QString& code) const { return m_appData + "/Lang/local_" + code + ".json"; }

    QString m_appData;
    QTemporaryDir m_shipped;
};

}  // namespace

TEST_F(LangTest, LanguageSettingMustMatchACodeExactly)
{
    struct Case {
        QByteArray content;
        const char* lang;
    };
    // Nothing is trimmed or folded: "fr" with a newline and "FR" both fall back to "en". The
    // binary case gives its length because it holds a NUL.
    const Case cases[] = {
        {"fr\n", "en"}, {"fr", "fr"}, {"FR", "en"}, {"zh_tw", "zh_tw"},
        {QByteArray("\xff\x00garbage\x01", 10), "en"}, {QByteArray(100000, 'x'), "en"}, {"", "en"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteFile(LangTrans::GetLangSetFileName(), c.content));
        LangTrans lang;
        EXPECT_EQ(lang.CurLanguage(), c.lang) << c.content.left(20).toStdString();
    }
    // No setting file at all also means "en".
    QFile::remove(LangTrans::GetLangSetFileName());
    LangTrans lang;
    EXPECT_EQ(lang.CurLanguage(), "en");
    EXPECT_EQ(lang.Trans_QStr("Hello"), "en hello");
}

TEST_F(LangTest, UserCopyReplacedWhenOlderOrWithoutVersion)
{
    struct Case {
        QByteArray user;
        bool replaced;
    };
    // The shipped table has version 5. An equal version keeps the user's copy, and a number
    // written as a string counts. 7.5 is no whole number, so that copy is treated as having no
    // version and is replaced although 7.5 is above 5.
    const Case cases[] = {
        {"{\"--trans version--\": 3, \"Hello\": \"user\"}", true},
        {"{\"--trans version--\": 5, \"Hello\": \"user\"}", false},
        {"{\"--trans version--\": \"7\", \"Hello\": \"user\"}", false},
        {"{\"--trans version--\": 7.5, \"Hello\": \"user\"}", true},
        {"{\"Hello\": \"user\"}", true},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteFile(UserTable("fr"), c.user));
        ASSERT_TRUE(WriteFile(LangTrans::GetLangSetFileName(), "fr"));
        LangTrans lang;
        EXPECT_EQ(lang.Trans_QStr("Hello"), c.replaced ? "fr hello" : "user") << c.user.toStdString();
    }
}

TEST_F(LangTest, TransVersion)
{
    const QString f = m_appData + "/v.json";
    struct Case {
        QByteArray json;
        int version;
    };
    // Whole numbers count, plain or as a string; a fraction, other types, a missing key, a root
    // that is no object and broken JSON all give -1.
    const Case cases[] = {
        {"{\"--trans version--\": \"7\"}", 7}, {"{\"--trans version--\": 7.5}", -1},
        {"{\"--trans version--\": 12}", 12},   {"{\"--trans version--\": \"x7\"}", -1},
        {"{\"--trans version--\": true}", -1}, {"{\"other\": 1}", -1},
        {"[1, 2]", -1},                        {"not json", -1},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteFile(f, c.json));
        EXPECT_EQ(LangTrans::GetTransVersion(f), c.version) << c.json.toStdString();
    }
    EXPECT_EQ(LangTrans::GetTransVersion(m_appData + "/missing.json"), -1);
}

TEST_F(LangTest, CodesAndMissingTexts)
{
    LangTrans lang;
    // The code is looked up by its decimal text, here "-8000", and the extra text follows after a
    // colon.
    EXPECT_EQ(lang.Trans_Code(-8000, "x"), "[ -8000 ] en code : x");
    // Without an entry the code stands in for its own text and joins the list of missing ones.
    EXPECT_EQ(lang.Trans_Code(-7000), "[ -7000 ] -7000");
    // The misses come out of order and one comes twice, to show that the saved list is sorted and
    // holds each text once.
    EXPECT_EQ(lang.Trans_QStr("Missing b"), "Missing b");
    EXPECT_EQ(lang.Trans_QStr("Missing a"), "Missing a");
    EXPECT_EQ(lang.Trans_QStr("Missing b"), "Missing b");
    // The literal is split before the e because a hex escape takes in every hex digit that follows
    // it.
    EXPECT_EQ(lang.Trans_QStr(QString::fromUtf8("Gr\xc3\xb6\xc3\x9f" "e")), QString::fromUtf8("Gr\xc3\xb6\xc3\x9f" "e"));
    // An empty text comes back empty and is not recorded, so the saved list has no blank line.
    EXPECT_EQ(lang.Trans_QStr(""), "");
    EXPECT_EQ(LangTrans::Trans_Str("Hello"), "en hello");
    lang.SaveUnTransStr("en");
    EXPECT_EQ(ReadFile(LangTrans::GetUntransFileName("en")),
              QByteArray("-7000\nGr\xc3\xb6\xc3\x9f" "e\nMissing a\nMissing b\n"));

    // Read back as written, and a later switch writes the list of the
    // language being left.
    lang.LoadUnTransStr("en");
    lang.Trans_QStr("Missing c");
    ASSERT_TRUE(lang.SetLanguage(1));
    EXPECT_EQ(ReadFile(LangTrans::GetUntransFileName("en")),
              QByteArray("-7000\nGr\xc3\xb6\xc3\x9f" "e\nMissing a\nMissing b\nMissing c\n"));
    EXPECT_EQ(lang.Trans_QStr("Hello"), "fr hello");
    // The code is stored without a newline, as the exact match at the next start requires.
    EXPECT_EQ(ReadFile(LangTrans::GetLangSetFileName()), "fr");
}

TEST_F(LangTest, UntranslatedFileSkipsEmptyLines)
{
    ASSERT_TRUE(WriteFile(LangTrans::GetUntransFileName("en"), "b\n\n\na\n"));
    {
        // Nothing here saves explicitly: the end of the scope destroys the object, and that writes
        // the old entries merged with the new one.
        LangTrans lang;
        lang.Trans_QStr("c");
    }
    EXPECT_EQ(ReadFile(LangTrans::GetUntransFileName("en")), "a\nb\nc\n");
}

TEST_F(LangTest, SetLanguageByIndexAndCode)
{
    LangTrans lang;
    EXPECT_TRUE(lang.SetLanguage(11));
    EXPECT_EQ(lang.GetLangIdx(), 11u);
    EXPECT_EQ(lang.Trans_QStr("Hello"), "zh_tw hello");
    // Index 12 has no language of its own: the call succeeds but ends at "en" with index 0.
    EXPECT_TRUE(lang.SetLanguage(12));
    EXPECT_EQ(lang.CurLanguage(), "en");
    EXPECT_EQ(lang.GetLangIdx(), 0u);
    EXPECT_EQ(lang.GetLanNameByIdx(-1), "en");
    EXPECT_EQ(lang.GetLanNameByIdx(10), "zh");
    EXPECT_EQ(lang.GetLanNameByIdx(99), "en");

    // No shipped table and no user copy: the current language stays.
    EXPECT_FALSE(lang.SetLanguage(3));
    EXPECT_EQ(lang.CurLanguage(), "en");
    EXPECT_EQ(lang.Trans_QStr("Hello"), "en hello");
}

TEST_F(LangTest, TableThatIsNotAnObjectLoadsEmpty)
{
    // An array is valid JSON but holds no keys, so the switch succeeds and each text comes back as
    // it was asked for.
    Ship("de", "[\"Hello\", \"x\"]");
    // The table breaks off in the middle, and even the complete entries before the break are not
    // used.
    Ship("it", "{\"Hello\": {\"a\": 1}, \"Num\": 3, \"Broken");
    // In a valid table an object as value reads as an empty text, and a number as its digits.
    Ship("ja", "{\"Hello\": {\"a\": 1}, \"Num\": 3}");
    LangTrans lang;
    ASSERT_TRUE(lang.SetLanguage(2));
    EXPECT_EQ(lang.Trans_QStr("Hello"), "Hello");
    ASSERT_TRUE(lang.SetLanguage(4));
    EXPECT_EQ(lang.Trans_QStr("Num"), "Num");
    ASSERT_TRUE(lang.SetLanguage(5));
    EXPECT_EQ(lang.Trans_QStr("Hello"), "");
    EXPECT_EQ(lang.Trans_QStr("Num"), "3");
}

TEST_F(LangTest, ConcurrentHitsMissesAndSwitches)
{
    LangTrans lang;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // The thread number is captured by value because the loop goes on changing t while the
        // threads run.
        threads.emplace_back([&lang, t] {
            for (int i = 0; i < 2000; ++i) {
                lang.Trans_QStr("Hello");
                // The remainder keeps it to 50 different misses per thread, 400 in all, so new
                // entries and repeated ones both occur.
                lang.Trans_QStr(QString("miss %1 %2").arg(t).arg(i % 50));
                lang.Trans_Code(-8000);
            }
        });
    }
    // Switches between "fr" and "en" while the threads look texts up. Their results are not
    // compared, since either language may be current at that moment; the last round, i = 9, ends
    // on "en".
    for (int i = 0; i < 10; ++i)
        lang.SetLanguage(i % 2 == 0 ? 1u : 0u);
    for (std::thread& th : threads)
        th.join();
    lang.SaveUnTransStr(lang.CurLanguage());
    EXPECT_FALSE(ReadFile(LangTrans::GetUntransFileName(lang.CurLanguage())).isEmpty());
}

// Uses no fixture, because each statement runs in a child process that must start without an
// instance; the second one also sets its own application name there.
TEST(LangTestDeath, SecondInstanceAndNoInstance)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_DEATH(LangTrans::Instance(), "m_Instance");
    EXPECT_DEATH(
        {
            QStandardPaths::setTestModeEnabled(true);
            QCoreApplication::setApplicationName(QString("orv_lang_death_%1").arg(::getpid()));
            LangTrans a;
            LangTrans b;
        },
        "m_Instance==nullptr");
}
