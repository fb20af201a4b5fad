/*
 * Checks two helpers on small inputs: the text test on files written to a scratch folder, the
 * string conversion on values in memory.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "amf_test_util.h"
#include "util/cfutility.h"

TEST(IsTextFile, OnlyBytesOneTo127InTheFirst512CountAsText)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        const char* name;
        QByteArray bytes;
        bool text;
    };
    // Arrays holding a zero byte pass their length, since a bare literal would be cut at it.
    // Offset 511 is the last byte examined, so a zero there makes the file binary, while one at
    // offset 512 goes unseen.
    const Case cases[] = {
        {"ascii", QByteArray("<?xml version=\"1.0\"?>\n<amf>\x01\x7f</amf>\n"), true},
        {"empty", QByteArray(), true},
        {"nul", QByteArray("abc\0def", 7), false},
        {"high", QByteArray("caf\xc3\xa9"), false},
        {"byte128", QByteArray("a\x80"), false},
        {"nul_after_512", QByteArray(512, 'a') + QByteArray("\0\xff", 2), true},
        {"nul_at_511", QByteArray(511, 'a') + QByteArray("\0", 1), false},
        {"zip", QByteArray("PK\x03\x04\x14\0\0\0", 8), false},
    };
    for (const Case& c : cases) {
        const QString path = dir.filePath(c.name);
        ASSERT_TRUE(WriteBytes(path, c.bytes));
        EXPECT_EQ(IsTextFile(path), c.text) << c.name;
    }
    // A missing file is not text, though an existing empty one is.
    EXPECT_FALSE(IsTextFile(dir.filePath("missing")));
}

TEST(ConvertQString, EncodesWithTheLocaleCodecAndEndsAtTheFirstNul)
{
    // The tests run with LANG=C.UTF-8, so the locale codec is UTF-8.
    EXPECT_EQ(ConvertQString(QString("/tmp/part.amf")), "/tmp/part.amf");
    EXPECT_EQ(ConvertQString(QString()), "");
    EXPECT_EQ(ConvertQString(QString::fromUtf8("caf\xc3\xa9")), "caf\xc3\xa9");
    QString withNul = QString("ab");
    // Appended as a single character, because a literal would already end here.
    withNul.append(QChar(0));
    withNul.append("cd");
    EXPECT_EQ(ConvertQString(withNul), "ab");
}
