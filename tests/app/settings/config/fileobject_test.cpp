// The configuration file object: its text and section reads, its writes
// (whole or not at all) and the merges of another settings file over its
// source.
#include <gtest/gtest.h>

#include <QDir>
#include <QMetaObject>
#include <QTemporaryDir>

#include <unistd.h>

#include "appenv.h"
#include "fifoguard.h"
#include "fulldisk.h"
#include "settings/FileObject.h"
#include "settings/paramaccess.h"

using orvtest::Env;
using orvtest::ReadBytes;
using orvtest::WriteBytes;

namespace {

// A copy of the shipped configuration, with "Infill Density" set.
QString WriteConf(const QString& path, int infill)
{
    ParamTree t;
    if (t.ParseFile(std::string(ORV_DATA_DIR) + "/default.conf") <= 0) return QString();
    if (infill >= 0 && !t.SetItemIntValue("Infill Density", infill)) return QString();
    return t.WriteToFile(path.toStdString()) == 0 ? path : QString();
}

int InfillOf(const QString& path)
{
    ParamTree t;
    if (t.ParseFile(path.toStdString()) <= 0) return -1;
    return GetIntParam(t, "Infill Density", -1);
}

TEST(FileObject, ReadsTheSourceAndItsSections)
{
    Env();
    FileObject fo;
    EXPECT_TRUE(fo.getSource().endsWith("/default.conf"));

    // A missing source: empty text, empty sections.
    QTemporaryDir dir;
    fo.setSource(dir.path() + "/none.conf");
    EXPECT_EQ(fo.read(), QString());
    for (const QJsonObject& o : {fo.seliceSource(), fo.printSource(), fo.machineSource(), fo.materailSource()})
        EXPECT_TRUE(o.isEmpty());

    fo.setSource(QString(ORV_DATA_DIR) + "/default.conf");
    const QString text = fo.read();
    EXPECT_EQ(text.toUtf8(), ReadBytes(QString(ORV_DATA_DIR) + "/default.conf"));
    EXPECT_TRUE(fo.seliceSource().contains("Slice"));
    EXPECT_TRUE(fo.printSource().contains("Print"));
    EXPECT_TRUE(fo.machineSource().contains("Machine"));
    EXPECT_TRUE(fo.materailSource().contains("Material"));

    // A text that is no JSON object leaves the held object empty.
    const QString words = dir.path() + "/t.txt";
    ASSERT_TRUE(WriteBytes(words, "plain words"));
    fo.setSource(words);
    EXPECT_EQ(fo.read(), "plain words");
    EXPECT_TRUE(fo.seliceSource().isEmpty());
}

TEST(FileObject, OpenFileTellsJsonFromOtherText)
{
    Env();
    FileObject fo;
    QTemporaryDir dir;
    struct Case {
        QByteArray bytes;
        bool json;
    } cases[] = {
        {"{\"a\": 1}", true}, {"[1, 2]", true}, {"plain words", false}, {"", false}, {"{\"a\": ", false},
    };
    for (const Case& c : cases) {
        QString path = dir.path() + "/f.txt", data = "old";
        ASSERT_TRUE(WriteBytes(path, c.bytes));
        EXPECT_EQ(fo.openFile(path, data), c.json) << c.bytes.constData();
        EXPECT_EQ(data.toUtf8(), c.bytes);
    }
    QString missing = dir.path() + "/none.txt", data = "old";
    EXPECT_FALSE(fo.openFile(missing, data));
    EXPECT_TRUE(data.isEmpty());
}

// Only regular files no larger than a settings file are read: a FIFO would
// hold the window for ever, a huge file its memory.
TEST(FileObject, ReadsOnlyRegularFilesOfASettingsFilesSize)
{
    Env();
    QTemporaryDir dir;
    FileObject fo;

    orvtest::FifoGuard fifo(dir.path().toStdString() + "/fifo.conf");
    ASSERT_TRUE(fifo.ok());
    fo.setSource(QString::fromStdString(fifo.path()));
    EXPECT_EQ(fo.read(), QString());
    QString path = QString::fromStdString(fifo.path()), data;
    EXPECT_FALSE(fo.openFile(path, data));
    EXPECT_FALSE(fifo.Opened());

    fo.setSource(dir.path());
    EXPECT_EQ(fo.read(), QString());

    // Sparse: larger than any settings file, costing no disk.
    const QString huge = dir.path() + "/huge.conf";
    ASSERT_TRUE(WriteBytes(huge, "{\"1\": {}}"));
    ASSERT_EQ(::truncate(huge.toUtf8().constData(), (off_t(16) << 20) + 1), 0);
    fo.setSource(huge);
    EXPECT_EQ(fo.read(), QString());
    EXPECT_TRUE(fo.seliceSource().isEmpty());
}

TEST(FileObject, WritesReplaceTheFileWholeOrNotAtAll)
{
    Env();
    QTemporaryDir dir;
    FileObject fo;
    const QString src = dir.path() + "/src.conf";
    fo.setSource(src);
    EXPECT_TRUE(fo.write("abc"));
    EXPECT_EQ(ReadBytes(src), QByteArray("abc"));
    QString data = QString::fromUtf8("x\xc3\xa9z");
    EXPECT_TRUE(fo.write2File(data, dir.path() + "/w.txt"));
    EXPECT_EQ(ReadBytes(dir.path() + "/w.txt"), data.toUtf8());

    // A folder where the file should be, a path under no folder: false, and
    // nothing changed.
    ASSERT_TRUE(QDir().mkpath(dir.path() + "/folder.conf/inner"));
    EXPECT_FALSE(fo.write2File(data, dir.path() + "/folder.conf"));
    EXPECT_TRUE(QFileInfo(dir.path() + "/folder.conf/inner").isDir());
    EXPECT_FALSE(fo.write2File(data, dir.path() + "/no/such/dir/w.txt"));
    EXPECT_FALSE(fo.write2File(data, src + "/under_a_file.txt"));

    // A full disk: false, and the old texts whole.
    orvtest::FullDisk disk;
    ASSERT_TRUE(disk.Ready());
    const QString full = QString::fromStdString(disk.Dir()) + "/src.conf";
    disk.FreeAll();
    ASSERT_TRUE(WriteBytes(full, "the old settings"));
    ASSERT_TRUE(disk.Refill());
    fo.setSource(full);
    const QString longer = QString(64 * 1024, QChar('n'));
    EXPECT_FALSE(fo.write(longer));
    EXPECT_EQ(ReadBytes(full), QByteArray("the old settings"));
    QString d2 = longer;
    EXPECT_FALSE(fo.write2File(d2, full));
    EXPECT_EQ(ReadBytes(full), QByteArray("the old settings"));
    EXPECT_EQ(QDir(QString::fromStdString(disk.Dir())).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList{"src.conf"});
}

TEST(FileObject, MergesAnotherSettingsFileOverTheSource)
{
    Env();
    QTemporaryDir dir;
    const QString src = WriteConf(dir.path() + "/src.conf", -1), other = WriteConf(dir.path() + "/other.conf", 55);
    ASSERT_FALSE(src.isEmpty());
    ASSERT_FALSE(other.isEmpty());
    const int own = InfillOf(src);
    ASSERT_NE(own, 55);

    FileObject fo;
    fo.setSource(src);
    // An unreadable second file: the source is written back with its own values.
    const QByteArray before = ReadBytes(src);
    fo.replaceValueByOtherPath(dir.path() + "/none.conf");
    EXPECT_EQ(InfillOf(src), own);
    EXPECT_EQ(ReadBytes(src), before);

    fo.replaceValueByOtherPath(other);
    EXPECT_EQ(InfillOf(src), 55);
    // The other file has no value set the source lacks.
    EXPECT_EQ(fo.mergeValueByOtherTree(other), 0);

    // A source that cannot be read is not overwritten.
    const QString broken = dir.path() + "/broken.conf";
    ASSERT_TRUE(WriteBytes(broken, "{ not json"));
    fo.setSource(broken);
    EXPECT_EQ(fo.mergeValueByOtherTree(other), -1);
    fo.replaceValueByOtherPath(other);
    EXPECT_EQ(ReadBytes(broken), QByteArray("{ not json"));

    // A source that cannot be written back: -1, and the old file whole.
    orvtest::FullDisk disk;
    ASSERT_TRUE(disk.Ready());
    disk.FreeAll();
    const QString full = WriteConf(QString::fromStdString(disk.Dir()) + "/src.conf", -1);
    ASSERT_FALSE(full.isEmpty());
    const QByteArray old = ReadBytes(full);
    ASSERT_TRUE(disk.Refill());
    fo.setSource(full);
    EXPECT_EQ(fo.mergeValueByOtherTree(other), -1);
    fo.replaceValueByOtherPath(other);
    EXPECT_EQ(ReadBytes(full), old);
}

}  // namespace
