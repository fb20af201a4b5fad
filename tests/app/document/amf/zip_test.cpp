/*
 * Builds small archives in a scratch folder, opens them with ZipArchive and extracts entries by
 * index to a path that the caller picks. The results are checked through the bytes of the target
 * and through the number of files in the folder, which also reveals leftovers. A failed extraction
 * has to leave the folder as it was before the call. Each test makes its own folder and archive,
 * so the tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "document/formats/ZipArchive.h"
#include "amf_test_util.h"

TEST(ZipArchive, ExtractsAnEntryByIndexUnderTheGivenName)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString zipPath = dir.filePath("two.zip");
    // The first entry's name climbs two folders up, so using it as a path would put the file
    // outside the scratch folder.
    ASSERT_TRUE(WriteZip(zipPath, {{"../../first.txt", QByteArray(100000, 'x')},
                                   {"second.txt", QByteArray("second")}}));

    ZipArchive zip;
    ASSERT_TRUE(zip.Open(zipPath.toStdString()));
    EXPECT_EQ(zip.EntryCount(), 2);
    const QString out = dir.filePath("out.bin");
    ASSERT_TRUE(zip.ExtractEntry(0, out.toStdString()));
    EXPECT_EQ(ReadBytes(out), QByteArray(100000, 'x'));
    // Going from 100000 bytes to 6 shows that the old content is gone and not just overwritten at
    // its start.
    ASSERT_TRUE(zip.ExtractEntry(1, out.toStdString()));  // replaces the file
    EXPECT_EQ(ReadBytes(out), QByteArray("second"));
    // Two entries make 0 and 1 the valid indexes; the neighbours on both sides are refused.
    EXPECT_FALSE(zip.ExtractEntry(2, out.toStdString()));
    EXPECT_FALSE(zip.ExtractEntry(-1, out.toStdString()));
    zip.Close();
    EXPECT_FALSE(zip.IsOpen());
    EXPECT_EQ(zip.EntryCount(), 0);
    EXPECT_FALSE(zip.ExtractEntry(0, out.toStdString()));
    // Nothing was written outside the folder.
    EXPECT_FALSE(QFile::exists(dir.filePath("../../first.txt")));

    EXPECT_FALSE(zip.Open(dir.filePath("missing.zip").toStdString()));
    ASSERT_TRUE(WriteBytes(dir.filePath("plain.txt"), "not a zip"));
    EXPECT_FALSE(zip.Open(dir.filePath("plain.txt").toStdString()));
}

TEST(ZipArchive, CorruptEntryLeavesTheTargetAsItWas)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray payload = "PAYLOAD-0123456789-PAYLOAD";
    const QString zipPath = dir.filePath("bad.zip");
    ASSERT_TRUE(WriteZip(zipPath, {{"a.txt", payload}}, true));
    QByteArray bytes = ReadBytes(zipPath);
    const int at = bytes.indexOf(payload);
    ASSERT_GE(at, 0);
    // Offset 3 is the L of PAYLOAD. The length stays the same, so the archive still opens and only
    // the extraction fails.
    bytes[at + 3] = 'X';  // the stored checksum no longer matches
    ASSERT_TRUE(WriteBytes(zipPath, bytes));

    const QString target = dir.filePath("target.amf");
    ASSERT_TRUE(WriteBytes(target, "earlier extract"));
    ZipArchive zip;
    ASSERT_TRUE(zip.Open(zipPath.toStdString()));
    EXPECT_FALSE(zip.ExtractEntry(0, target.toStdString()));
    EXPECT_EQ(ReadBytes(target), QByteArray("earlier extract"));
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

TEST(ZipArchive, ExtractionStopsPastTheByteBound)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString zipPath = dir.filePath("big.zip");
    ASSERT_TRUE(WriteZip(zipPath, {{"big.txt", QByteArray(300000, 'x')}}));
    ZipArchive zip;
    ASSERT_TRUE(zip.Open(zipPath.toStdString()));
    EXPECT_EQ(zip.EntrySize(0), 300000);
    // An index past the last entry gives -1, which cannot be confused with the size of an empty
    // entry.
    EXPECT_EQ(zip.EntrySize(1), -1);
    const QString out = dir.filePath("out.bin");
    // The bound applies to the bytes actually written, whatever the archive
    // declares: the extraction stops and nothing stays behind.
    EXPECT_FALSE(zip.ExtractEntry(0, out.toStdString(), 100000));
    EXPECT_FALSE(QFile::exists(out));
    // The one file counted is the archive itself; hidden files are included so that a temporary
    // file would show.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    // The bound is inclusive: an entry of exactly 300000 bytes passes.
    EXPECT_TRUE(zip.ExtractEntry(0, out.toStdString(), 300000));
    EXPECT_EQ(ReadBytes(out).size(), 300000);
}

TEST(ZipArchive, ExtractsUnderANameOf252Bytes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString zipPath = dir.filePath("one.zip");
    ASSERT_TRUE(WriteZip(zipPath, {{"a.amf", QByteArray("content")}}));
    ZipArchive zip;
    ASSERT_TRUE(zip.Open(zipPath.toStdString()));
    // 248 letters and the four characters of the suffix make 252 bytes. That is close to the usual
    // limit of 255 for a file name, so a temporary name made by appending more than three bytes to
    // it could not be created.
    const QString out = dir.filePath(QString(248, 'z') + ".amf");
    ASSERT_TRUE(zip.ExtractEntry(0, out.toStdString()));
    ASSERT_TRUE(zip.ExtractEntry(0, out.toStdString()));  // and replaces it
    EXPECT_EQ(ReadBytes(out), QByteArray("content"));
    // The archive and the extracted file, with no temporary file from either run.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}
