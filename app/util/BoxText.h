// The text a message box or a line of the window shows, bounded so that
// laying it out stays quick whatever the text holds: a long run without
// blanks (a path, a URL) keeps its beginning and its end around an
// ellipsis, and a long text keeps its beginning and its end. The whole text
// belongs in the log; this is only what the window lays out. The QML lays
// out what Bounded gives it (the singleton BoxText of module BoxText).
#pragma once

#include <QObject>
#include <QString>

namespace boxtext {

// Longest run without blanks shown whole, in characters.
constexpr int kMaxRun = 320;
// Most characters of a text shown.
constexpr int kMaxChars = 4000;

// text when it is within the bounds, else its shortened form (at most
// kMaxChars characters, no run longer than kMaxRun). Linear in the length
// of text; a surrogate pair is never split.
QString Bounded(const QString& text);

// The first chars characters of text followed by mark when text is longer;
// a surrogate pair is never split.
QString Head(const QString& text, int chars, const QString& mark);

// Bounded for the QML: BoxText.bounded(text).
class ForQml : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE QString bounded(const QString& text) const { return Bounded(text); }

    // Registers the singleton BoxText in the QML module BoxText 1.0.
    static void Register();
};

}  // namespace boxtext
