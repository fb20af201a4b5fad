// Shortening of the texts the window lays out (see BoxText.h).
#include "util/BoxText.h"

#include <QtQml>

namespace boxtext {

namespace {

const QString kEllipsis(QChar(0x2026));
// Between the two ends of a whole text: blanks keep the runs on either side
// apart.
const QString kGap = QStringLiteral(" ") + QChar(0x2026) + QStringLiteral(" ");

// A cut position moved off the middle of a surrogate pair.
int SafeCut(const QString& s, int at)
{
    if (at > 0 && at < s.size() && s.at(at - 1).isHighSurrogate() && s.at(at).isLowSurrogate())
        return at - 1;
    return at;
}

// Appends s[from, to) to out, its middle replaced by join when it is
// longer than keep characters: two fifths of it kept before, the rest after
// (the end of a path names the file).
void AppendShortened(QString& out, const QString& s, int from, int to, int keep, const QString& join)
{
    if (to - from <= keep) {
        out.append(s.constData() + from, to - from);
        return;
    }
    const int head = (keep - join.size()) * 2 / 5;
    const int headEnd = SafeCut(s, from + head);
    const int tailStart = SafeCut(s, to - (keep - join.size() - head));
    out.append(s.constData() + from, headEnd - from);
    out.append(join);
    out.append(s.constData() + tailStart, to - tailStart);
}

}  // namespace

QString Bounded(const QString& text)
{
    bool longRun = false;
    int run = 0;
    for (const QChar c : text) {
        run = c.isSpace() ? 0 : run + 1;
        if (run > kMaxRun) {
            longRun = true;
            break;
        }
    }
    if (!longRun && text.size() <= kMaxChars)
        return text;

    // A huge text is looked at through its two ends only.
    QString ends;
    if (text.size() > 4 * kMaxChars)
        AppendShortened(ends, text, 0, text.size(), 4 * kMaxChars, kEllipsis);
    const QString& s = ends.isNull() ? text : ends;

    // Each long run without blanks shortened in its middle.
    QString runs;
    runs.reserve(s.size());
    const int n = s.size();
    for (int start = 0; start < n;) {
        const bool blank = s.at(start).isSpace();
        int end = start;
        while (end < n && s.at(end).isSpace() == blank)
            ++end;
        AppendShortened(runs, s, start, end, blank ? n : kMaxRun, kEllipsis);
        start = end;
    }
    if (runs.size() <= kMaxChars)
        return runs;
    QString out;
    AppendShortened(out, runs, 0, runs.size(), kMaxChars, kGap);
    return out;
}

QString Head(const QString& text, int chars, const QString& mark)
{
    if (text.size() <= chars)
        return text;
    return text.left(SafeCut(text, chars)) + mark;
}

void ForQml::Register()
{
    qmlRegisterSingletonType<ForQml>("BoxText", 1, 0, "BoxText",
                                     [](QQmlEngine*, QJSEngine*) -> QObject* { return new ForQml; });
}

}  // namespace boxtext
