#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "util/FileObject.h"
#include "appenv.h"
#include "settings/paramaccess.h"

using orvtest::Env;
using orvtest::ReadBytes;
using orvtest::WriteBytes;

namespace {

TEST(FileObject, MissingSourceReadsEmpty)
{
    Env();
    FileObject fo;
    EXPECT_TRUE(fo.getSource().endsWith("/default.conf"));
    QTemporaryDir dir;
    fo.setSource(dir.path() + "/none.conf");
    EXPECT_EQ(fo.read(), QString());
    EXPECT_TRUE(fo.seliceSource().isEmpty());
    EXPECT_TRUE(fo.materailSource().isEmpty());
}

TEST(FileObject, SectionsOfTheSourceFile)
{
    Env();
    FileObject fo;
    fo.setSource(QString(ORV_DATA_DIR) + "/default.conf");
    QString text = fo.read();
    EXPECT_FALSE(text.isEmpty());
    EXPECT_TRUE(fo.seliceSource().contains("Slice"));
    EXPECT_TRUE(fo.printSource().contains("Print"));
    EXPECT_TRUE(fo.machineSource().contains("Machine"));
    EXPECT_TRUE(fo.materailSource().contains("Material"));

    QString path = QString(ORV_DATA_DIR) + "/default.conf", data;
    EXPECT_TRUE(fo.openFile(path, data));
    EXPECT_EQ(data, text);
    QTemporaryDir dir;
    QString notJson = dir.path() + "/t.txt";
    ASSERT_TRUE(WriteBytes(notJson, "plain words"));
    EXPECT_FALSE(fo.openFile(notJson, data));
    EXPECT_EQ(data, "plain words");
}

TEST(FileObject, WritesAndReplacesValues)
{
    Env();
    QTemporaryDir dir;
    QString src = dir.path() + "/src.conf", other = dir.path() + "/other.conf";
    ParamTree t;
    ASSERT_GT(t.ParseFile(std::string(ORV_DATA_DIR) + "/default.conf"), 0);
    ASSERT_EQ(t.WriteToFile(src.toStdString()), 0);
    ASSERT_TRUE(t.SetItemIntValue("Infill Density", 55));
    ASSERT_EQ(t.WriteToFile(other.toStdString()), 0);

    FileObject fo;
    fo.setSource(src);
    // An unreadable second file leaves the source with its own values.
    fo.replaceValueByOtherPath(dir.path() + "/none.conf");
    ParamTree back;
    ASSERT_GT(back.ParseFile(src.toStdString()), 0);
    EXPECT_EQ(GetIntParam(back, "Infill Density", 0), 20);

    fo.replaceValueByOtherPath(other);
    ASSERT_GT(back.ParseFile(src.toStdString()), 0);
    EXPECT_EQ(GetIntParam(back, "Infill Density", 0), 55);
    EXPECT_EQ(fo.mergeValueByOtherTree(other), 0);

    // A source that cannot be read is not overwritten.
    QString broken = dir.path() + "/broken.conf";
    ASSERT_TRUE(WriteBytes(broken, "{ not json"));
    fo.setSource(broken);
    EXPECT_EQ(fo.mergeValueByOtherTree(other), -1);
    fo.replaceValueByOtherPath(other);
    EXPECT_EQ(ReadBytes(broken), QByteArray("{ not json"));

    EXPECT_TRUE(fo.write("abc"));
    EXPECT_EQ(ReadBytes(broken), QByteArray("abc"));
    QString data = "xyz";
    EXPECT_TRUE(fo.write2File(data, dir.path() + "/w.txt"));
    EXPECT_EQ(ReadBytes(dir.path() + "/w.txt"), QByteArray("xyz"));
    EXPECT_FALSE(fo.write2File(data, dir.path() + "/no/such/dir/w.txt"));
}

}  // namespace
