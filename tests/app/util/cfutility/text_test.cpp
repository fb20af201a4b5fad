/*
 * Feeds fixed inputs to the text, number, hex, framing and image helpers of cfutility and compares
 * the results exactly, so a change in an edge case shows up as a failed row. The text tests stand
 * alone and need no application object. The image tests share one QGuiApplication, made before the
 * first of them, because drawing text with a QFont needs it. Several helpers change their argument
 * in place, so those tests hand over a fresh copy and look at it after the call.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QFont>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <clocale>
#include <string>
#include <vector>

#include "util/cfutility.h"

TEST(SplitAtFirstSpace, WordAndRest)
{
    struct Case {
        const char* text;
        const char* word;
        const char* rest;
    };
    // Leading blanks and the blanks after the word are swallowed, but trailing ones stay: "  view
    // a " gives "view" and "a ".
    const Case cases[] = {
        {"open entity /a b.stl", "open", "entity /a b.stl"},
        {"  view   a ", "view", "a "},
        {"", "", ""},
        {"   ", "", ""},
        {"exit", "exit", ""},
        {"a\tb c", "a\tb", "c"},  // only the blank separates
    };
    for (const Case& c : cases) {
        const QStringList parts = SplitAtFirstSpace(c.text);
        // Both parts must be present even for empty input, and a shorter list would make the
        // indexing below run out of range.
        ASSERT_EQ(parts.size(), 2) << c.text;
        EXPECT_EQ(parts[0], c.word) << c.text;
        EXPECT_EQ(parts[1], c.rest) << c.text;
    }
}

TEST(Str2StrList, QuotedOrPlainItems)
{
    // Blanks and commas both separate, while quotes keep "a b" together as one item.
    EXPECT_EQ(Str2StrList("1,2 \"a b\",c"), (QStringList{"1", "2", "a b", "c"}));
    // Empty items vanish, whether they come from doubled commas or from an empty pair of quotes.
    EXPECT_EQ(Str2StrList("\"x, y\" ,, \"\" z"), (QStringList{"x, y", "z"}));
    EXPECT_EQ(Str2StrList("a\tb"), (QStringList{"a\tb"}));
    EXPECT_TRUE(Str2StrList("").isEmpty());
}

TEST(Str2Vec, NumbersSkipWhatDoesNotConvert)
{
    EXPECT_EQ(Str2IntVec("3, x, 5"), (std::vector<int>{3, 5}));
    // 1.5 is not a whole number and 99999999999 does not fit a 32-bit int, so both are skipped
    // rather than rounded or cut.
    EXPECT_EQ(Str2IntVec("-7 1.5 99999999999"), (std::vector<int>{-7}));
    EXPECT_EQ(Str2DoubleVec("1.5,2e3 q"), (std::vector<double>{1.5, 2000}));
}

TEST(Str2Vec, DecimalCommaLocaleDoesNotChangeParsing)
{
    const char* set = std::setlocale(LC_ALL, "de_DE.UTF-8");
    if (!set)
        GTEST_SKIP() << "de_DE.UTF-8 locale not installed";
    // In this locale a comma is the decimal sign, yet "2,25" must still split into 2 and 25
    // instead of becoming 2.25.
    const std::vector<double> v = Str2DoubleVec("1.5 2,25");
    // The locale belongs to the whole process, so it is put back before the comparison and does
    // not reach later tests.
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(v, (std::vector<double>{1.5, 2, 25}));
}

TEST(Hex, RoundTripAndSkipsNonHex)
{
    // All 256 byte values take part, including NUL and those that are negative where char is
    // signed.
    std::string all;
    for (int i = 0; i < 256; ++i)
        all.push_back(static_cast<char>(i));
    const std::string hex = BinToHex(all);
    EXPECT_EQ(hex.substr(0, 8), "00010203");
    EXPECT_EQ(hex.substr(hex.size() - 4), "feff");
    EXPECT_EQ(HexToBin(hex), all);
    // Digits of either case count: 4A is 'J' and 6b is 'k'.
    EXPECT_EQ(HexToBin("4A 6b\nzz7"), "Jk");  // odd trailing digit dropped
    EXPECT_EQ(BinToHex(""), "");
}

TEST(ConvertStdString, DecodesUpToTheFirstNul)
{
    // The length is given because the constructor would otherwise stop at the NUL; the seven bytes
    // include it and the x behind it.
    EXPECT_EQ(ConvertStdString(std::string("caf\xc3\xa9\0x", 7)), QString::fromUtf8("caf\xc3\xa9"));
    std::string name = "a\xc3\xa9.stl";
    ConvertStdFileName(name);
    EXPECT_EQ(name, "a\xc3\xa9.stl");
    EXPECT_EQ(ConvertFileName("x/y.stl"), "x/y.stl");
}

TEST(IsInFamily, ExactCaseSensitiveMatch)
{
    EXPECT_TRUE(IsInFamily(QString("STL"), "STL", "MSH", "ORV3", "OBJ", "AMF"));
    EXPECT_TRUE(IsInFamily(QString("AMF"), "STL", "MSH", "ORV3", "OBJ", "AMF"));
    EXPECT_FALSE(IsInFamily(QString("stl"), "STL", "MSH"));
    EXPECT_TRUE(IsInFamily(QString("/h"), QString("/e"), QString("/h")));
    EXPECT_TRUE(IsInFamily(std::string("Purge Density"), "Purge Tower", "Purge Profile", "Purge Density"));
    EXPECT_FALSE(IsInFamily(std::string("Purge"), "Purge Tower"));
}

TEST(Frame, PackAndUnpack)
{
    // The frame is the header, the body's length in decimal, one blank and the body;
    // "serv_getprinter" has 15 characters.
    EXPECT_EQ(PresPack("TR", "serv_getprinter"), "TR15 serv_getprinter");
    EXPECT_EQ(PresPack("TR", ""), "TR0 ");
    struct Case {
        const char* frame;
        bool ok;
        const char* body;
    };
    // A length beyond the text yields what is there, a negative one leaves the text uncut, and one
    // that is unreadable or too large yields an empty body. Only a wrong header makes the call
    // fail, and the frame then stays as it was.
    const Case cases[] = {
        {"TR0 ", true, ""},
        {"TR3 abcde", true, "abc"},
        {"TR5 abc", true, "abc"},
        {"TR6  hello", true, "hello"},
        {"TRx abc", true, ""},
        {"TR-5 x", true, "x"},
        {"TR99999999999999999999 a", true, ""},
        {"XX3 abc", false, "XX3 abc"},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        QString frame = c.frame;
        EXPECT_EQ(UnPack("TR", frame), c.ok) << c.frame;
        EXPECT_EQ(frame, QString(c.body)) << c.frame;
    }
}

TEST(PackJSONCmd, CompactObjectOfStringPairs)
{
    EXPECT_EQ(PackJSONCmd({}), "{}");
    EXPECT_EQ(PackJSONCmd({"cmd", "imgProcessed", "filename", "/t/a b.png"}),
              "{\"cmd\":\"imgProcessed\",\"filename\":\"/t/a b.png\"}");
    // The second "k" overwrites the first, and a last key without a value is dropped.
    EXPECT_EQ(PackJSONCmd({"k", "1", "k", "2", "trailing"}), "{\"k\":\"2\"}");
}

class ImageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // QGuiApplication keeps a reference to argc and uses argv for as long as it lives, so
        // these must outlast this function.
        static int argc = 1;
        static char arg0[] = "test";
        static char* argv[] = {arg0, nullptr};
        if (!QGuiApplication::instance())
            s_app = new QGuiApplication(argc, argv);
    }
    static QGuiApplication* s_app;
};
QGuiApplication* ImageTest::s_app = nullptr;

TEST_F(ImageTest, TransparencyAndCropping)
{
    QImage img(4, 3, QImage::Format_ARGB32);
    img.fill(0xFFFFFFFFu);
    img.setPixel(1, 1, 0xFF000000u);
    img.setPixel(2, 1, 0x80FFFFFFu);
    ConvertImageToTransparent(img);
    EXPECT_EQ(img.pixel(0, 0), 0x00FFFFFFu);
    EXPECT_EQ(img.pixel(1, 1), 0xFF000000u);
    // Only the exact opaque white is cleared; white at half opacity keeps its alpha.
    EXPECT_EQ(img.pixel(2, 1), 0x80FFFFFFu);

    QImage cropped = img;
    RemoveImageTransparent(cropped);
    // The pixels left visible are (1,1) and (2,1), so the crop is two wide and one high, with the
    // black one at its origin.
    EXPECT_EQ(cropped.size(), QSize(2, 1));
    EXPECT_EQ(cropped.pixel(0, 0), 0xFF000000u);

    QImage border(5, 5, QImage::Format_ARGB32);
    border.fill(0xFF112233u);
    border.setPixel(1, 2, 0xFF000000u);
    border.setPixel(3, 3, 0xFF000000u);
    RemoveImageBorderColor(border, 0xFF112233u);
    // The two differing pixels span columns 1 to 3 and rows 2 to 3, hence 3 by 2.
    EXPECT_EQ(border.size(), QSize(3, 2));

    QImage blank(3, 3, QImage::Format_ARGB32);
    blank.fill(0u);
    RemoveImageTransparent(blank);
    EXPECT_TRUE(blank.isNull());
}

TEST_F(ImageTest, EncodeAndTextImage)
{
    QImage img(7, 5, QImage::Format_ARGB32);
    img.fill(Qt::red);
    // Old content shows that the encoder replaces the array: appended data would not start with
    // the PNG signature.
    QByteArray bytes = "stale";
    EXPECT_EQ(Image2ByteArray(img, bytes, "PNG"), QSize(7, 5));
    EXPECT_TRUE(bytes.startsWith("\x89PNG"));

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("a.png");
    ASSERT_TRUE(img.save(path));
    const QByteArray png = ReadImage2ByteArray(path);
    EXPECT_EQ(QImage::fromData(png).size(), QSize(7, 5));
    EXPECT_TRUE(ReadImage2ByteArray(dir.filePath("none.png")).isEmpty());

    QFont font;
    QImage text;
    ASSERT_EQ(Txt2Image("Ab\nCd", font, 20, text), 0);
    EXPECT_EQ(font.pixelSize(), 20);
    // Glyph sizes depend on the installed fonts, so only loose lower bounds are checked.
    EXPECT_GT(text.width(), 8);
    EXPECT_GT(text.height(), 2 * 8);
    EXPECT_EQ(text.pixel(0, 0), qRgba(255, 255, 255, 0));
    // One opaque, dark pixel is enough to show that glyphs were drawn on the transparent
    // background.
    bool anyBlack = false;
    for (int y = 0; y < text.height() && !anyBlack; ++y)
        for (int x = 0; x < text.width(); ++x)
            if (qAlpha(text.pixel(x, y)) == 255 && qRed(text.pixel(x, y)) < 64) {
                anyBlack = true;
                break;
            }
    EXPECT_TRUE(anyBlack);
    EXPECT_EQ(Txt2Image("x", font, 0, text), -1);
}
