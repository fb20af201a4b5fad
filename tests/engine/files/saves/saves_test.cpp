// Saving over a name: long names, symbolic links, things that are not
// regular files, and a save killed half-way.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "settings/paramtree.h"
#include "files/safefile.h"
#include "files/safefolder.h"
#include "files/savejournal.h"
#include "filesizelimit.h"
#include "fulldisk.h"
#include "mesh/cmesh.h"
#include "savetemp.h"
#include "testconf.h"
#include "testmesh.h"

namespace {

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool Save(const std::string& path, const std::string& text, std::string* error = nullptr)
{
    CSafeFile f;
    if (!f.Open(path)) {
        if (error) *error = f.Error();
        return false;
    }
    const bool ok = std::fwrite(text.data(), 1, text.size(), f.File()) == text.size();
    const bool committed = f.Commit(!ok);
    if (!committed && error) *error = f.Error();
    return committed;
}

// A fresh folder for one test.
class SaveDir : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Dir = ::testing::TempDir() + "saves_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        ASSERT_EQ(::system(("rm -rf '" + m_Dir + "' && mkdir -p '" + m_Dir + "'").c_str()), 0);
    }
    void TearDown() override { (void)::system(("rm -rf '" + m_Dir + "'").c_str()); }
    // Names in the folder, the dot files (temporaries) included.
    int Entries() const
    {
        FILE* p = ::popen(("ls -A '" + m_Dir + "' | wc -l").c_str(), "r");
        int n = -1;
        if (p) {
            if (std::fscanf(p, "%d", &n) != 1) n = -1;
            ::pclose(p);
        }
        return n;
    }
    std::string m_Dir;
};

}  // namespace

TEST_F(SaveDir, ANameOf252BytesSaves)
{
    const std::string target = m_Dir + "/" + std::string(246, 'n') + ".gcode";
    ASSERT_EQ(target.size() - m_Dir.size() - 1, 252u);
    std::string error;
    ASSERT_TRUE(Save(target, "first", &error)) << error;
    ASSERT_TRUE(Save(target, "second", &error)) << error;
    EXPECT_EQ(ReadAll(target), "second");
    EXPECT_EQ(Entries(), 1);
}

TEST_F(SaveDir, ASymbolicLinkStaysAndItsFileIsReplaced)
{
    const std::string real = m_Dir + "/real.conf";
    const std::string link = m_Dir + "/link.conf";
    ASSERT_TRUE(Save(real, "old"));
    ::chmod(real.c_str(), 0640);
    ASSERT_EQ(::symlink("real.conf", link.c_str()), 0);
    // A configuration saved through the link.
    const ParamTree& conf = orvtest::DefaultConf();
    ASSERT_EQ(conf.WriteToFile(link), 0);
    struct stat st;
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    std::string expected;
    ASSERT_EQ(conf.WriteToText(expected), 0);
    EXPECT_EQ(ReadAll(real), expected);
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "the replaced file keeps its permissions";
    EXPECT_EQ(Entries(), 2);
    // A dangling link creates the file it names.
    const std::string dangling = m_Dir + "/dangling.conf";
    ASSERT_EQ(::symlink("made.conf", dangling.c_str()), 0);
    ASSERT_TRUE(Save(dangling, "made"));
    EXPECT_EQ(ReadAll(m_Dir + "/made.conf"), "made");
}

TEST_F(SaveDir, AFifoOrAFolderIsRefusedAndLeftAlone)
{
    const std::string fifo = m_Dir + "/pipe.gcode";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    std::string error;
    EXPECT_FALSE(Save(fifo, "data", &error));
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
    struct stat st;
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_FALSE(Save(m_Dir, "data", &error));
    testing::internal::CaptureStdout();
    EXPECT_EQ(orvtest::DefaultConf().WriteToFile(fifo), -1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("not a regular file"), std::string::npos) << out;
    EXPECT_EQ(Entries(), 1);
}

TEST_F(SaveDir, AKilledSaveLeavesTheOldOrTheNewFile)
{
    const std::string target = m_Dir + "/job.gcode";
    const std::string a(4 << 20, 'a');
    const std::string b(4 << 20, 'b');
    ASSERT_TRUE(Save(target, a));
    for (int round = 0; round < 5; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int i = 0;; ++i) Save(target, (i & 1) ? a : b);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(30 + 20 * round));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        const std::string now = ReadAll(target);
        EXPECT_TRUE(now == a || now == b) << "round " << round << ": " << now.size() << " bytes";
    }
}

TEST_F(SaveDir, TemporariesOfKilledSavesGoWithTheNextSave)
{
    const std::string target = m_Dir + "/job.gcode";
    ASSERT_TRUE(Save(target, "old"));
    // A save killed between writing and renaming, as a child process that
    // dies with its temporary open.
    auto killedSave = [](const std::string& path) {
        const pid_t child = ::fork();
        if (child == 0) {
            CSafeFile f;
            if (f.Open(path)) std::fputs("half a file", f.File()), std::fflush(f.File());
            ::raise(SIGKILL);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return child;
    };
    killedSave(target);
    killedSave(target);
    killedSave(m_Dir + "/other.tsk");
    ASSERT_TRUE(orvtest::HasSaveTemporary(target));
    ASSERT_TRUE(orvtest::HasSaveTemporary(m_Dir + "/other.tsk"));
    // Names like a temporary that a running process writes, or that are no
    // temporary at all, stay.
    const std::string live = m_Dir + "/.job.gcode." + std::to_string(::getppid()) + "-7";
    const std::string mine = m_Dir + "/.job.gcode." + std::to_string(::getpid()) + "-99999";
    const std::string notTemp = m_Dir + "/.job.gcode.12a-3";
    for (const std::string& f : {live, mine, notTemp}) std::ofstream(f) << "x";
    // The second killed save of the target took the first one's leftover.
    ASSERT_EQ(Entries(), 1 + 2 + 3);

    // The next save of the target removes its own leftovers only.
    ASSERT_TRUE(Save(target, "new"));
    EXPECT_EQ(ReadAll(target), "new");
    EXPECT_EQ(Entries(), 1 + 1 + 3);
    EXPECT_TRUE(orvtest::HasSaveTemporary(m_Dir + "/other.tsk"));
    // The folder sweep of a start removes the other target's too.
    EXPECT_EQ(CSafeFile::RemoveLeftovers(m_Dir), 1);
    EXPECT_FALSE(orvtest::HasSaveTemporary(m_Dir + "/other.tsk"));
    EXPECT_EQ(Entries(), 1 + 3);
    for (const std::string& f : {live, mine, notTemp}) EXPECT_EQ(ReadAll(f), "x") << f;
}

// The writers of configurations, meshes and plain saves on a full disk: each
// fails, says why in the system's words, and leaves the old file and no
// temporary behind.
TEST(FullDisk, EveryWriterFailsWithTheReasonAndKeepsTheOldFile)
{
    orvtest::FullDisk disk;
    ASSERT_TRUE(disk.Ready());
    CMesh box;
    box.InitStorage(12);
    orvtest::AddBox(box, orvtest::P3(0, 0, 0), orvtest::P3(10, 10, 10));
    const ParamTree& conf = orvtest::DefaultConf();
    struct Case {
        const char* name;
        std::function<bool(const std::string&)> save;
    } cases[] = {
        {"plain.gcode", [](const std::string& p) { return Save(p, std::string(100000, 'g')); }},
        {"general.conf", [&conf](const std::string& p) { return conf.WriteToFile(p) >= 0; }},
        {"box.stl", [&box](const std::string& p) { return box.SaveSTL(p) >= 0; }},
        {"box.orv3", [&box](const std::string& p) { return box.SaveORV3(p, std::string()) >= 0; }},
    };
    // The user's files from before the disk filled up.
    ASSERT_TRUE(disk.Free(1 << 20));
    for (const Case& c : cases) ASSERT_TRUE(Save(disk.Dir() + "/" + c.name, "old")) << c.name;
    ASSERT_TRUE(disk.Refill());
    testing::internal::CaptureStdout();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = disk.Dir() + "/" + c.name;
        CSafeFile::ClearLastFailure();
        EXPECT_FALSE(c.save(path));
        EXPECT_EQ(CSafeFile::LastFailure(), "No space left on device") << (disk.Real() ? "tmpfs" : "injected");
        EXPECT_EQ(ReadAll(path), "old");
        EXPECT_FALSE(orvtest::HasSaveTemporary(path));
    }
    testing::internal::GetCapturedStdout();
    // Room again: the same saves go through.
    ASSERT_TRUE(disk.Free(1 << 20));
    for (const Case& c : cases) EXPECT_TRUE(c.save(disk.Dir() + "/" + c.name)) << c.name;
}

TEST_F(SaveDir, AFileLimitGivesItsOwnReason)
{
    // Writes beyond 64 KB fail with EFBIG while the limit is in force.
    const std::string target = m_Dir + "/big.gcode";
    ASSERT_TRUE(Save(target, "old"));
    orvtest::FileSizeLimit limit(64 * 1024);
    ASSERT_TRUE(limit.ok());
    std::string error;
    const bool ok = Save(target, std::string(200000, 'x'), &error);
    limit.Lift();
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, target + ": File too large");
    EXPECT_EQ(CSafeFile::LastFailure(), "File too large");
    EXPECT_EQ(ReadAll(target), "old");
}

TEST_F(SaveDir, CommitOverLeavesAFileThatAnotherSaveReplaced)
{
    const std::string target = m_Dir + "/job.gcode";
    ASSERT_TRUE(Save(target, "first"));
    const CFileVersion first = CFileVersion::Of(target);
    ASSERT_TRUE(first.Valid());
    // A rewrite of the first version is under way when a second save lands.
    CSafeFile rewrite;
    ASSERT_TRUE(rewrite.Open(target));
    std::fputs("first with a picture", rewrite.File());
    ASSERT_TRUE(Save(target, "second"));
    EXPECT_FALSE(rewrite.CommitOver(first));
    EXPECT_TRUE(rewrite.Superseded());
    EXPECT_EQ(ReadAll(target), "second");
    EXPECT_EQ(Entries(), 1);
    // Over the version the name still shows it goes through.
    CSafeFile again;
    ASSERT_TRUE(again.Open(target));
    std::fputs("second with a picture", again.File());
    EXPECT_TRUE(again.CommitOver(CFileVersion::Of(target)));
    EXPECT_FALSE(again.Superseded());
    EXPECT_EQ(ReadAll(target), "second with a picture");
}

// While a save of an absolute path runs, a journal file names its target,
// so that a start after a kill finds the temporary wherever it was; the
// journal goes with the save however it ends. Saves into the journal
// folder itself, or of a path no journal can name, note nothing.
TEST_F(SaveDir, ASaveNotesItsTargetWhileItRuns)
{
    const std::string journal = m_Dir + "/journal", target = m_Dir + "/part.gcode";
    ASSERT_EQ(::mkdir(journal.c_str(), 0700), 0);
    const auto journals = [&] {
        std::vector<std::string> found;
        FILE* p = ::popen(("ls -A '" + journal + "' | grep '^filesave-'").c_str(), "r");
        char line[512];
        while (p && std::fgets(line, sizeof line, p)) found.push_back(ReadAll(journal + "/" + std::strtok(line, "\n")));
        if (p) ::pclose(p);
        return found;
    };
    CSaveJournal::SetDir(journal);
    for (int end = 0; end < 3; ++end) {
        SCOPED_TRACE(end);
        {
            CSafeFile f;
            ASSERT_TRUE(f.Open(target));
            EXPECT_EQ(journals(), std::vector<std::string>{target + "\n"});
            if (end == 0) {
                EXPECT_TRUE(f.Commit());
            } else if (end == 1) {
                EXPECT_FALSE(f.Commit(true));
            }
        }
        EXPECT_TRUE(journals().empty());
    }
    for (const std::string& path : {journal + "/notes.conf", std::string("relative.gcode"),
                                    m_Dir + "/two\nlines.gcode"}) {
        CSafeFile f;
        ASSERT_TRUE(f.Open(path)) << path;
        EXPECT_TRUE(journals().empty()) << path;
        f.Abort();
    }
    // A save killed before it wrote its note left the journal empty: the
    // start removes it and says nothing of it.
    const pid_t dead = ::fork();
    if (dead == 0) ::_exit(0);
    ASSERT_GT(dead, 0);
    ::waitpid(dead, nullptr, 0);
    const std::string empty = journal + "/filesave-" + std::to_string(dead) + "-4.journal";
    std::ofstream{empty};
    std::vector<std::string> setAside, recovered;
    EXPECT_EQ(CSaveJournal::Recover(&setAside, &recovered), 0);
    EXPECT_TRUE(setAside.empty() && recovered.empty());
    EXPECT_NE(::access(empty.c_str(), F_OK), 0);
    CSaveJournal::SetDir(std::string());
}
