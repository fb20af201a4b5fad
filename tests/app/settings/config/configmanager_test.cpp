/*
 * Exercises the configuration manager against real files in a temporary folder. The fixture points
 * the ParamControl singleton at folders of its own and writes an application default at version 5.
 * A test then usually adds user files, builds a manager and calls InitConfig, which reads what is
 * on disk at that moment, so files meant to be listed must exist before it. Results are judged
 * from return codes, the prompts gathered in Env() and the bytes left on disk. The last test needs
 * no manager and works on one parsed tree.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <random>
#include <string>

#include "settings/ConfigManager.h"
#include "appenv.h"
#include "commands/CUIBinder.h"
#include "settings/paramaccess.h"
#include "settings/paramcontrol.h"

using orvtest::Env;
using orvtest::ReadBytes;
using orvtest::WriteBytes;

namespace {

// A configuration manager of its own, whose prompts the hub relays as it
// relays the parameter model's.
class RelayedConfigManager : public ConfigManager {
public:
    RelayedConfigManager()
    {
        // The direct connection runs the slot inside the emit, so a prompt has been passed on
        // before the manager's call returns and can be counted on the next line. Connecting in the
        // constructor also catches the prompts of InitConfig.
        QObject::connect(this, &ConfigManager::signal_Prompt, CUIBinder::Instance(),
                         qOverload<QString, int>(&CUIBinder::PushPrompt), Qt::DirectConnection);
    }
};

// The shipped default with its version and description replaced.
ParamTree ShippedWithVersion(int ver, const std::string& tip)
{
    ParamTree t;
    // A fatal ASSERT_ returns without a value, so a function that returns a tree can only use
    // EXPECT_.
    EXPECT_GT(t.ParseFile(std::string(ORV_DATA_DIR) + "/default.conf"), 0);
    // Version and description belong to the first root item; the reference makes both changes land
    // in the returned tree.
    ParamItem& root = t.m_Root.begin()->second;
    root.Ver = ver;
    root.Tip = tip;
    return t;
}

// A configuration manager over folders of its own: "ExeData" holds a
// default at version 5, "Data" the user's files.
class ConfigTest : public ::testing::Test {
protected:
    // ParamControl is a singleton that outlives each test, so both folders are set anew every
    // time; this also undoes a test that redirects "Data". Prompts are cleared last, so a test
    // counts only its own.
    void SetUp() override
    {
        Env();
        ParamControl* pc = ParamControl::Instance();
        ASSERT_TRUE(m_dir.isValid());
        m_exe = m_dir.path() + "/exe";
        m_data = m_dir.path() + "/data";
        QDir().mkpath(m_exe);
        QDir().mkpath(m_data);
        pc->m_Dirs["ExeData"] = m_exe;
        pc->m_Dirs["Data"] = m_data;
        ASSERT_EQ(ShippedWithVersion(5, "App default").WriteToFile((m_exe + "/default.conf").toStdString()), 0);
        Env().prompts.clear();
    }

    // A user file at the given version with its own description and one
    // changed value.
    void WriteUserFile(const QString& name, int ver, int infill = 40)
    {
        // The description is derived from the file name, "Tip of a.conf" for "a.conf", so a test
        // can tell which file a configuration came from.
        ParamTree t = ShippedWithVersion(ver, "Tip of " + name.toStdString());
        ASSERT_TRUE(t.SetItemIntValue("Infill Density", infill));
        ASSERT_EQ(t.WriteToFile((m_data + "/" + name).toStdString()), 0);
    }

    // A new fixture object is made for each test and the folder is removed with it, so no file
    // passes from one test to the next.
    QTemporaryDir m_dir;
    QString m_exe, m_data;
};

// The user's values and description survive the upgrade and only the version rises, from 3 to 5.
// The file itself must stay at version 3, which the byte comparisons before and after selection
// check.
TEST_F(ConfigTest, OlderUserFileIsUpgradedInMemoryOnce)
{
    WriteUserFile("default.conf", 3);
    QByteArray before = ReadBytes(m_data + "/default.conf");
    RelayedConfigManager cm;
    ASSERT_EQ(cm.InitConfig(), 0);
    const QString upgrade = "Config version(3) is too low, Upgrade to default version(5)";
    EXPECT_EQ(Env().CountPrompt(upgrade, 2), 1);
    ParamTree& g = cm.GetGeneralConfig();
    EXPECT_EQ(ConfigManager::GetCfgVer(g), 5);
    EXPECT_EQ(ConfigManager::GetCfgDesc(g), "Tip of default.conf");
    // 40 is what WriteUserFile sets; the shipped default has 20, so this value can only come from
    // the user's file.
    EXPECT_EQ(GetIntParam(g, "Infill Density", 0), 40);
    EXPECT_EQ(ReadBytes(m_data + "/default.conf"), before);

    // Selecting it again does not prompt again.
    cm.SetGeneralConfig("default");
    EXPECT_EQ(Env().CountPrompt(upgrade), 1);
    EXPECT_EQ(ReadBytes(m_data + "/default.conf"), before);
}

TEST_F(ConfigTest, ImportedOldFileStaysByteForByte)
{
    QTemporaryDir other;
    QString src = other.path() + "/old.conf";
    ParamTree t = ShippedWithVersion(3, "old");
    ASSERT_EQ(t.WriteToFile(src.toStdString()), 0);
    QByteArray before = ReadBytes(src);

    RelayedConfigManager cm;
    cm.InitConfig();
    EXPECT_EQ(cm.ImportConfig("imported", "Imported one", src), 0);
    EXPECT_EQ(ReadBytes(src), before);
    ParamTree copy;
    ASSERT_GT(copy.ParseFile((m_data + "/imported.conf").toStdString()), 0);
    // The source stays at version 3 while the copy in the user's folder is written at version 5,
    // with the description given in the call in place of "old".
    EXPECT_EQ(ConfigManager::GetCfgVer(copy), 5);
    EXPECT_EQ(ConfigManager::GetCfgDesc(copy), "Imported one");
    // The key is taken by the first import, so the second is refused with -2; an unreadable source
    // gives -1 and leaves no entry.
    EXPECT_EQ(cm.ImportConfig("imported", "again", src), -2);
    EXPECT_EQ(cm.ImportConfig("missing", "x", other.path() + "/none.conf"), -1);
    EXPECT_FALSE(cm.HasConfig("missing"));
}

// A configuration whose ID no build takes (outside 1..2147483647, beyond the
// 32-bit range too) is named when it is imported and not taken: it is not
// listed, and no file is left in the user's folder. The ends of the range,
// and IDs that only take the default (a text, a fraction), are imported.
TEST_F(ConfigTest, AnImportedIDOutOfRangeIsNamedAtTheDoor)
{
    // An ID takes no default: one that is no whole number is refused like
    // one outside the range.
    struct Case {
        // Raw JSON text, so a string token carries its own quotes.
        const char* token;
        bool taken;
        // The words expected in LastReadError; left empty for accepted tokens, where it is not
        // looked at.
        const char* said;
    };
    const char* const range = ", outside its range 1 to 2147483647.";
    // The range must be checked before the number is narrowed: 4294967301 is 2^32 + 5 and would
    // pass as 5 if cut to 32 bits, and 2147483648 would wrap to a negative number.
    const Case cases[] = {
        {"1", true, ""},
        {"2147483647", true, ""},
        {"\"abc\"", false, " is not a number; an ID takes no default."},
        {"1.5", false, " is 1.5, not a whole number; an ID takes no default."},
        {"0", false, range},
        {"-1", false, range},
        {"-2147483648", false, range},
        {"2147483648", false, range},
        {"4294967301", false, range},
        {"9223372036854775807", false, range},
    };
    RelayedConfigManager cm;
    cm.InitConfig();
    QTemporaryDir other;
    const ParamTree tree = ShippedWithVersion(5, "imported");
    std::string shipped;
    ASSERT_EQ(tree.WriteToText(shipped), 0);
    int n = 0;
    for (const char* name : {"Mat ID", "Model ID"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(name) + " " + c.token);
            // The token stands as the setting's current value, as a file
            // written by hand or by another program gives it.
            std::string json = shipped;
            // Finds the setting by its description, then the first integer list after it, since
            // the same list key occurs in other settings too.
            size_t at = json.find("\"integer\": [", json.find("\"Desc\": \"" + std::string(name) + "\""));
            ASSERT_NE(at, std::string::npos);
            at = json.find('"', json.find('[', at));
            const ParamItem* item = tree.GetItem(name);
            ASSERT_NE(item, nullptr);
            // Steps from one opening quote to the next, once per index. In ["10", "20"] with index
            // 1, the inner search finds the quote closing 10 and the outer one the quote opening
            // 20.
            for (size_t k = 0; k < item->GetIndex(); ++k) at = json.find('"', json.find('"', at + 1) + 1);
            // Both quotes are replaced along with the value: opening at 50 and closing at 53
            // removes 4 characters, so 1.5 stands in the file as a bare number.
            json.replace(at, json.find('"', at + 1) - at + 1, c.token);
            const QString src = other.path() + QString("/in%1.conf").arg(n);
            ASSERT_TRUE(WriteBytes(src, QByteArray::fromStdString(json)));
            // A fresh key for each case keeps an earlier import from causing the -2 of a key
            // already in use. The file number was taken before the increment, so in0.conf goes
            // with imp0.
            const std::string key = "imp" + std::to_string(n++);
            Env().prompts.clear();
            const int r = cm.ImportConfig(key, "d", src);
            EXPECT_EQ(cm.HasConfig(key), c.taken);
            EXPECT_EQ(QFile::exists(m_data + "/" + QString::fromStdString(key) + ".conf"), c.taken);
            if (c.taken) {
                EXPECT_EQ(r, 0);
                continue;
            }
            EXPECT_EQ(r, -1);
            const std::string why = cm.LastReadError().toStdString();
            EXPECT_NE(why.find("The setting \"" + std::string(name) + "\" "), std::string::npos) << why;
            EXPECT_NE(why.find(c.said), std::string::npos) << why;
        }
    }
}

TEST_F(ConfigTest, ListingKeysInByteOrderWithOneCurrent)
{
    WriteUserFile("Shop Printer.fine.conf", 5);
    WriteUserFile("a.conf", 5);
    WriteUserFile("B.conf", 5);
    WriteUserFile("X.CONF", 5);
    WriteUserFile(".h.conf", 5);
    RelayedConfigManager cm;
    cm.InitConfig();
    QVariantList list = cm.GetGenConfigList();
    QStringList names;
    int current = 0;
    for (const QVariant& v : list) {
        QVariantMap m = v.toMap();
        names << m["name"].toString();
        if (m["bCur"].toBool()) {
            ++current;
            EXPECT_EQ(m["name"].toString(), "default");
        }
        EXPECT_EQ(m["ver"].toInt(), 5);
    }
    // Capitals sort before small letters in byte order, so "B" and "Shop Printer.fine" precede
    // "a". "X.CONF" and the hidden ".h.conf" are not listed, while "default" is, although the user
    // has no file for it.
    EXPECT_EQ(names, QStringList({"B", "Shop Printer.fine", "a", "default"}));
    EXPECT_EQ(current, 1);
    EXPECT_EQ(list[1].toMap()["desc"].toString(), "Tip of Shop Printer.fine.conf");
}

TEST_F(ConfigTest, KeysThatCannotNameAFileTouchNoFile)
{
    RelayedConfigManager cm;
    cm.InitConfig();
    // From the data folder "../x" would land one level up, so both levels are compared; hidden
    // entries are included because ".h" would create one.
    QStringList before = QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    QStringList dataBefore = QDir(m_data).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const char* key : {"../x", "a/b", ".h", "a\\b", "tab\tkey", ""}) {
        SCOPED_TRACE(key);
        Env().prompts.clear();
        EXPECT_EQ(cm.CopyConfig("default", key, "d"), ConfigManager::kBadKey);
        EXPECT_EQ(cm.ImportConfig(key, "d", m_exe + "/default.conf"), ConfigManager::kBadKey);
        EXPECT_EQ(cm.SetGeneralConfig(QString::fromStdString(key)), ConfigManager::kBadKey);
        EXPECT_EQ(cm.DeleteConfig(key), -1);
        // Four refused calls give three prompts in all, and DeleteConfig answers with -1, not
        // kBadKey.
        EXPECT_EQ(Env().prompts.size(), 3u);
        for (const auto& p : Env().prompts) EXPECT_EQ(p.second, 2);
    }
    EXPECT_EQ(cm.GetCurGeneralKey(), "default");
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
    EXPECT_EQ(QDir(m_data).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), dataBefore);
}

TEST_F(ConfigTest, WithoutUserDefaultTheAppDefaultIsUsedInMemory)
{
    RelayedConfigManager cm;
    ASSERT_EQ(cm.InitConfig(), 0);
    // A missing user default is reported but does not fail InitConfig, because the application
    // default takes its place.
    EXPECT_EQ(Env().CountPrompt("Error! Can't read config file: " + m_data + "/default.conf", 2), 1);
    EXPECT_EQ(ConfigManager::GetCfgVer(cm.GetGeneralConfig()), 5);
    EXPECT_EQ(ConfigManager::GetCfgDesc(cm.GetGeneralConfig()), "App default");
    EXPECT_FALSE(QFile::exists(m_data + "/default.conf"));
    EXPECT_TRUE(cm.IsCurGeneralConfig());
    EXPECT_FALSE(cm.GetBaseConfig().m_Root.empty());

    // A key with neither entry nor file is a copy of the default, in memory.
    EXPECT_EQ(cm.SetGeneralConfig("new"), 0);
    EXPECT_EQ(cm.GetCurGeneralKey(), "new");
    EXPECT_EQ(ConfigManager::GetCfgVer(cm.GetGeneralConfig()), 5);
    EXPECT_FALSE(QFile::exists(m_data + "/new.conf"));
}

TEST_F(ConfigTest, NoReadableDefaultFailsStartUp)
{
    QFile::remove(m_exe + "/default.conf");
    RelayedConfigManager cm;
    EXPECT_EQ(cm.InitConfig(), -1);
    EXPECT_EQ(Env().CountPrompt("Error! Can't load app's default config file", 0), 1);
    EXPECT_TRUE(cm.GetGenConfigList().isEmpty());

    // A user default alone is enough.
    WriteUserFile("default.conf", 3);
    RelayedConfigManager cm2;
    EXPECT_EQ(cm2.InitConfig(), 0);
    // With no application default to compare against, the file keeps its version 3.
    EXPECT_EQ(ConfigManager::GetCfgVer(cm2.GetGeneralConfig()), 3);
}

TEST_F(ConfigTest, CopyDeleteAndTheReservedDefault)
{
    WriteUserFile("default.conf", 5);
    RelayedConfigManager cm;
    cm.InitConfig();
    EXPECT_EQ(cm.DeleteConfig("default"), -1);
    EXPECT_EQ(cm.DeleteConfig("unknown"), -1);
    EXPECT_EQ(cm.CopyConfig("unknown", "c", "d"), -1);

    ASSERT_EQ(cm.CopyConfig("default", "c1", "Copy one"), 0);
    EXPECT_TRUE(QFile::exists(m_data + "/c1.conf"));
    EXPECT_EQ(cm.GetCfgDesc("c1"), "Copy one");
    EXPECT_EQ(cm.GetCfgDesc("default"), "Tip of default.conf");
    QByteArray c1 = ReadBytes(m_data + "/c1.conf");
    EXPECT_EQ(cm.CopyConfig("default", "c1", "other"), -2);
    EXPECT_EQ(ReadBytes(m_data + "/c1.conf"), c1);
    EXPECT_EQ(cm.GetCfgDesc("c1"), "Copy one");

    // The copy is made current first, so that deleting it has to switch the manager back to
    // "default".
    ASSERT_EQ(cm.SetGeneralConfig("c1"), 0);
    EXPECT_EQ(cm.DeleteConfig("c1"), 0);
    EXPECT_EQ(cm.GetCurGeneralKey(), "default");
    EXPECT_FALSE(QFile::exists(m_data + "/c1.conf"));
    EXPECT_FALSE(cm.HasConfig("c1"));
}

TEST_F(ConfigTest, FailedWritesArePromptedWithUnchangedCodes)
{
    RelayedConfigManager cm;
    cm.InitConfig();
    QString file = m_dir.path() + "/plain";
    ASSERT_TRUE(WriteBytes(file, "x"));
    // A path beneath a regular file can never be created, so every save there fails, whatever
    // rights the test runs with.
    ParamControl::Instance()->m_Dirs["Data"] = file + "/sub";
    Env().prompts.clear();
    // The code stays 0 when the save fails; only the prompt tells of it, one for each of the two
    // calls.
    EXPECT_EQ(cm.CopyConfig("default", "c2", "d"), 0);
    EXPECT_EQ(cm.ImportConfig("c3", "d", m_exe + "/default.conf"), 0);
    EXPECT_EQ(Env().CountPrompt("  Error: can't save config to file", 2), 2);
    EXPECT_LT(cm.ExportConfig("c2", file + "/sub/x.conf"), 0);
    EXPECT_EQ(cm.ExportConfig("nokey", m_dir.path() + "/x.conf"), -1);
}

TEST_F(ConfigTest, BrokenFilesAreDroppedAndMissingItemsComeFromTheDefault)
{
    WriteUserFile("good.conf", 5);
    QByteArray text = ReadBytes(m_data + "/good.conf");
    ASSERT_TRUE(WriteBytes(m_data + "/cut.conf", text.left(text.size() / 2)));
    // A file lacking a section of the default.
    ParamTree partial = ShippedWithVersion(5, "partial");
    ASSERT_TRUE(partial.SetItemIntValue("Infill Density", 33));
    // Removes a whole root entry; selecting the configuration must fill the gap from the default
    // yet keep the file's own 33.
    partial.m_Root.erase(4096);
    ASSERT_EQ(partial.WriteToFile((m_data + "/partial.conf").toStdString()), 0);

    RelayedConfigManager cm;
    cm.InitConfig();
    EXPECT_EQ(Env().CountPrompt("Error! Can't read config file: " + m_data + "/cut.conf", 2), 1);
    EXPECT_FALSE(cm.HasConfig("cut"));
    EXPECT_TRUE(cm.HasConfig("good"));
    ASSERT_EQ(cm.SetGeneralConfig("partial"), 0);
    const ParamTree& g = cm.GetGeneralConfig();
    EXPECT_NE(g.GetItem("Mat Name"), nullptr);
    EXPECT_EQ(GetIntParam(g, "Infill Density", 0), 33);
    EXPECT_EQ(ConfigManager::GetCfgDesc(g), "partial");
}

TEST_F(ConfigTest, ResetReturnsTheGeneralConfigurationToTheDefault)
{
    WriteUserFile("default.conf", 5, 70);
    RelayedConfigManager cm;
    cm.InitConfig();
    EXPECT_EQ(GetIntParam(cm.GetGeneralConfig(), "Infill Density", 0), 70);
    EXPECT_EQ(cm.ResetConfig(), 0);
    const ParamTree& g = cm.GetGeneralConfig();
    EXPECT_EQ(GetIntParam(g, "Infill Density", 0), 20);
    EXPECT_EQ(GetIntParam(g, "Matched Print Set", 0), 1);
    ParamTree saved;
    ASSERT_GT(saved.ParseFile((m_data + "/default.conf").toStdString()), 0);
    // Unlike the upgrade, a reset is written to disk, and it replaces the user's description as
    // well.
    EXPECT_EQ(GetIntParam(saved, "Infill Density", 0), 20);
    EXPECT_EQ(ConfigManager::GetCfgDesc(saved), "App default");
}

TEST_F(ConfigTest, ReadingDamagedFilesNeverCrashes)
{
    QByteArray text = ReadBytes(m_exe + "/default.conf");
    ASSERT_FALSE(text.isEmpty());
    // The fixed seed yields the same damaged files on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    RelayedConfigManager cm;
    cm.InitConfig();
    for (int i = 0; i < 40; ++i) {
        QByteArray bad = text;
        // Odd rounds cut the file, always losing at least one byte as the remainder is below the
        // size; even rounds overwrite up to 8 bytes, fewer if a position repeats.
        if (i % 2) bad.truncate(static_cast<int>(rng() % bad.size()));
        else
            for (int k = 0; k < 8; ++k) bad[static_cast<int>(rng() % bad.size())] = static_cast<char>(rng());
        ASSERT_TRUE(WriteBytes(m_data + "/fuzz.conf", bad));
        ParamTree t;
        int r = cm.ReadConfig(t, m_data + "/fuzz.conf", false);
        // A changed byte may still leave readable text, so success is allowed, but then the tree
        // must not be empty.
        if (r == 0) EXPECT_FALSE(t.m_Root.empty());
        else EXPECT_EQ(r, -1);
    }
}

TEST(ApplyMatForExtruder, ExtrudersFollowTheMaterialList)
{
    ParamTree t;
    ASSERT_GT(t.ParseFile(std::string(ORV_DATA_DIR) + "/default.conf"), 0);
    ParamItem* mat = t.GetItem("Mat Name");
    ASSERT_NE(mat, nullptr);
    ASSERT_GE(mat->strValues.size(), 3u);
    // A copy, so the expected list does not depend on what the call does to the tree.
    const std::vector<std::string> names = mat->strValues;
    // "E1 Mat" holds an outdated list and chooses nothing (-1 reads as the
    // first option); "E2 Mat" chooses a name the material list lacks.
    ParamItem* e1 = t.GetItem("E1 Mat");
    e1->strValues = {names[2], "Gone"};
    e1->nValues[0] = -1;
    ParamItem* e2 = t.GetItem("E2 Mat");
    e2->strValues = {"Gone", names[0]};
    e2->nValues[0] = 0;
    ApplyMatForExtruder(t);
    EXPECT_EQ(e1->strValues, names);
    // The choice is carried over by name: -1 reads as option 0 of the old list, names[2], which
    // sits at index 2 of the material list.
    EXPECT_EQ(e1->nValues[0], 2);
    EXPECT_EQ(e2->strValues, names);
    // "Gone" is not in the material list, so the extruder ends with no choice, though its old list
    // also held a valid name.
    EXPECT_EQ(e2->nValues[0], -1);
}

}  // namespace
