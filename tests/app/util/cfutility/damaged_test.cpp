// Files the program cannot read are moved aside under a free name: every
// copy kept at an earlier start stays as it was.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "util/cfutility.h"
#include "qtfile.h"

using orvtest::ReadFile;
using orvtest::WriteFile;

TEST(MoveDamagedAside, EachDamagedFileGetsAFreeNameAndNoKeptCopyIsReplaced)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("user.fmd");
    // What earlier starts kept, and a link that holds a name without being a
    // file (a name taken all the same).
    ASSERT_TRUE(WriteFile(path + ".damaged", "first"));
    ASSERT_TRUE(WriteFile(path + ".damaged.2", "third"));
    ASSERT_TRUE(QFile::link(dir.filePath("nowhere"), path + ".damaged.3"));

    struct Step {
        QByteArray bytes;
        const char* kept;
    } steps[] = {
        {"second", ".damaged.1"},
        {"fourth", ".damaged.4"},
        {"fifth", ".damaged.5"},
    };
    for (const Step& s : steps) {
        ASSERT_TRUE(WriteFile(path, s.bytes));
        EXPECT_EQ(MoveDamagedAside(path), path + s.kept) << s.kept;
        EXPECT_FALSE(QFileInfo::exists(path)) << s.kept;
        EXPECT_EQ(ReadFile(path + s.kept), s.bytes) << s.kept;
    }
    EXPECT_EQ(ReadFile(path + ".damaged"), "first");
    EXPECT_EQ(ReadFile(path + ".damaged.2"), "third");
    EXPECT_TRUE(QFileInfo(path + ".damaged.3").isSymLink());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("nowhere")));

    // The first damage takes the plain name; a missing file moves nowhere.
    const QString other = dir.filePath("user_d.fmd");
    ASSERT_TRUE(WriteFile(other, "x"));
    EXPECT_EQ(MoveDamagedAside(other), other + ".damaged");
    EXPECT_EQ(MoveDamagedAside(other), QString());
    EXPECT_FALSE(QFileInfo::exists(other + ".damaged.1"));
}
