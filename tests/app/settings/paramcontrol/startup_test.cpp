/*
 * Checks the state a ParamControl start leaves behind: the user material files, the loaded
 * material lists, the start prompts and the configurations. The tests share the fixture's pc and
 * hub, while the last one runs a separate ConfigManager over the same folders.
 */
#include <QFile>
#include <QFileInfo>

#include "pcfixture.h"

namespace {

// Whitespace-only pieces trim to nothing, so blank lines and the piece after a final newline are
// not counted: "a\n\nb\n" splits into four pieces and gives 2.
int NonEmptyLines(const QString& path)
{
    int n = 0;
    for (const QByteArray& line : orvtest::ReadBytes(path).split('\n'))
        if (!line.trimmed().isEmpty()) ++n;
    return n;
}

// Start-up with the shipped data in a fresh home folder.
TEST_F(PcTest, StartUpWithTheShippedData)
{
    QString exeData = pc->GetDir("ExeData"), data = pc->GetDir("Data");
    for (const char* f : {"user.fmd", "user_d.fmd", "user_h.fmd"}) {
        EXPECT_TRUE(QFileInfo::exists(data + "/" + f)) << f;
        EXPECT_EQ(QFileInfo(data + "/" + f).size(), 0) << f;
    }
    if (!QFileInfo::exists(QString(ORV_DATA_DIR) + "/vendor.fmd")) GTEST_SKIP() << "no shipped material databases";
    const char* vendors[] = {"vendor.fmd", "vendor_d.fmd", "vendor_h.fmd"};
    // The index is both the MaterialsOf argument and the position in vendors, so the two orders
    // must agree.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(pc->MaterialsOf(i).mats().size(), NonEmptyLines(exeData + "/" + vendors[i])) << vendors[i];
    EXPECT_EQ(pc->matchParam(), 1);
    int matched = 0;
    for (const auto& p : startPrompts)
        if (p.first.startsWith("Set matched parameter: Material:PLA(66024), Printer:") && p.second == 0) ++matched;
    EXPECT_EQ(matched, 1);
}

TEST_F(PcTest, SecondInstanceDoesNothingMore)
{
    // Taken before Instance() is called again, so that repeated loading would show as a
    // difference.
    size_t dirs = pc->m_Dirs.size();
    int mats = pc->MaterialsOf(0).mats().size();
    QVariantList configs = pc->getGenConfigList();
    EXPECT_EQ(ParamControl::Instance(), pc);
    EXPECT_TRUE(orvtest::Env().prompts.empty());
    EXPECT_EQ(pc->m_Dirs.size(), dirs);
    EXPECT_EQ(pc->MaterialsOf(0).mats().size(), mats);
    EXPECT_EQ(pc->getGenConfigList(), configs);
}

TEST_F(PcTest, TruncatedUserFileIsDroppedAtStartUp)
{
    // A broken file in the data folder, then a fresh configuration manager
    // reading the same folders.
    QString data = pc->GetDir("Data");
    QByteArray text = orvtest::ReadBytes(pc->GetDir("ExeData") + "/default.conf");
    // Integer division keeps the first third: 3000 bytes leave 1000. The uncut copy is the
    // control.
    ASSERT_TRUE(orvtest::WriteBytes(data + "/cut.conf", text.left(text.size() / 3)));
    ASSERT_TRUE(orvtest::WriteBytes(data + "/whole.conf", text));
    ConfigManager cm;
    // Connected before InitConfig so that prompts raised during the read are caught; the direct
    // connection runs PushPrompt inside the emit.
    QObject::connect(&cm, &ConfigManager::signal_Prompt, hub, qOverload<QString, int>(&CUIBinder::PushPrompt),
                     Qt::DirectConnection);
    // One unreadable file does not fail the whole read: the result is still 0.
    EXPECT_EQ(cm.InitConfig(), 0);
    EXPECT_EQ(orvtest::Env().CountPrompt("Error! Can't read config file: " + data + "/cut.conf", 2), 1);
    EXPECT_FALSE(cm.HasConfig("cut"));
    EXPECT_TRUE(cm.HasConfig("whole"));
}

}  // namespace
