// The task folder at start: print files that earlier runs wrote there go
// when no other instance of the program runs, and stay while one does (also
// one in another process, until that process is killed). What the program
// did not write, and anything behind a link, always stays.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "util/TaskFolder.h"
#include "qtfile.h"

using orvtest::WriteFile;

namespace {

// What earlier runs leave, and what is not theirs to lose.
const QStringList kLeftovers = {"cube.tsk", "cube_1.gcode", "part.TSG", "Merged_240101_101010.gcode",
                                "Merge_240101_101010/Merged.tsk"};
const QStringList kKept = {"Job_240101_101010/Task_1/cube.tsk", "Image/img_0.bmp", "AMF/part.amf", "notes.txt",
                           "recent.tsk", ".hidden.tsk"};

// The user's own files in the folder, named as the program's print files.
const QStringList kUsers = {"a.gcode", "b.tsk", "c.txt", "Merge_240101_999999/mine.tsk"};

void Fill(const QString& dir)
{
    for (const QString& f : kLeftovers + kKept + kUsers) {
        QDir().mkpath(QFileInfo(dir + "/" + f).absolutePath());
        ASSERT_TRUE(WriteFile(dir + "/" + f, "x")) << f.toStdString();
    }
    // What the program wrote there, as its saves note it (the file opened
    // later from the recent list among them).
    for (const QString& f : kLeftovers + QStringList{"recent.tsk"})
        CTaskFolderLock::NoteWritten(dir + "/" + f.section('/', 0, 0));
}

QStringList Existing(const QString& dir, const QStringList& names)
{
    QStringList out;
    for (const QString& f : names)
        if (QFileInfo::exists(dir + "/" + f)) out << f;
    return out;
}

}  // namespace

TEST(TaskFolder, EarlierRunsLeftoversGoWhenNoOtherInstanceRuns)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString d = dir.path();
    Fill(d);
    // A link named like a print file is not followed nor removed.
    ASSERT_TRUE(WriteFile(d + "/Image/target.tsk", "mine"));
    ASSERT_TRUE(QFile::link(d + "/Image/target.tsk", d + "/link.tsk"));

    CTaskFolderLock first;
    EXPECT_EQ(first.Join(d, {d + "/recent.tsk", ""}), kLeftovers.size());
    EXPECT_EQ(Existing(d, kLeftovers), QStringList());
    EXPECT_EQ(Existing(d, kKept), kKept);
    EXPECT_EQ(Existing(d, kUsers), kUsers);
    EXPECT_TRUE(QFileInfo(d + "/link.tsk").isSymLink());
    EXPECT_EQ(orvtest::ReadFile(d + "/Image/target.tsk"), "mine");

    // While it runs, a second instance starting removes nothing of its.
    Fill(d);
    CTaskFolderLock second;
    EXPECT_EQ(second.Join(d), -1);
    EXPECT_EQ(Existing(d, kLeftovers), kLeftovers);
    // Both gone: the next start clears the folder.
    first.Leave();
    second.Leave();
    CTaskFolderLock third;
    EXPECT_EQ(third.Join(d), kLeftovers.size() + 1);  // recent.tsk is not on a list now
    EXPECT_EQ(Existing(d, kUsers), kUsers);
    // Nothing is noted any more: the start after it removes nothing.
    third.Leave();
    EXPECT_EQ(third.Join(d), 0);
}

TEST(TaskFolder, FilesTheProgramDidNotWriteStay)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString d = dir.path();
    for (const QString& f : kUsers) {
        QDir().mkpath(QFileInfo(d + "/" + f).absolutePath());
        ASSERT_TRUE(WriteFile(d + "/" + f, "mine")) << f.toStdString();
    }
    CTaskFolderLock lock;
    EXPECT_EQ(lock.Join(d), 0);
    EXPECT_EQ(Existing(d, kUsers), kUsers);
}

TEST(TaskFolder, NothingIsRemovedThroughALinkedFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The task folder is a link to a folder of the user's.
    const QString users = dir.path() + "/mine";
    ASSERT_TRUE(QDir().mkpath(users));
    const QStringList names = {"a.gcode", "b.tsk", "c.txt"};
    for (const QString& f : names) ASSERT_TRUE(WriteFile(users + "/" + f, "mine")) << f.toStdString();
    const QString task = dir.path() + "/Temp_Task";
    ASSERT_TRUE(QFile::link(users, task));
    const QStringList entries = QDir(users).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

    CTaskFolderLock lock;
    EXPECT_EQ(lock.Join(task), -1);
    EXPECT_EQ(Existing(users, names), names);
    // Nothing of the program's is left in the user's folder either.
    EXPECT_EQ(QDir(users).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), entries);
}

TEST(TaskFolder, AnInstanceInAnotherProcessKeepsItsFilesUntilItIsKilled)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString d = dir.path();
    CTaskFolderLock mine;
    ASSERT_GE(mine.Join(d), 0);  // makes the lock file
    mine.Leave();

    // The other instance: holds the lock as a running program does.
    const QByteArray lock = QFile::encodeName(d + "/.instances.lock");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t other = fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        const int fd = open(lock.constData(), O_RDWR | O_CLOEXEC);
        if (fd < 0 || flock(fd, LOCK_SH) != 0) _exit(1);
        const char c = 'r';
        (void)!write(ready[1], &c, 1);
        for (;;) pause();
    }
    close(ready[1]);
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);

    Fill(d);
    EXPECT_EQ(mine.Join(d), -1);
    EXPECT_EQ(Existing(d, kLeftovers), kLeftovers);
    mine.Leave();

    // Killed: its lock goes with it, and so do its files at the next start.
    kill(other, SIGKILL);
    waitpid(other, nullptr, 0);
    EXPECT_EQ(mine.Join(d), kLeftovers.size() + 1);
    EXPECT_EQ(Existing(d, kLeftovers), QStringList());
}

// The record is trusted only for the very files the program wrote: a file
// of the user's put under a noted name, or a record from an earlier version
// that notes names only, removes nothing at start.
TEST(TaskFolder, AFileOfTheUsersUnderANotedNameStays)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString d = dir.path();
    struct Case {
        const char* name;
        std::function<void()> after;  // what happens after the program wrote the file
    };
    const Case cases[] = {
        // Removed and written again by the user.
        {"again.tsk",
         [&] {
             ASSERT_TRUE(QFile::remove(d + "/again.tsk"));
             ASSERT_TRUE(WriteFile(d + "/again.tsk", "the user's own bunny"));
         }},
        // Changed in place.
        {"edited.gcode", [&] { ASSERT_TRUE(WriteFile(d + "/edited.gcode", "the user's edit")); }},
        // Replaced by a folder of the user's.
        {"Merge_240101_101010",
         [&] {
             ASSERT_TRUE(QDir(d + "/Merge_240101_101010").removeRecursively());
             ASSERT_TRUE(QDir().mkpath(d + "/Merge_240101_101010"));
             ASSERT_TRUE(WriteFile(d + "/Merge_240101_101010/mine.tsk", "the user's own"));
         }},
    };
    for (const Case& c : cases) {
        if (QByteArray(c.name).startsWith("Merge_")) {
            ASSERT_TRUE(QDir().mkpath(d + "/" + c.name));
            ASSERT_TRUE(WriteFile(d + "/" + c.name + "/Merged.tsk", "x"));
        } else {
            ASSERT_TRUE(WriteFile(d + "/" + c.name, "x"));
        }
        CTaskFolderLock::NoteWritten(d + "/" + c.name);
        c.after();
    }
    // The program's own file beside them still goes.
    ASSERT_TRUE(WriteFile(d + "/own.tsk", "x"));
    CTaskFolderLock::NoteWritten(d + "/own.tsk");

    CTaskFolderLock lock;
    EXPECT_EQ(lock.Join(d), 1);
    EXPECT_FALSE(QFileInfo::exists(d + "/own.tsk"));
    EXPECT_EQ(orvtest::ReadFile(d + "/again.tsk"), "the user's own bunny");
    EXPECT_EQ(orvtest::ReadFile(d + "/edited.gcode"), "the user's edit");
    EXPECT_EQ(orvtest::ReadFile(d + "/Merge_240101_101010/mine.tsk"), "the user's own");
    // Nor does the start after it.
    lock.Leave();
    EXPECT_EQ(lock.Join(d), 0);
}

TEST(TaskFolder, ARecordOfNamesAloneRemovesNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString d = dir.path();
    // The record as earlier versions wrote it: one name a line.
    for (const char* f : {"a.tsk", "b.gcode"}) ASSERT_TRUE(WriteFile(d + "/" + f, "mine"));
    ASSERT_TRUE(WriteFile(d + "/.written", "a.tsk\nb.gcode\n"));
    CTaskFolderLock lock;
    EXPECT_EQ(lock.Join(d), 0);
    EXPECT_EQ(orvtest::ReadFile(d + "/a.tsk"), "mine");
    EXPECT_EQ(orvtest::ReadFile(d + "/b.gcode"), "mine");
    // What the program writes from now on is noted and goes as before.
    lock.Leave();
    ASSERT_TRUE(WriteFile(d + "/c.tsk", "x"));
    CTaskFolderLock::NoteWritten(d + "/c.tsk");
    EXPECT_EQ(lock.Join(d), 1);
    EXPECT_FALSE(QFileInfo::exists(d + "/c.tsk"));
    EXPECT_TRUE(QFileInfo::exists(d + "/a.tsk"));
}

// A record of any size costs the start no more memory than the folder's
// entries do: a record of 16 MiB of short lines, in the earlier form and
// after a note of the program's own, is read in a child process whose peak
// memory growth is measured.
TEST(TaskFolder, AHugeRecordIsReadOnlyAsFarAsTheFolderNeeds)
{
    auto peakGrowthKb = [](const QString& d) -> long {
        int out[2];
        if (pipe(out) != 0) return -1;
        const pid_t child = fork();
        if (child == 0) {
            struct rusage before;
            getrusage(RUSAGE_SELF, &before);
            CTaskFolderLock lock;
            lock.Join(d);
            struct rusage after;
            getrusage(RUSAGE_SELF, &after);
            const long grown = after.ru_maxrss - before.ru_maxrss;
            (void)!write(out[1], &grown, sizeof grown);
            _exit(0);
        }
        close(out[1]);
        long grown = -1;
        if (read(out[0], &grown, sizeof grown) != sizeof grown) grown = -1;
        close(out[0]);
        waitpid(child, nullptr, 0);
        return grown;
    };
    QByteArray lines;
    lines.reserve(16 << 20);
    while (lines.size() < (16 << 20)) lines += QByteArray::number(lines.size() % 100) + "\n";
    for (const bool noted : {false, true}) {
        SCOPED_TRACE(noted ? "after a note" : "earlier form");
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString d = dir.path();
        ASSERT_TRUE(WriteFile(d + "/mine.tsk", "mine"));
        if (noted) {
            ASSERT_TRUE(WriteFile(d + "/own.tsk", "x"));
            CTaskFolderLock::NoteWritten(d + "/own.tsk");
        }
        QFile record(d + "/.written");
        ASSERT_TRUE(record.open(QIODevice::Append));
        ASSERT_EQ(record.write(lines), lines.size());
        record.close();
        const long grown = peakGrowthKb(d);
        std::printf("peak memory grew by %ld kB\n", grown);
        ASSERT_GE(grown, 0);
        EXPECT_LT(grown, 16 * 1024);
        EXPECT_EQ(orvtest::ReadFile(d + "/mine.tsk"), "mine");
        EXPECT_FALSE(QFileInfo::exists(d + "/own.tsk"));
        // The start leaves the record no longer than what the folder needs.
        EXPECT_LT(QFileInfo(d + "/.written").size(), 4096);
    }
}

// The record is the program's own file: when its name is another name of a
// file of the user's (a hard link to notes kept elsewhere), nothing the
// program notes, rewrites or clears is written into that file. The record
// then goes on under its name as a file of its own, and still serves: the
// print file noted goes at the next start.
TEST(TaskFolder, ARecordLinkedToAFileOfTheUsersLeavesThatFileAlone)
{
    const QByteArray plain = "bed levelled on Monday\nnozzle changed on Friday\n";
    struct Case {
        const char* name;
        bool copyOfRecord;  // the user's file is a copy of a record noting cube.gcode
        std::function<void(const QString& d)> act;
        int removedAtStart;
    };
    const Case cases[] = {
        {"a save is noted", false,
         [](const QString& d) {
             ASSERT_TRUE(WriteFile(d + "/cube.gcode", "G28\n"));
             CTaskFolderLock::NoteWritten(d + "/cube.gcode");
         },
         1},
        {"a save is noted beside a copy of a record", true,
         [](const QString& d) {
             ASSERT_TRUE(WriteFile(d + "/part.tsk", "x"));
             CTaskFolderLock::NoteWritten(d + "/part.tsk");
         },
         2},
        {"a picture is added", true,
         [](const QString& d) {
             const CFileVersion was = CFileVersion::Of(QFile::encodeName(d + "/cube.gcode").toStdString());
             ASSERT_TRUE(QFile::remove(d + "/cube.gcode"));
             ASSERT_TRUE(WriteFile(d + "/cube.gcode", "G28\n;<Image>\n;iVBOR\n;</Image>\n"));
             CTaskFolderLock::NoteRewritten(d + "/cube.gcode", was);
         },
         1},
        {"the folder is cleared", true, [](const QString& d) { CTaskFolderLock::ForgetRemoved(d); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        const QString d = home.path() + "/Temp_Task", notes = home.path() + "/notes.txt";
        ASSERT_TRUE(QDir().mkpath(d));
        QByteArray users = plain;
        if (c.copyOfRecord) {
            ASSERT_TRUE(WriteFile(d + "/cube.gcode", "G28\n"));
            CTaskFolderLock::NoteWritten(d + "/cube.gcode");
            users = orvtest::ReadFile(d + "/.written");
            ASSERT_TRUE(users.startsWith("orv-task-record"));
            ASSERT_TRUE(QFile::remove(d + "/.written"));
        }
        ASSERT_TRUE(WriteFile(notes, users));
        ASSERT_EQ(::link(QFile::encodeName(notes).constData(), QFile::encodeName(d + "/.written").constData()), 0);

        c.act(d);
        EXPECT_EQ(orvtest::ReadFile(notes), users);
        struct stat st;
        ASSERT_EQ(::stat(QFile::encodeName(notes).constData(), &st), 0);
        EXPECT_EQ(st.st_nlink, 1u) << "the record is still a name of the user's file";

        CTaskFolderLock lock;
        EXPECT_EQ(lock.Join(d), c.removedAtStart);
        EXPECT_EQ(orvtest::ReadFile(notes), users);
    }
}

// A record that is a link (or no file) is not written through, so nothing
// the program saves there gets noted any more: the start keeps the print
// files and says why, each time.
TEST(TaskFolder, ARecordThatCannotServeKeepsThePrintFilesAndTheLogSaysWhy)
{
    struct Case {
        const char* name;
        std::function<bool(const QString& record, const QString& users)> make;
        const char* what;
    };
    const Case cases[] = {
        {"a link to a file of the user's",
         [](const QString& r, const QString& u) { return QFile::link(u, r); }, "is a link"},
        {"a dangling link", [](const QString& r, const QString& u) { return QFile::link(u + ".gone", r); },
         "is a link"},
        {"a folder", [](const QString& r, const QString&) { return QDir().mkpath(r + "/inside"); }, "is no file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        const QString d = home.path() + "/Temp_Task", users = home.path() + "/notes.txt";
        ASSERT_TRUE(QDir().mkpath(d));
        ASSERT_TRUE(WriteFile(users, "mine\n"));
        // Written by an earlier run, noted while the record still served.
        ASSERT_TRUE(WriteFile(d + "/cube.gcode", "G28\n"));
        CTaskFolderLock::NoteWritten(d + "/cube.gcode");
        ASSERT_TRUE(QFile::remove(d + "/.written"));
        ASSERT_TRUE(c.make(d + "/.written", users));
        for (int start = 0; start < 2; ++start) {
            testing::internal::CaptureStdout();
            CTaskFolderLock lock;
            EXPECT_EQ(lock.Join(d), 0);
            const std::string out = testing::internal::GetCapturedStdout();
            EXPECT_NE(out.find("CTaskFolderLock::Join() The record " + d.toStdString() +
                               "/.written of what the program wrote in the task folder " + c.what +
                               "; the print files that earlier runs left there are kept, as nothing tells them "
                               "from the user's.\n"),
                      std::string::npos)
                << out;
        }
        EXPECT_EQ(orvtest::ReadFile(d + "/cube.gcode"), "G28\n");
        EXPECT_EQ(orvtest::ReadFile(users), "mine\n");
    }
    // Without a record nothing is said: nothing was noted.
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    testing::internal::CaptureStdout();
    CTaskFolderLock lock;
    EXPECT_EQ(lock.Join(home.path()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}
