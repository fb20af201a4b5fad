// Saving a folder of files over an older one: whole or not at all, also
// when the save is killed at any of its steps, and what killed saves leave
// put right by the next save or at start.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "files/safefile.h"
#include "files/safefolder.h"
#include "files/savejournal.h"
#include "fulldisk.h"

namespace {

constexpr int kFiles = 6;

std::string ReadOrMissing(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return "<missing>";
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::set<std::string> Names(const std::string& dir)
{
    std::set<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* e = ::readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
        ::closedir(d);
    }
    return names;
}

// Writes the files of one version of the folder into dir; false when a
// write fails.
bool WriteVersion(const std::string& dir, const std::string& version)
{
    for (int i = 0; i < kFiles; ++i) {
        CSafeFile f;
        if (!f.Open(dir + "/part" + std::to_string(i) + ".txt")) return false;
        const std::string text = version + " " + std::to_string(i) + std::string(20000, '.');
        const bool ok = std::fwrite(text.data(), 1, text.size(), f.File()) == text.size();
        if (!f.Commit(!ok)) return false;
    }
    return true;
}

// The version the folder holds whole, or "" when it holds no whole one.
std::string WholeVersion(const std::string& dir)
{
    if (Names(dir).size() != size_t(kFiles)) return "";
    std::string version;
    for (int i = 0; i < kFiles; ++i) {
        const std::string text = ReadOrMissing(dir + "/part" + std::to_string(i) + ".txt");
        const size_t blank = text.find(' ');
        if (blank == std::string::npos) return "";
        const std::string v = text.substr(0, blank);
        if (text != v + " " + std::to_string(i) + std::string(20000, '.')) return "";
        if (i > 0 && v != version) return "";
        version = v;
    }
    return version;
}

bool SaveFolder(const std::string& target, const std::string& version, std::string* error = nullptr)
{
    CSafeFolder folder;
    if (!folder.Open(target) || !WriteVersion(folder.Stage(), version)) {
        if (error) *error = folder.Error().empty() ? CSafeFile::LastFailure() : folder.Error();
        return false;
    }
    if (!folder.Commit()) {
        if (error) *error = folder.Error();
        return false;
    }
    return true;
}

class FolderSave : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Dir = ::testing::TempDir() + "folders_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        ASSERT_EQ(::system(("rm -rf '" + m_Dir + "' && mkdir -p '" + m_Dir + "/journal'").c_str()), 0);
        m_Target = m_Dir + "/project.prj";
    }
    void TearDown() override
    {
        CSafeFolder::SetStepHook(nullptr);
        CSafeFolder::UseExchange(true);
        CSaveJournal::SetDir(std::string());
        (void)::system(("rm -rf '" + m_Dir + "'").c_str());
    }
    std::string m_Dir;
    std::string m_Target;
};

int s_KillAt = 0;
void KillAtStep(int step)
{
    if (step == s_KillAt) ::raise(SIGKILL);
}

}  // namespace

TEST_F(FolderSave, ANewFolderReplacesTheOldOneWholeAndAFailedOneLeavesIt)
{
    ASSERT_TRUE(SaveFolder(m_Target, "v1"));
    ::chmod(m_Target.c_str(), 0750);
    ASSERT_TRUE(SaveFolder(m_Target, "v2"));
    EXPECT_EQ(WholeVersion(m_Target), "v2");
    struct stat st;
    ASSERT_EQ(::stat(m_Target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0750u) << "the folder keeps its permissions";
    EXPECT_EQ(Names(m_Dir), (std::set<std::string>{"journal", "project.prj"}));

    // Dropped half-way: the old folder as it was, nothing beside it.
    {
        CSafeFolder folder;
        ASSERT_TRUE(folder.Open(m_Target));
        ASSERT_TRUE(WriteVersion(folder.Stage(), "v3"));
    }
    EXPECT_EQ(WholeVersion(m_Target), "v2");
    EXPECT_EQ(Names(m_Dir), (std::set<std::string>{"journal", "project.prj"}));

    // A plain file under the name is no folder to replace.
    const std::string file = m_Dir + "/file.prj";
    std::ofstream(file) << "mine";
    std::string error;
    EXPECT_FALSE(SaveFolder(file, "v1", &error));
    EXPECT_EQ(error, file + ": Not a directory");
    EXPECT_EQ(ReadOrMissing(file), "mine");
}

TEST_F(FolderSave, OnAFullDiskTheOldFolderStaysWhole)
{
    orvtest::FullDisk disk;
    ASSERT_TRUE(disk.Ready());
    const std::string target = disk.Dir() + "/project.prj";
    ASSERT_TRUE(disk.Free(1 << 20));
    ASSERT_TRUE(SaveFolder(target, "v1"));
    // Room for a part of the new folder only.
    ASSERT_TRUE(disk.Free(60000));
    std::string error;
    EXPECT_FALSE(SaveFolder(target, "v2", &error));
    EXPECT_EQ(error, "No space left on device");
    EXPECT_EQ(WholeVersion(target), "v1");
    for (const std::string& n : Names(disk.Dir())) EXPECT_TRUE(n == "project.prj" || n.rfind(".filler", 0) == 0) << n;
}

// A save killed at every step of putting the new folder in place, on both
// roads: the name shows a whole folder at once (exchange) or after the
// recovery of the next start (two renames), and nothing is left beside it.
TEST_F(FolderSave, AKilledSaveLeavesAWholeFolderAtEveryStep)
{
    struct Case {
        bool exchange;
        int step;
        bool wholeAtOnce;     // before any recovery
        const char* after;    // the version after recovery
    } cases[] = {
        {true, CSafeFolder::Step_Ready, true, "old"},     {true, CSafeFolder::Step_InPlace, true, "new"},
        {false, CSafeFolder::Step_Ready, true, "old"},    {false, CSafeFolder::Step_OldAside, false, "old"},
        {false, CSafeFolder::Step_InPlace, true, "new"},  {true, 0, true, "old"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.exchange ? "exchange" : "two renames") + " step " + std::to_string(c.step));
        ASSERT_EQ(::system(("rm -rf '" + m_Target + "'").c_str()), 0);
        ASSERT_TRUE(SaveFolder(m_Target, "old"));
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            CSaveJournal::SetDir(m_Dir + "/journal");
            CSafeFolder::UseExchange(c.exchange);
            s_KillAt = c.step;
            CSafeFolder::SetStepHook(KillAtStep);
            CSafeFolder folder;
            // Step 0: killed while it writes.
            if (folder.Open(m_Target) && WriteVersion(folder.Stage(), "new")) {
                if (c.step == 0) ::raise(SIGKILL);
                folder.Commit();
            }
            ::_exit(3);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        EXPECT_EQ(!WholeVersion(m_Target).empty(), c.wholeAtOnce) << WholeVersion(m_Target);

        // The next start: the journal names the target; each folder the
        // save left beside it is told, with what became of it.
        std::set<std::string> left = Names(m_Dir);
        const bool targetGone = left.erase("project.prj") == 0;
        left.erase("journal");
        std::vector<std::string> told;
        CSaveJournal::SetDir(m_Dir + "/journal");
        EXPECT_EQ(CSaveJournal::Recover(nullptr, &told), 1);
        CSaveJournal::SetDir(std::string());
        EXPECT_EQ(told.size(), left.size());
        int renamed = 0;
        for (const std::string& l : left) {
            const std::string head = "A killed save of " + m_Target + " left " + m_Dir + "/" + l + "; ";
            int lines = 0;
            for (const std::string& t : told) {
                lines += t == head + "it was removed.";
                renamed += t == head + "it was renamed to " + m_Target + ".";
                lines += t == head + "it was renamed to " + m_Target + ".";
            }
            EXPECT_EQ(lines, 1) << l;
        }
        EXPECT_EQ(renamed, targetGone ? 1 : 0);
        EXPECT_EQ(WholeVersion(m_Target), c.after);
        EXPECT_EQ(Names(m_Dir), (std::set<std::string>{"journal", "project.prj"}));
        EXPECT_TRUE(Names(m_Dir + "/journal").empty());
    }
}

TEST_F(FolderSave, TheNextSaveTakesLeftoversOfDeadSavesOnly)
{
    ASSERT_TRUE(SaveFolder(m_Target, "v1"));
    // Killed with the old folder aside, no journal: the next save of the
    // target puts it back before it writes.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        CSafeFolder::UseExchange(false);
        s_KillAt = CSafeFolder::Step_OldAside;
        CSafeFolder::SetStepHook(KillAtStep);
        CSafeFolder folder;
        if (folder.Open(m_Target) && WriteVersion(folder.Stage(), "v2")) folder.Commit();
        ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WholeVersion(m_Target).empty());
    // A folder like a leftover of a save that still runs stays.
    const std::string live = m_Dir + "/.project.prj.new-" + std::to_string(::getppid()) + "-1";
    ASSERT_EQ(::mkdir(live.c_str(), 0755), 0);
    {
        CSafeFolder folder;
        ASSERT_TRUE(folder.Open(m_Target));
        EXPECT_EQ(WholeVersion(m_Target), "v1");
        ASSERT_TRUE(WriteVersion(folder.Stage(), "v3"));
        ASSERT_TRUE(folder.Commit());
    }
    EXPECT_EQ(WholeVersion(m_Target), "v3");
    EXPECT_EQ(Names(m_Dir), (std::set<std::string>{"journal", "project.prj", ".project.prj.new-" +
                                                                              std::to_string(::getppid()) + "-1"}));
}

// At start only a journal that a save wrote is acted on: one regular file
// of one line naming a folder (absolute, a last name, no "." or ".."). Any
// other one touches no folder, is renamed "<journal>.damaged" and is named
// in one line; a FIFO is never opened, so the start cannot block on it.
TEST_F(FolderSave, OnlyJournalsASaveWroteAreActedOn)
{
    // A process that no longer runs.
    const pid_t dead = ::fork();
    ASSERT_GE(dead, 0);
    if (dead == 0) ::_exit(0);
    ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
    const std::string pid = std::to_string(dead);
    const std::string journalDir = m_Dir + "/journal";
    const std::string base = m_Dir.substr(m_Dir.find_last_of('/') + 1);
    // Leftovers of two killed saves: project.prj and other.prj each have
    // only their old folder aside.
    const std::set<std::string> leftovers = {".project.prj.old-" + pid + "-1", ".other.prj.old-" + pid + "-2",
                                             ".other.prj.new-" + pid + "-3"};

    enum Kind { Text, Fifo, Folder };
    struct Case {
        const char* name;
        Kind kind;
        std::string text;
        bool used;
        const char* why;
    };
    const Case cases[] = {
        {"one line naming the target", Text, m_Target + "\n", true, ""},
        {"a line ending in a slash", Text, m_Dir + "/\n", false, "its line names no folder as a save does"},
        {"the root", Text, "/\n", false, "its line names no folder as a save does"},
        {"a relative path", Text, "project.prj\n", false, "its line names no folder as a save does"},
        {"a dot part", Text, m_Dir + "/./project.prj\n", false, "its line names no folder as a save does"},
        {"a dot-dot part", Text, m_Dir + "/../" + base + "/project.prj\n", false,
         "its line names no folder as a save does"},
        {"a last name of two dots", Text, m_Dir + "/..\n", false, "its line names no folder as a save does"},
        {"a NUL in the line", Text, m_Target + std::string(1, '\0') + "x\n", false,
         "its line names no folder as a save does"},
        {"no line feed", Text, m_Target, false, "it does not hold one whole line"},
        {"two lines", Text, m_Target + "\n" + m_Dir + "/other.prj\n", false, "it does not hold one whole line"},
        {"empty", Text, "", false, "it does not hold one whole line"},
        {"longer than a path", Text, m_Target + std::string(PATH_MAX, 'x') + "\n", false,
         "it is longer than a path"},
        {"a FIFO", Fifo, "", false, "it is not a regular file"},
        {"a folder", Folder, "", false, "it is not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(::system(("rm -rf '" + m_Target + "' '" + journalDir + "'/* '" + m_Dir + "'/.*.prj.*").c_str()), 0);
        for (const std::string& l : leftovers) {
            ASSERT_EQ(::mkdir((m_Dir + "/" + l).c_str(), 0755), 0);
            ASSERT_TRUE(WriteVersion(m_Dir + "/" + l, l.substr(1, 5)));
        }
        const std::string journal = journalDir + "/foldersave-" + pid + "-7.journal";
        if (c.kind == Text) {
            std::ofstream(journal, std::ios::binary) << c.text;
        } else if (c.kind == Fifo) {
            ASSERT_EQ(::mkfifo(journal.c_str(), 0600), 0);
        } else {
            ASSERT_EQ(::mkdir(journal.c_str(), 0700), 0);
        }
        // Whoever opens the FIFO to read it is let go at once, and noted.
        std::atomic<bool> done{false}, fifoOpened{false};
        std::thread guard([&] {
            while (c.kind == Fifo && !done) {
                const int fd = ::open(journal.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    fifoOpened = true;
                    ::close(fd);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        CSaveJournal::SetDir(journalDir);
        std::vector<std::string> setAside;
        const int recovered = CSaveJournal::Recover(&setAside);
        CSaveJournal::SetDir(std::string());
        done = true;
        guard.join();
        EXPECT_FALSE(fifoOpened);

        if (c.used) {
            EXPECT_EQ(recovered, 1);
            EXPECT_TRUE(setAside.empty());
            EXPECT_EQ(WholeVersion(m_Target), "proje");
            // The other target's leftovers wait for its own save.
            EXPECT_EQ(Names(m_Dir), (std::set<std::string>{"journal", "project.prj", ".other.prj.old-" + pid + "-2",
                                                          ".other.prj.new-" + pid + "-3"}));
            EXPECT_TRUE(Names(journalDir).empty());
            continue;
        }
        EXPECT_EQ(recovered, 0);
        std::set<std::string> names = leftovers;
        names.insert("journal");
        EXPECT_EQ(Names(m_Dir), names);
        for (const std::string& l : leftovers) EXPECT_EQ(WholeVersion(m_Dir + "/" + l), l.substr(1, 5)) << l;
        EXPECT_EQ(Names(journalDir), (std::set<std::string>{"foldersave-" + pid + "-7.journal.damaged"}));
        ASSERT_EQ(setAside.size(), 1u);
        EXPECT_EQ(setAside[0], "The save journal " + journal + " was not used (" + c.why + "); it is kept as " +
                                   journal + ".damaged.");
        // Set aside once: the next start finds no journal.
        CSaveJournal::SetDir(journalDir);
        setAside.clear();
        EXPECT_EQ(CSaveJournal::Recover(&setAside), 0);
        CSaveJournal::SetDir(std::string());
        EXPECT_TRUE(setAside.empty());
    }
}

// A save notes only a target that its journal can name.
TEST_F(FolderSave, ASaveWithATargetNoJournalCanNameWritesNone)
{
    const std::string odd = m_Dir + "/two\nlines.prj";
    CSaveJournal::SetDir(m_Dir + "/journal");
    CSafeFolder folder;
    ASSERT_TRUE(folder.Open(odd));
    EXPECT_TRUE(Names(m_Dir + "/journal").empty());
    ASSERT_TRUE(WriteVersion(folder.Stage(), "v1"));
    ASSERT_TRUE(folder.Commit());
    EXPECT_EQ(WholeVersion(odd), "v1");
}

namespace {

// Every entry below dir, links not followed: its path below dir and what
// it is ("folder", the bytes of a file, the target of a link).
std::map<std::string, std::string> Snapshot(const std::string& dir, const std::string& below = std::string())
{
    std::map<std::string, std::string> all;
    for (const std::string& name : Names(dir + below)) {
        const std::string rel = below + "/" + name, path = dir + rel;
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            all[rel] = "folder";
            for (const auto& e : Snapshot(dir, rel)) all.insert(e);
        } else if (S_ISLNK(st.st_mode)) {
            char target[PATH_MAX];
            const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
            all[rel] = "link " + std::string(target, size_t(n > 0 ? n : 0));
        } else {
            all[rel] = "file " + ReadOrMissing(path);
        }
    }
    return all;
}

pid_t DeadPid()
{
    const pid_t dead = ::fork();
    if (dead == 0) ::_exit(0);
    ::waitpid(dead, nullptr, 0);
    return dead;
}

}  // namespace

// At start a folder save's journal puts right what its own process left
// beside the target, a line each, and nothing of another process; and
// nothing at all when a folder on the way to the target became a link
// since: the folder it leads to is the user's, as it was, byte for byte.
TEST_F(FolderSave, AJournalTakesItsOwnProcesssLeftoversOnlyAndNothingThroughALink)
{
    const std::string own = std::to_string(DeadPid()), other = std::to_string(DeadPid());
    const std::vector<std::string> owns = {".p.prj.old-" + own + "-1", ".p.prj.new-" + own + "-2",
                                           ".p.prj.ready-" + own + "-3"};
    const std::vector<std::string> others = {".p.prj.old-" + other + "-4", ".p.prj.ready-" + other + "-5",
                                             ".q.prj.old-" + own + "-6"};
    enum Way { AsLeft, LastFolderALink, UpperFolderALink };
    struct Case {
        const char* name;
        Way way;
        bool targetThere;  // the save replaced a folder that is still there
    } cases[] = {
        {"the folder as the save left it, no target", AsLeft, false},
        {"the folder as the save left it, the target there", AsLeft, true},
        {"the target's folder a link since, no target", LastFolderALink, false},
        {"the target's folder a link since, the target there", LastFolderALink, true},
        {"a folder above it a link since", UpperFolderALink, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string root = m_Dir + "/case", mine = root + "/mine", up = root + "/up";
        ASSERT_EQ(::system(("rm -rf '" + root + "' && mkdir -p '" + mine + "' '" + up + "/t4'").c_str()), 0);
        // What the journal names: up/t4/p.prj, its folder as the save left
        // it, or the user's folder mine through a link on the way.
        const std::string t4 = up + "/t4", target = t4 + "/p.prj";
        std::string leftIn = t4;
        if (c.way == LastFolderALink) {
            ASSERT_EQ(::rmdir(t4.c_str()), 0);
            ASSERT_EQ(::symlink(mine.c_str(), t4.c_str()), 0);
            leftIn = mine;
        } else if (c.way == UpperFolderALink) {
            ASSERT_EQ(::system(("rm -rf '" + up + "' && mkdir -p '" + mine + "/t4'").c_str()), 0);
            ASSERT_EQ(::symlink(mine.c_str(), up.c_str()), 0);
            leftIn = mine + "/t4";
        }
        for (const std::string& l : owns) {
            ASSERT_EQ(::mkdir((leftIn + "/" + l).c_str(), 0755), 0);
            ASSERT_TRUE(WriteVersion(leftIn + "/" + l, l.substr(7, 3)));
        }
        for (const std::string& l : others) {
            ASSERT_EQ(::mkdir((leftIn + "/" + l).c_str(), 0755), 0);
            ASSERT_TRUE(WriteVersion(leftIn + "/" + l, "other"));
        }
        if (c.targetThere) {
            ASSERT_EQ(::mkdir((leftIn + "/p.prj").c_str(), 0755), 0);
            ASSERT_TRUE(WriteVersion(leftIn + "/p.prj", "user"));
        }
        std::ofstream(leftIn + "/f") << "the user's file";
        const std::string journalDir = m_Dir + "/journal";
        std::ofstream(journalDir + "/foldersave-" + own + "-9.journal") << target << "\n";
        const auto before = Snapshot(root);

        CSaveJournal::SetDir(journalDir);
        std::vector<std::string> setAside, told;
        EXPECT_EQ(CSaveJournal::Recover(&setAside, &told), 1);
        CSaveJournal::SetDir(std::string());
        EXPECT_TRUE(setAside.empty());
        EXPECT_TRUE(Names(journalDir).empty());

        if (c.way != AsLeft) {
            EXPECT_EQ(Snapshot(root), before);
            EXPECT_TRUE(told.empty()) << told.front();
            continue;
        }
        // The old folder comes back when the target is gone; the rest of
        // the process's leftovers go, a line each.
        std::set<std::string> names = {"p.prj", "f"};
        for (const std::string& l : others) names.insert(l);
        EXPECT_EQ(Names(t4), names);
        EXPECT_EQ(WholeVersion(target), c.targetThere ? "user" : "old");
        for (const std::string& l : others) EXPECT_EQ(WholeVersion(t4 + "/" + l), "other") << l;
        EXPECT_EQ(ReadOrMissing(t4 + "/f"), "the user's file");
        std::vector<std::string> lines;
        for (const std::string& l : owns)
            lines.push_back("A killed save of " + target + " left " + t4 + "/" + l + "; " +
                            (!c.targetThere && l == owns[0] ? "it was renamed to " + target + "." : "it was removed."));
        std::sort(lines.begin(), lines.end());
        std::sort(told.begin(), told.end());
        EXPECT_EQ(told, lines);
    }
}

// A save of a target in a folder reached through a link the user keeps:
// its journal names the folder the link leads to, so that the start puts
// right what a kill between the two renames left there.
TEST_F(FolderSave, ASaveThroughALinkTheUserKeepsIsRecoveredWhereItWrote)
{
    const std::string real = m_Dir + "/real", link = m_Dir + "/link";
    ASSERT_EQ(::mkdir(real.c_str(), 0755), 0);
    ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
    const std::string target = link + "/p.prj";
    ASSERT_TRUE(SaveFolder(target, "old"));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        CSaveJournal::SetDir(m_Dir + "/journal");
        CSafeFolder::UseExchange(false);
        s_KillAt = CSafeFolder::Step_OldAside;
        CSafeFolder::SetStepHook(KillAtStep);
        CSafeFolder folder;
        if (folder.Open(target) && WriteVersion(folder.Stage(), "new")) folder.Commit();
        ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    ASSERT_FALSE(Names(real).count("p.prj"));

    CSaveJournal::SetDir(m_Dir + "/journal");
    std::vector<std::string> told;
    EXPECT_EQ(CSaveJournal::Recover(nullptr, &told), 1);
    CSaveJournal::SetDir(std::string());
    EXPECT_EQ(WholeVersion(target), "old");
    EXPECT_EQ(Names(real), (std::set<std::string>{"p.prj"}));
    ASSERT_EQ(told.size(), 2u);
    for (const std::string& line : told)
        EXPECT_EQ(line.rfind("A killed save of " + real + "/p.prj left " + real + "/.p.prj.", 0), 0u) << line;
    EXPECT_TRUE(Names(m_Dir + "/journal").empty());
}
