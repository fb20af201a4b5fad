// A project save killed while it replaced the project's folder, as the next
// start finds it: the save's journal names the project, and the start puts
// back what that save's own process left beside it, a line each in the
// log; a folder on the way that became a link to a folder of the user's
// since is left exactly as it is, and so is what other processes left.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "foldertree.h"
#include "pcfixture.h"

using orvtest::DeadPid;
using orvtest::Said;
using orvtest::Tree;

TEST_F(PcTest, TheStartPutsBackAKilledProjectSavesOwnFoldersOnlyAndNothingThroughALink)
{
    const QString killed = QString::number(DeadPid()), other = QString::number(DeadPid());
    const QString old = ".p.prj.old-" + killed + "-1", fresh = ".p.prj.new-" + killed + "-2",
                  ready = ".p.prj.ready-" + killed + "-3", othersOld = ".p.prj.old-" + other + "-4";
    struct Case {
        const char* name;
        bool linked;  // the project's folder became a link to a folder of the user's
    } cases[] = {
        {"the project's folder as the save left it", false},
        {"the project's folder a link since", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        const QString t4 = home.path() + "/t4", mine = home.path() + "/mine";
        for (const QString& dir : {t4, mine}) {
            for (const QString& name : {old, fresh, ready, othersOld}) {
                ASSERT_TRUE(QDir().mkpath(dir + "/" + name));
                ASSERT_TRUE(orvtest::WriteBytes(dir + "/" + name + "/f", "the user's " + name.toUtf8()));
            }
            ASSERT_TRUE(orvtest::WriteBytes(dir + "/f", "the user's own file"));
        }
        if (c.linked) {
            ASSERT_TRUE(QDir(t4).removeRecursively());
            ASSERT_TRUE(QFile::link(mine, t4));
        }
        const QString project = t4 + "/p.prj";
        const QString journal = pc->GetDir("Data") + "/foldersave-" + killed + "-1.journal";
        ASSERT_TRUE(orvtest::WriteBytes(journal, QFile::encodeName(project) + "\n"));
        const QStringList before = Tree(home.path());

        testing::internal::CaptureStdout();
        pc->InitDir();
        const std::string out = testing::internal::GetCapturedStdout();

        EXPECT_FALSE(QFileInfo::exists(journal));
        if (c.linked) {
            EXPECT_EQ(Tree(home.path()).join('\n').toStdString(), before.join('\n').toStdString());
            EXPECT_EQ(Said(out, "A killed save of "), "");
            continue;
        }
        // The old folder is the project again; the save's other folders
        // go; another process's folder and the user's file stay.
        EXPECT_EQ(orvtest::ReadBytes(project + "/f"), "the user's " + old.toUtf8());
        EXPECT_EQ(QDir(t4).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
                  (QStringList{othersOld, "f", "p.prj"}));
        EXPECT_EQ(orvtest::ReadBytes(t4 + "/" + othersOld + "/f"), "the user's " + othersOld.toUtf8());
        EXPECT_EQ(orvtest::ReadBytes(t4 + "/f"), "the user's own file");
        const std::string head = "A killed save of " + project.toStdString() + " left " + t4.toStdString() + "/";
        std::vector<std::string> lines;
        std::string said = Said(out, "A killed save of ");
        for (size_t from = 0, to; (to = said.find('\n', from)) != std::string::npos; from = to + 1)
            lines.push_back(said.substr(from, to - from));
        std::sort(lines.begin(), lines.end());
        std::vector<std::string> expected = {
            head + old.toStdString() + "; it was renamed to " + project.toStdString() + ".",
            head + fresh.toStdString() + "; it was removed.",
            head + ready.toStdString() + "; it was removed.",
        };
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(lines, expected);
    }
}
