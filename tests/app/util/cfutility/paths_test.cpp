/*
 * Exercises the helpers for paths, folders and text files: splitting and rebuilding names, finding
 * a free numbered name, copying, removing, reading lines and searching them. Apart from the pure
 * string checks, the tests work on real entries in a temporary folder of their own. The last test
 * ties the line search to InsertFileData: the number found is passed on as the number of lines to
 * skip, so both must count lines alike.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <unistd.h>

#include "util/cfutility.h"
#include "qtfile.h"

using orvtest::ReadFile;
using orvtest::WriteFile;

TEST(PathPieces, SplitAndRebuild)
{
    EXPECT_EQ(GetFileDir("a.stl"), ".");
    EXPECT_EQ(GetFileDir("/d/e/a.stl"), "/d/e");
    EXPECT_EQ(GetFileName("/d/a.tar.gz"), "a.tar.gz");
    // The last dot divides base name and extension, so a.tar.gz splits into a.tar and gz. The
    // suffix and the new extension below are placed by the same rule.
    EXPECT_EQ(GetFileCompleteBaseName("/d/a.tar.gz"), "a.tar");
    EXPECT_EQ(GetFileExt("/d/a.tar.gz"), "gz");
    EXPECT_EQ(InsertSuffixFileName("/d/a.tar.gz", "_1"), "/d/a.tar_1.gz");
    EXPECT_EQ(ReplaceFileExt("/d/a.tar.gz", "tsk"), "/d/a.tar.tsk");
    EXPECT_EQ(URL2FileName("file:///tmp/a%20b.stl"), "/tmp/a b.stl");
    EXPECT_EQ(URL2FileName("/tmp/plain.stl"), "/tmp/plain.stl");
    // Just the file URL above is turned into a local path; a URL of another scheme comes back
    // unchanged.
    EXPECT_EQ(URL2FileName("http://x/y.stl"), "http://x/y.stl");
    // The name depends on the account that runs the test, so no fixed value can be expected.
    EXPECT_FALSE(GetAccountName().isEmpty());
}

TEST(InsertUnExistIDinFilePath, CountsUpPastExistingFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString a = dir.filePath("a.stl");
    EXPECT_EQ(InsertUnExistIDinFilePath(a, "_", 1), a);  // missing: unchanged

    ASSERT_TRUE(WriteFile(a, "x"));
    EXPECT_EQ(InsertUnExistIDinFilePath(a, "_", 1), dir.filePath("a_1.stl"));
    ASSERT_TRUE(WriteFile(dir.filePath("a_1.stl"), "x"));
    // Both a.stl and a_1.stl exist now, so counting from 1 passes over 1 and stops at 2.
    EXPECT_EQ(InsertUnExistIDinFilePath(a, "_", 1), dir.filePath("a_2.stl"));
    // Start 0: the first candidate is the path itself, which exists.
    EXPECT_EQ(InsertUnExistIDinFilePath(a, "_", 0), dir.filePath("a_2.stl"));

    // A name without an extension gets no trailing dot; a name ending in a
    // dot keeps it; a folder is counted past like a file.
    const struct {
        const char* name;
        const char* next;
    } bare[] = {{"README", "README_1"}, {"plain.", "plain_1."}, {"folder", "folder_1"}};
    ASSERT_TRUE(QDir().mkpath(dir.filePath("folder")));
    for (const auto& c : bare) {
        const QString p = dir.filePath(c.name);
        // The folder was made above and a file cannot be written over it, so the loop creates just
        // the two missing names.
        if (!QFileInfo::exists(p)) {
            ASSERT_TRUE(WriteFile(p, "x"));
        }
        EXPECT_EQ(InsertUnExistIDinFilePath(p, "_", 1).toStdString(), dir.filePath(c.next).toStdString());
    }
    EXPECT_EQ(InsertSuffixFileName("/d/plain", "_7").toStdString(), "/d/plain_7");
}

TEST(Folders, CreateCopyAndRemove)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString deep = dir.filePath("x/y/z");
    EXPECT_TRUE(CreateDir(deep));
    EXPECT_TRUE(QFileInfo(deep).isDir());
    EXPECT_TRUE(DirExists(deep, false));
    // The check without the flag comes first, while q is still missing; the same path then answers
    // true with the flag.
    EXPECT_FALSE(DirExists(dir.filePath("q"), false));
    EXPECT_TRUE(DirExists(dir.filePath("q"), true));

    ASSERT_TRUE(WriteFile(dir.filePath("src"), "new"));
    ASSERT_TRUE(WriteFile(dir.filePath("dst"), "old content"));
    EXPECT_TRUE(CopyFileQT(dir.filePath("src"), dir.filePath("dst")));
    EXPECT_EQ(ReadFile(dir.filePath("dst")), "new");
    // The old dst is lost even though the copy fails, so a caller cannot count on it after a false
    // result.
    EXPECT_FALSE(CopyFileQT(dir.filePath("missing"), dir.filePath("dst")));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("dst")));  // removed first
    EXPECT_TRUE(FileExists(dir.filePath("src")));
    EXPECT_FALSE(FileExists(deep));
}

TEST(RemoveDir, DeletesLinksWithoutFollowingThemAndKeepsHiddenEntries)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString other = dir.filePath("other");
    ASSERT_TRUE(QDir().mkpath(other));
    ASSERT_TRUE(WriteFile(other + "/keep.txt", "keep"));

    const QString victim = dir.filePath("victim");
    ASSERT_TRUE(QDir().mkpath(victim + "/sub/subsub"));
    ASSERT_TRUE(WriteFile(victim + "/a.txt", "a"));
    ASSERT_TRUE(WriteFile(victim + "/sub/subsub/b.txt", "b"));
    // This link leads to a folder outside victim. Following it while deleting would take keep.txt
    // along.
    ASSERT_EQ(::symlink(other.toLocal8Bit().constData(), (victim + "/link").toLocal8Bit().constData()), 0);
    // QFileInfo::exists answers false for a dangling link, yet it is still an entry: if it were
    // left behind, victim could not be removed.
    ASSERT_EQ(::symlink("/nonexistent/x", (victim + "/broken").toLocal8Bit().constData()), 0);

    EXPECT_TRUE(RemoveDir(victim, true));
    EXPECT_FALSE(QFileInfo::exists(victim));
    EXPECT_EQ(ReadFile(other + "/keep.txt"), "keep");

    // Without the flag the folder stays, emptied; a hidden entry stays and
    // keeps a folder from being removed.
    ASSERT_TRUE(QDir().mkpath(victim + "/sub"));
    ASSERT_TRUE(WriteFile(victim + "/sub/.hidden", "h"));
    ASSERT_TRUE(WriteFile(victim + "/c.txt", "c"));
    // The hidden file keeps sub in place, yet the result is true. With the flag the same leftover
    // gives false, because victim itself is then not empty.
    EXPECT_TRUE(RemoveDir(victim, false));
    EXPECT_FALSE(QFileInfo::exists(victim + "/c.txt"));
    EXPECT_TRUE(QFileInfo::exists(victim + "/sub/.hidden"));
    EXPECT_FALSE(RemoveDir(victim, true));

    // An empty path must be refused, since QDir takes it for the current working folder.
    EXPECT_FALSE(RemoveDir("", true));
    // A folder that is already missing counts as removed.
    EXPECT_TRUE(RemoveDir(dir.filePath("none"), true));
}

TEST(ReadFileToString, AppendsLinesWithTheirLineFeeds)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("t.txt");
    const std::string longLine(10000, 'x');
    QByteArray bytes("a\r\n\nb");
    // The explicit length 3 keeps the zero byte and the y behind it; without it the array would
    // end after z.
    bytes += QByteArray("\n") + QByteArray::fromStdString(longLine) + "\n" + QByteArray("z\0y", 3);
    ASSERT_TRUE(WriteFile(path, bytes));

    // The entry already there shows that the lines read are added behind it and the vector is not
    // cleared first.
    std::vector<std::string> lines{"kept"};
    ASSERT_TRUE(ReadFileToString(path.toStdString(), lines));
    const std::vector<std::string> expected{"kept", "a\r\n", "\n", "b\n", longLine + "\n",
                                            std::string("z\0y", 3)};
    EXPECT_EQ(lines, expected);
    EXPECT_FALSE(ReadFileToString(dir.filePath("missing").toStdString(), lines));
}

TEST(FindTextLineIdx, CountsWholeLinesAsInsertFileDataDoes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("g.gcode");
    QByteArray bytes = ";{\"summary\": \"" + QByteArray(3000, 's') + "\"}\r\n";  // a long first line
    bytes += QByteArray(64 * 1024 - 3, 'a') + "MARKER\n";  // the marker spans two read pieces
    bytes += ";THUMBNAIL_BLOCK_START\n;end\n";
    ASSERT_TRUE(WriteFile(path, bytes));
    // Lines count from 1: MARKER ends the second line, so the result is 2.
    EXPECT_EQ(FindTextLineIdx(path, "MARKER", 500), 2);
    const int idx = FindTextLineIdx(path, "THUMBNAIL_BLOCK_START", 500);
    EXPECT_EQ(idx, 3);
    EXPECT_EQ(FindTextLineIdx(path, "THUMBNAIL_BLOCK_START", 2), -1);
    EXPECT_EQ(FindTextLineIdx(path, "summary", 0), -1);
    EXPECT_EQ(FindTextLineIdx(path, "nowhere", 500), -1);
    EXPECT_EQ(FindTextLineIdx(dir.filePath("missing"), "x", 5), -1);

    // The number found places data right after the marker line.
    ASSERT_TRUE(InsertFileData(path, idx, ";IMG", 0, false, true));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Comparing the end is enough to show the place, and it leaves out the first line, whose
    // carriage return InsertFileData drops.
    EXPECT_TRUE(f.readAll().endsWith(";THUMBNAIL_BLOCK_START\n;IMG\n;end\n"));
}
