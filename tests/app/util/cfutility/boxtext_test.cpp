// The text the window lays out for a message: bounded whatever the message
// holds, a long path keeping its two ends.
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "util/BoxText.h"

namespace {

// Counts UTF-16 units between white space, so "ab cde" gives 3 and an emoji counts as 2. A line
// break ends a run just as a space does.
int LongestRun(const QString& s)
{
    int run = 0, most = 0;
    for (const QChar c : s) {
        run = c.isSpace() ? 0 : run + 1;
        most = std::max(most, run);
    }
    return most;
}

// Looks at both halves: a high one must be followed by a low one, and a low one preceded by a high
// one. A half left alone at either end of the text is found too.
bool SplitsASurrogatePair(const QString& s)
{
    for (int i = 0; i < s.size(); ++i) {
        if (s.at(i).isHighSurrogate() && (i + 1 == s.size() || !s.at(i + 1).isLowSurrogate()))
            return true;
        if (s.at(i).isLowSurrogate() && (i == 0 || !s.at(i - 1).isHighSurrogate()))
            return true;
    }
    return false;
}

}  // namespace

// Both limits are inclusive: a run of exactly kMaxRun and a text of up to kMaxChars come back
// unchanged.
TEST(BoxText, ShortTextsAndOrdinaryPathsStayWhole)
{
    const QString texts[] = {
        "",
        "Can't open file:/home/ann/models/cube.stl : The file does not exist.",
        QString(boxtext::kMaxRun, 'a'),
        QString("word ").repeated(boxtext::kMaxChars / 5),
    };
    for (const QString& t : texts)
        EXPECT_EQ(boxtext::Bounded(t), t) << t.size();
}

TEST(BoxText, LongPathsAndLongTextsKeepTheirEnds)
{
    // The folder text has 17 characters, so 61681 copies make 1048577, just over 2^20.
    const QString dirs = QString("/very/deep/folder").repeated(1 + (1 << 20) / 17);
    struct Case {
        const char* what;
        QString text;
        QString head, tail;  // what the bounded text begins and ends with
    } cases[] = {
        {"1 MB path in a sentence", "Can't open file:" + dirs + "/cube.stl : The file does not exist.",
         "Can't open file:/very", "/cube.stl : The file does not exist."},
        {"path just past a run", "x " + QString(boxtext::kMaxRun + 1, 'p') + "q.stl y", "x ppp", "q.stl y"},
        {"many words", "start " + QString("word ").repeated(200000) + "end", "start word", "word end"},
        {"many long runs", QString(QString(300, 'r') + " ").repeated(5000) + "last", "rrr", "rrr last"},
        {"emoji path", "open:" + QString::fromUtf8("\xf0\x9f\x98\x80").repeated(5000) + " done",
         QString("open:") + QString::fromUtf8("\xf0\x9f\x98\x80"), QString::fromUtf8("\xf0\x9f\x98\x80") + " done"},
        {"one long line break run", "a" + QString(5000, '\n') + "b", "a\n", "\nb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString b = boxtext::Bounded(c.text);
        EXPECT_LE(b.size(), boxtext::kMaxChars);
        EXPECT_LE(LongestRun(b), boxtext::kMaxRun);
        EXPECT_TRUE(b.startsWith(c.head)) << b.left(60).toStdString();
        EXPECT_TRUE(b.endsWith(c.tail)) << b.right(60).toStdString();
        // Every case is too long in some way, so each result must hold the ellipsis that marks the
        // cut.
        EXPECT_TRUE(b.contains(QChar(0x2026)));
        EXPECT_FALSE(SplitsASurrogatePair(b));
    }
}

TEST(BoxText, SurrogatePairsAreNeverCutAtAnyOffset)
{
    // The pair falls on every position around the cuts of a run.
    const QString pair = QString::fromUtf8("\xf0\x9f\x98\x80");
    // A pair takes two units, so each extra leading letter moves the pairs by one against a fixed
    // cut.
    for (int lead = 0; lead < 4; ++lead) {
        const QString t = QString(lead, 'a') + pair.repeated(boxtext::kMaxRun);
        EXPECT_FALSE(SplitsASurrogatePair(boxtext::Bounded(t))) << lead;
        // Here the runs are short and the total length forces the cut. The pattern repeats every
        // three units, so four leads cover each offset.
        const QString w = QString(lead, 'a') + (pair + " ").repeated(boxtext::kMaxChars);
        EXPECT_FALSE(SplitsASurrogatePair(boxtext::Bounded(w))) << lead;
        // A head of a few characters, cut on either side of a pair.
        for (int chars = 1; chars < 6; ++chars) {
            // With no lead and a limit of 1, the cut falls inside the first pair. Half a pair is
            // not allowed and a whole one is too long, so only "..." can pass.
            const QString h = boxtext::Head(t, chars, "...");
            EXPECT_FALSE(SplitsASurrogatePair(h)) << lead << " " << chars;
            EXPECT_TRUE(h.endsWith("...") && h.size() <= chars + 3) << lead << " " << chars;
        }
    }
    // A text of exactly the limit gets no suffix. One character more gives four kept plus the
    // suffix, which is not counted in the limit.
    EXPECT_EQ(boxtext::Head("word", 4, "..."), "word");
    EXPECT_EQ(boxtext::Head("words", 4, "..."), "word...");
}
