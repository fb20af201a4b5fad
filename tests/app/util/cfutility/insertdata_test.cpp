/*
 * Runs InsertFileData on real files in temporary folders and compares the resulting bytes. The
 * text goes after a number of lines plus an offset, with an optional line feed on either side. The
 * failure cases check that the call answers false, that the source keeps its content and that no
 * file with the prefix new_ is left beside it.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "util/cfutility.h"
#include "filesizelimit.h"
#include "qtfile.h"

using orvtest::ReadFile;
using orvtest::WriteFile;

TEST(InsertFileData, InsertsAfterLinesAndOffset)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("f.gcode");
    struct Case {
        const char* source;
        int lines;
        int offset;
        bool before, after;
        const char* expected;
    };
    // Example: one line of "a\nb\nc\n" ends at position 2, and offset 1 makes it 3, so XY lands
    // right behind b. With two lines and offset -3 the position is 4 - 3 = 1, right behind a.
    const Case cases[] = {
        {"a\nb\nc\n", 2, 0, true, true, "a\nb\n\nXY\nc\n"},
        {"a\nb\nc\n", 0, 0, false, false, "XYa\nb\nc\n"},
        {"a\nb\nc\n", 1, 1, false, true, "a\nbXY\n\nc\n"},
        {"a\nb\nc\n", 9, 0, false, false, "a\nb\nc\nXY"},    // beyond the end: appended
        {"a\nb\nc\n", 9, 5, true, false, "a\nb\nc\n\nXY"},   // offset past the end
        {"a\nb\nc\n", 2, -3, false, false, "aXY\nb\nc\n"},   // offset reaching back
        {"a\nb\nc\n", 1, -10, false, false, "XYa\nb\nc\n"},  // not before the start
        {"a\r\nb\r\nc", 1, 0, false, false, "a\nXYb\nc"},   // carriage returns dropped
        {"", 3, 0, true, true, "\nXY\n"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteFile(path, c.source));
        EXPECT_TRUE(InsertFileData(path, c.lines, "XY", c.offset, c.before, c.after)) << c.source;
        EXPECT_EQ(ReadFile(path), QByteArray(c.expected)) << c.source << " lines " << c.lines;
        EXPECT_FALSE(QFileInfo::exists(dir.filePath("new_f.gcode")));
    }
}

TEST(InsertFileData, LargeFileAcrossReadBlocks)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("big.gcode");
    QByteArray source;
    QByteArray expected;
    const int nLines = 200000;  // several MB: crosses the copy's block size
    for (int i = 0; i < nLines; ++i) {
        const QByteArray line = "G1 X" + QByteArray::number(i) + " Y" + QByteArray::number(i * 7) + "\n";
        source += line;
        expected += line;
        // Index 149999 is the 150000th line. Its own line feed is already there, so the one asked
        // for before the text shows up as an empty line.
        if (i == 150000 - 1)
            expected += "\n;DATA\n";
    }
    ASSERT_TRUE(WriteFile(path, source));
    ASSERT_TRUE(InsertFileData(path, 150000, ";DATA", 0, true, true));
    EXPECT_TRUE(ReadFile(path) == expected);
}

TEST(InsertFileData, MissingFileDoesNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_FALSE(InsertFileData(dir.filePath("none"), 1, "X", 0, false, false));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("none")));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("new_none")));
}

TEST(InsertFileData, FailedWriteKeepsTheOriginalAndRemovesTheTemporaryFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("f.gcode");
    const QByteArray original = QByteArray(300000, 'a') + "\nend\n";
    // Written before the limit starts: these 300005 bytes would themselves go beyond 64 KB.
    ASSERT_TRUE(WriteFile(path, original));

    // Writes beyond 64 KB fail with EFBIG while the limit is in force.
    orvtest::FileSizeLimit limit(64 * 1024);
    ASSERT_TRUE(limit.ok());
    const bool ok = InsertFileData(path, 1, "XY", 0, true, true);
    // Lifted at once, so that only the call under test runs under the limit.
    limit.Lift();

    EXPECT_FALSE(ok);
    EXPECT_TRUE(ReadFile(path) == original);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("new_f.gcode")));
}

TEST(InsertFileData, ReadOnlyFolderKeepsTheOriginal)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions never make a write fail for root";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString sub = dir.filePath("ro");
    ASSERT_TRUE(QDir().mkpath(sub));
    const QString path = sub + "/f.gcode";
    ASSERT_TRUE(WriteFile(path, "a\nb\n"));
    // Mode 0555 lets the folder be read and entered, but no entry can be created, renamed or
    // removed in it. The file itself keeps its own permissions.
    ASSERT_EQ(::chmod(sub.toLocal8Bit().constData(), 0555), 0);
    // A non-fatal check, so that a failure still reaches the chmod that restores write permission;
    // without that, QTemporaryDir could not delete f.gcode.
    EXPECT_FALSE(InsertFileData(path, 1, "XY", 0, true, true));
    ::chmod(sub.toLocal8Bit().constData(), 0755);
    EXPECT_EQ(ReadFile(path), QByteArray("a\nb\n"));
    EXPECT_FALSE(QFileInfo::exists(sub + "/new_f.gcode"));
}
