/*
 * Translates G-code, M-code and a text dialect into controller commands while tracking position,
 * absolute or relative modes, offsets, feed and estimated time. AnalysisGCode parses a line into
 * an item, and CompileProgram hands each listed item to CompileItem, which picks the G, M or text
 * compiler; CompileMoveLine is a shortcut for plain G1 lines. G1 moves in X or Y without Z gather
 * in m_MoveQueue, and CompileMoveBlock is called before other kinds of command are handled and at
 * the end of the program. SaveState and LoadState carry the tracked state between compilers,
 * without the queues.
 */
#include "toolpath/motion/MotionProgram.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "toolpath/motion/MotionNumbers.h"

using motion::ParseFloat;
using motion::ParseInt;
using motion::TruncI32;

namespace {

// Feed speeds and accelerations at or below these keep the previous value:
// the planner divides by them.
constexpr float kMinFeedSpeed = 0.1f;
constexpr float kMinFeedAcc = 1.0f;

inline bool IsWordBreak(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// Unlike IsWordBreak, this also splits at commas, so "JOG,100,X5" has three words.
inline bool IsTextBreak(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == ',';
}

// Words of a text-dialect line: [b[i], e[i]).
struct TextWords {
    enum { MAX = 12 };
    // The pointers refer to the caller's text, which must outlive this struct; entries from n on
    // are uninitialised.
    const char* b[MAX];
    const char* e[MAX];
    int n = 0;
};

void SplitText(const char* s, TextWords* w)
{
    w->n = 0;
    while (*s) {
        while (*s && IsTextBreak(*s)) ++s;
        if (!*s) break;
        const char* start = s;
        while (*s && !IsTextBreak(*s)) ++s;
        // Words after the twelfth are scanned but not stored, so a long line cannot write past the
        // arrays.
        if (w->n < TextWords::MAX) {
            w->b[w->n] = start;
            w->e[w->n] = s;
            ++w->n;
        }
    }
}

// Upper-case hexadecimal digits from p on, stopping at any other character.
int32_t ParseUpperHex(const char* p, const char* e)
{
    // Unsigned, so that digits beyond the eighth push the top bits out without overflow. "1F"
    // gives 31, "1f" stops after the 1, and "FFFFFFFF" returns as -1.
    uint32_t v = 0;
    for (; p < e; ++p) {
        char c = *p;
        uint32_t d;
        if (c >= '0' && c <= '9') d = uint32_t(c - '0');
        else if (c >= 'A' && c <= 'F') d = uint32_t(c - 'A' + 10);
        else break;
        v = (v << 4) | d;
    }
    return int32_t(v);
}

// Like Cmd2 and Cmd3, this costs four random draws however few words it sets, so adding, dropping
// or reordering calls changes the fill of later commands.
ProgCmd Cmd1(int32_t type, int32_t w1)
{
    ProgCmd c = MakeProgCmd(type);
    c.SetInt(0, w1);
    return c;
}

ProgCmd Cmd2(int32_t type, int32_t w1, int32_t w2)
{
    ProgCmd c = MakeProgCmd(type);
    c.SetInt(0, w1);
    c.SetInt(1, w2);
    return c;
}

ProgCmd Cmd3(int32_t type, int32_t w1, int32_t w2, int32_t w3)
{
    ProgCmd c = MakeProgCmd(type);
    c.SetInt(0, w1);
    c.SetInt(1, w2);
    c.SetInt(2, w3);
    return c;
}

// A jog record holds two axes as speed and value pairs, so a four-axis move takes two records.
ProgCmd JogCmd(float s0, float v0, float s1, float v1)
{
    ProgCmd c = MakeProgCmd(JOGCOMMAND);
    c.SetFloat(0, s0);
    c.SetFloat(1, v0);
    c.SetFloat(2, s1);
    c.SetFloat(3, v1);
    return c;
}

// Variable numbers beyond 32 bits wrap like the controller's int arithmetic.
int32_t VarIndex(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }

}  // namespace

// The entries of words are left as they were; only the first nWords of them may be read.
void GMCodeItem::Reset()
{
    nWords = 0;
    X = Y = Z = E = B = F = S = T = P = I = J = D = H = R = GMCODE_ABSENT;
    text[0] = '\0';
}

namespace {

// A line feed does not end a line here; IsWordBreak treats it as a blank between words.
inline bool IsLineEnd(char c) { return c == '\0' || c == ';'; }

// The number of a word's text from b on, as ParseFloat reads [b, word end),
// and the word's end. Plain decimals of at most 15 digits are read in the
// same pass that finds the end; anything else goes through ParseFloat.
inline float WordValue(const char* b, const char** wordEnd)
{
    // The callers pass the address of their own cursor as wordEnd. b is a copy, so it still marks
    // the start of the word after *wordEnd is written.
    const char* p = b;
    bool neg = false;
    if (*p == '-' || *p == '+') {
        neg = *p == '-';
        ++p;
    }
    // A long run of digits wraps q, which does no harm: the result is used only up to 15 digits,
    // where q stays exact in a double.
    uint64_t q = 0;
    int digits = 0, frac = 0;
    // "0x" is hexadecimal: not read here.
    const bool hex = p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
    for (; *p >= '0' && *p <= '9'; ++p, ++digits) q = q * 10 + uint64_t(*p - '0');
    if (*p == '.') {
        for (++p; *p >= '0' && *p <= '9'; ++p, ++digits, ++frac) q = q * 10 + uint64_t(*p - '0');
    }
    // Marks where the digits ended, while p goes on to the end of the word. An 'e' here means an
    // exponent, as in "1e3", which needs ParseFloat.
    const char* stop = p;
    while (!IsLineEnd(*p) && !IsWordBreak(*p)) ++p;
    *wordEnd = p;
    // Other trailing characters are ignored, so "12abc" reads as 12. The limit on digits also
    // keeps frac within the table.
    if (!hex && digits > 0 && digits <= 15 && *stop != 'e' && *stop != 'E') {
        static constexpr double kPow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                            1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
        // "-12.5" arrives as q = 125 and frac = 1, giving 12.5 and then -12.5. The value is
        // narrowed to float only at the end, as in ParseFloat.
        const double v = double(q) / kPow10[frac];
        return float(neg ? -v : v);
    }
    return ParseFloat(b, p);
}

}  // namespace

// Returns the number of words, or 0 when there is nothing to compile. "G1 X10 F1200" gives 3 words
// with X = 10 and F = 20. A line that starts with neither G nor M is kept whole as text under a
// single 'M' word, whose special number makes CompileItem send it to CompileQMCode.
int32_t AnalysisGCode(const char* line, GMCodeItem* item)
{
    item->Reset();
    if (!line) return 0;
    while (*line == ' ') ++line;
    // The item has been reset by now, so blank and comment lines leave no words of an earlier line
    // behind.
    if (!*line || *line == ';') return 0;

    const char c0 = line[0];
    if (c0 == 'G' || c0 == 'M' || c0 == 'g' || c0 == 'm') {
        // Words up to the comment, each read in one pass.
        const char* p = line;
        int n = 0;
        for (;;) {
            while (IsWordBreak(*p)) ++p;
            if (IsLineEnd(*p)) break;
            const char* ws = p;
            if (n >= GMCodeItem::MAX_WORDS) {  // extra words are cut
                while (!IsLineEnd(*p) && !IsWordBreak(*p)) ++p;
                continue;
            }
            GMCodeWord& w = item->words[n++];
            char l = *ws;
            if (l >= 'a' && l <= 'z') l = char(l - 'a' + 'A');
            w.letter = l;
            ++p;
            if (!IsLineEnd(*p) && !IsWordBreak(*p)) {
                w.value = WordValue(p, &p);
                w.number = TruncI32(w.value);
            } else {
                // A bare letter is a word of value 0 and not an absent one, so "G28 X" still homes
                // X.
                w.value = 0.0f;
                w.number = 0;
            }
        }
        item->nWords = n;
        // Word 0 is the command itself and never a parameter. When a letter is repeated, its last
        // value wins.
        for (int i = 1; i < n; ++i) {
            const float v = item->words[i].value;
            switch (item->words[i].letter) {
            case 'B': item->B = v; break;
            case 'D': item->D = v; break;
            case 'E': item->E = v; break;
            // Feeds are written per minute, while the speeds in this compiler are per second:
            // F1200 becomes 20.
            case 'F': item->F = v / 60.0f; break;
            case 'H': item->H = v; break;
            case 'I': item->I = v; break;
            case 'J': item->J = v; break;
            case 'P': item->P = v; break;
            case 'R': item->R = v; break;
            case 'S': item->S = v; break;
            case 'T': item->T = v; break;
            case 'X': item->X = v; break;
            case 'Y': item->Y = v; break;
            case 'Z': item->Z = v; break;
            default: break;
            }
        }
        return n;
    }
    const char* end = line;
    while (!IsLineEnd(*end)) ++end;
    if (c0 == '\n' || c0 == '\r') return 0;

    size_t len = size_t(end - line);
    // Longer text is cut. The terminator can land at index MAX_TEXT, so the array needs one
    // character more than that.
    if (len > GMCodeItem::MAX_TEXT) len = GMCodeItem::MAX_TEXT;
    std::memcpy(item->text, line, len);
    item->text[len] = '\0';
    item->nWords = 1;
    // The letter 'M' makes CompileItem call CompileMoveBlock before the text command is compiled.
    item->words[0].letter = 'M';
    item->words[0].number = GMCODE_TEXT_LINE;
    item->words[0].value = float(GMCODE_TEXT_LINE);
    return 1;
}

// On false nothing has been changed, and the caller must take the line through AnalysisGCode and
// CompileItem. "g1", "G01" and "G1" followed by a tab all fail the prefix test. On true the move
// has been added; only X, Y, Z, E and F of scratch are written, which are the fields AddLinearMove
// reads.
bool CMotionProgam::CompileMoveLine(const char* line, GMCodeItem* scratch)
{
    // The words of "G1 " with X, Y, Z, E and F words after it, read as
    // AnalysisGCode reads them; anything else is left to it.
    if (line[0] != 'G' || line[1] != '1' || line[2] != ' ') return false;
    float value[5] = {GMCODE_ABSENT, GMCODE_ABSENT, GMCODE_ABSENT, GMCODE_ABSENT, GMCODE_ABSENT};
    // An absent F must not be divided by 60, as the result would no longer equal the absent
    // marker.
    bool hasF = false;
    const char* p = line + 2;
    // Counting starts at 1 because "G1" is itself a word in AnalysisGCode's limit.
    for (int n = 1;; ++n) {
        while (IsWordBreak(*p)) ++p;
        if (IsLineEnd(*p)) break;
        if (n >= GMCodeItem::MAX_WORDS) return false;  // words beyond the tenth are cut there
        int k;
        switch (*p) {
        case 'X':
        case 'x': k = 0; break;
        case 'Y':
        case 'y': k = 1; break;
        case 'Z':
        case 'z': k = 2; break;
        case 'E':
        case 'e': k = 3; break;
        case 'F':
        case 'f': k = 4; break;
        default: return false;
        }
        ++p;
        value[k] = (!IsLineEnd(*p) && !IsWordBreak(*p)) ? WordValue(p, &p) : 0.0f;
        if (k == 4) hasF = true;
    }
    scratch->X = value[0];
    scratch->Y = value[1];
    scratch->Z = value[2];
    scratch->E = value[3];
    scratch->F = hasF ? value[4] / 60.0f : GMCODE_ABSENT;
    AddLinearMove(scratch);
    return true;
}

namespace {

// The mode a line sets, read as AnalysisGCode reads the line's first word and
// CompileItem dispatches it: 'A' absolute (G90), 'R' relative (G91), 'E' E
// and B absolute (M82), 'e' E and B relative (M83), 0 none. [b, e) is the
// line without its line feed.
char LineMode(const char* b, const char* e)
{
    while (b < e && *b == ' ') ++b;
    if (b >= e) return 0;
    char letter = *b;
    if (letter == 'g') letter = 'G';
    if (letter == 'm') letter = 'M';
    if (letter != 'G' && letter != 'M') return 0;
    const char* p = b;
    while (p < e && *p != ';' && !IsWordBreak(*p)) ++p;
    // One character after the letter reads as 0-9 at most (moves: G0, G1).
    if (p - b <= 2) return 0;
    // The fraction is cut just as for a parsed item, so "G90.1" counts as G90 here too.
    const int32_t number = TruncI32(ParseFloat(b + 1, p));
    if (letter == 'G') return number == 90 ? 'A' : number == 91 ? 'R' : 0;
    return number == 82 ? 'E' : number == 83 ? 'e' : 0;
}

}  // namespace

// Applies only the mode changes of a stretch of text, in order, without emitting commands or
// moving the position. The text is a run of NUL-terminated pieces, each holding one or more lines.
// A NUL must stand at text[len] at the latest, because strlen looks for the end of the last piece.
void CMotionProgam::FollowModes(const char* text, size_t len)
{
    const char* const end = text + len;
    for (const char* piece = text; piece < end;) {
        const char* const pieceEnd = piece + std::strlen(piece);
        for (const char* p = piece; p < pieceEnd;) {
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', size_t(pieceEnd - p)));
            const char* const lineEnd = nl ? nl : pieceEnd;
            switch (LineMode(p, lineEnd)) {
            case 'A':
                // This covers E and B as well, so a G90 after M83 makes E absolute again; the
                // order of the lines matters.
                for (bool& b : m_bAbsolute) b = true;
                break;
            case 'R':
                for (bool& b : m_bAbsolute) b = false;
                break;
            case 'E':
                m_bAbsolute[AXIS_E] = m_bAbsolute[AXIS_B] = true;
                break;
            case 'e':
                m_bAbsolute[AXIS_E] = m_bAbsolute[AXIS_B] = false;
                break;
            default:
                break;
            }
            p = nl ? nl + 1 : pieceEnd;
        }
        // Steps over the NUL to the next piece; an empty piece moves on by this one character.
        piece = pieceEnd + 1;
    }
}

// Time to cover distance d from rest to rest with top speed v and acceleration a. With v = 200 and
// a = 1000, a distance of 100 takes 100/200 + 200/1000 = 0.7 s. A distance of 10 is too short to
// reach 200, so it takes 2 * sqrt(10/1000) = 0.2 s.
double JogTime(double d, double v, double a)
{
    // Written as negated comparisons so that NaN also gives 0.
    if (!(d > 0.0) || !(v > 0.0) || !(a > 0.0)) return 0.0;
    if (v / a > d / v) return 2.0 * std::sqrt(d / a);
    return d / v + v / a;
}

CMotionProgam::CMotionProgam()
{
    for (int i = 0; i < AXIS_COUNT; ++i) {
        axisScale[i] = 1.234f;
        m_bAbsolute[i] = true;
        // Relative distances vanish against this start value, since 1e20f + 10 is still 1e20f, so
        // a real position has to be set before relative moves can be tracked.
        m_CurPos[i] = 1e20f;
        m_Offset[i] = 0.0f;
    }
    m_dFeedSpeed = 100.0f;
    m_dFeedAcc = 2000.0f;
    m_dFeedDec = 2000.0f;
    m_MoveQueue.reserve(512);
    m_ItemList.reserve(512);
    m_CmdList.reserve(1024);
    m_SmoothQueue.reserve(128);
    m_fTickPeriod = 0.0005f;
    m_nClock = 20000000u;
    m_LastSegPos[0] = m_LastSegPos[1] = -100000.0f;
    m_fCarryTime = 0.0f;
    m_fTotalTime = 0.0f;
    m_fEStepAcc = 0.0f;
    m_fArcRadiusFactor = 0.2f;
    m_fArcCornerFactor = 8.0f;
    m_fCentripetalFactor = 1.0f;
    m_nCornerRounding = 1;
    // Jog defaults in the order X, Y, Z, E; B has no entry because jog records built here cover
    // only these four axes.
    const float js[4] = {200.0f, 200.0f, 20.0f, 1000.0f};
    const float ja[4] = {1000.0f, 1000.0f, 1000.0f, 10000.0f};
    for (int i = 0; i < 4; ++i) {
        m_JogSpeed[i] = js[i];
        m_JogAcc[i] = ja[i];
    }
}

CMotionProgam::~CMotionProgam() = default;

// Clears the time totals and the lists but keeps position, modes, offsets and feeds, so compiling
// goes on from where the machine was left.
void CMotionProgam::ResetBuf()
{
    m_fTotalTime = 0.0f;
    m_fEStepAcc = 0.0f;
    m_LastSegPos[0] = m_LastSegPos[1] = -100000.0f;
    m_fCarryTime = 0.0f;
    m_MoveQueue.clear();
    m_ItemList.clear();
    m_CmdList.clear();
}

// Copies the tracked values only. Queued moves, items and commands are not part of the snapshot,
// so they must be dealt with before saving if they matter. A field added here also has to be
// restored in LoadState.
void CMotionProgam::SaveState(MotionSnapshot& o) const
{
    for (int a = 0; a < AXIS_COUNT; ++a) {
        o.axisScale[a] = axisScale[a];
        o.absolute[a] = m_bAbsolute[a];
        o.curPos[a] = m_CurPos[a];
        o.offset[a] = m_Offset[a];
    }
    o.feedSpeed = m_dFeedSpeed;
    o.feedAcc = m_dFeedAcc;
    o.feedDec = m_dFeedDec;
    o.tickPeriod = m_fTickPeriod;
    o.clock = m_nClock;
    o.lastSegPos[0] = m_LastSegPos[0];
    o.lastSegPos[1] = m_LastSegPos[1];
    o.carryTime = m_fCarryTime;
    o.totalTime = m_fTotalTime;
    o.eStepAcc = m_fEStepAcc;
    o.arcRadiusFactor = m_fArcRadiusFactor;
    o.arcCornerFactor = m_fArcCornerFactor;
    o.centripetalFactor = m_fCentripetalFactor;
    o.cornerRounding = m_nCornerRounding;
    for (int a = 0; a < 4; ++a) {
        o.jogSpeed[a] = m_JogSpeed[a];
        o.jogAcc[a] = m_JogAcc[a];
    }
}

void CMotionProgam::LoadState(const MotionSnapshot& o)
{
    for (int a = 0; a < AXIS_COUNT; ++a) {
        axisScale[a] = o.axisScale[a];
        m_bAbsolute[a] = o.absolute[a];
        m_CurPos[a] = o.curPos[a];
        m_Offset[a] = o.offset[a];
    }
    m_dFeedSpeed = o.feedSpeed;
    m_dFeedAcc = o.feedAcc;
    m_dFeedDec = o.feedDec;
    m_fTickPeriod = o.tickPeriod;
    m_nClock = o.clock;
    m_LastSegPos[0] = o.lastSegPos[0];
    m_LastSegPos[1] = o.lastSegPos[1];
    m_fCarryTime = o.carryTime;
    m_fTotalTime = o.totalTime;
    m_fEStepAcc = o.eStepAcc;
    m_fArcRadiusFactor = o.arcRadiusFactor;
    m_fArcCornerFactor = o.arcCornerFactor;
    m_fCentripetalFactor = o.centripetalFactor;
    m_nCornerRounding = o.cornerRounding;
    for (int a = 0; a < 4; ++a) {
        m_JogSpeed[a] = o.jogSpeed[a];
        m_JogAcc[a] = o.jogAcc[a];
    }
    // Moves still queued were built from the position before the load, so they must not be mixed
    // with those that follow.
    m_MoveQueue.clear();
    m_ItemList.clear();
    m_CmdList.clear();
}

void CMotionProgam::SetCornerNormalSpeedParam()
{
    m_fArcRadiusFactor = 0.2f;
    m_fArcCornerFactor = 8.0f;
    m_fCentripetalFactor = 1.0f;
}

void CMotionProgam::SetCornerHighSpeedParam() { SetCornerNormalSpeedParam(); }
void CMotionProgam::SetCornerSuperHighSpeedParam() { SetCornerNormalSpeedParam(); }

// A null pos goes on from the current position; otherwise pos must hold AXIS_COUNT values.
int CMotionProgam::CompileProgram(const float* pos)
{
    if (pos) {
        for (int i = 0; i < AXIS_COUNT; ++i) m_CurPos[i] = pos[i];
    }
    for (GMCodeItem& item : m_ItemList) CompileItem(&item);
    // G1 items may only have joined the queue, so a program ending in them needs this last call.
    CompileMoveBlock();
    return 1;
}

void CMotionProgam::CompileItem(GMCodeItem* item)
{
    if (item->nWords <= 0) return;
    const char l = item->words[0].letter;
    if (l == 'M') {
        // Done here for every M and text line, even one that only changes a mode. G lines leave it
        // to CompileGCode, because a G1 may have to extend the queue.
        CompileMoveBlock();
        if (item->words[0].number == GMCODE_TEXT_LINE) CompileQMCode(item);
        else CompileMCode(item);
    } else if (l == 'G') {
        CompileGCode(item);
    }
}

int CMotionProgam::CompileGCode(GMCodeItem* item)
{
    if (item->nWords <= 0 || item->words[0].letter != 'G') return -1;
    const int code = item->words[0].number;
    // Tested before CompileMoveBlock is called below; otherwise each G1 would end the run of moves
    // that it should join.
    if (code == 1) {
        AddLinearMove(item);
        return 0;
    }
    CompileMoveBlock();
    switch (code) {
    case 0:
        AddJogMove(item);
        return 0;
    case 4: {
        // S is in seconds and takes precedence over P in milliseconds: S0.5 gives 500, P250 gives
        // 250. With neither above zero, a dwell of 0 is still pushed.
        int32_t ms = 0;
        if (item->S > 0.0f) ms = TruncI32(double(item->S) * 1000.0);
        else if (item->P > 0.0f) ms = TruncI32(item->P);
        Push(Cmd1(DWELLCOMMAND, ms));
        return 1;
    }
    case 28: {
        int n = 0;
        const float v[3] = {item->X, item->Y, item->Z};
        for (int a = 0; a < 3; ++a) {
            if (!GMCodeHas(v[a])) continue;
            ProgCmd c = MakeProgCmd(HOMECOMMAND);
            c.SetInt(0, a);
            c.SetFloat(1, 10.0f);
            // The word's own value is passed on, with 0 replaced by 1: "G28 X0" sends 1 and "G28
            // X5" sends 5.
            c.SetFloat(2, v[a] == 0.0f ? 1.0f : v[a]);
            Push(c);
            m_CurPos[a] = 0.0f;
            ++n;
        }
        return n;
    }
    case 90:
        for (bool& b : m_bAbsolute) b = true;
        return 0;
    case 91:
        for (bool& b : m_bAbsolute) b = false;
        return 0;
    case 92:
        // Only the tracked position changes and no command is sent. After "G92 E0", an absolute E
        // word is measured from 0; X, Y and Z words have no effect here.
        if (GMCodeHas(item->E)) m_CurPos[AXIS_E] = item->E;
        if (GMCodeHas(item->B)) m_CurPos[AXIS_B] = item->B;
        return 0;
    default:
        return 0;
    }
}

// The first record carries the first two axes and the second the other two. Both are pushed even
// if an axis stands still.
void CMotionProgam::PushJogPair(float s0, float v0, float s1, float v1, float s2, float v2, float s3, float v3)
{
    Push(JogCmd(s0, v0, s1, v1));
    Push(JogCmd(s2, v2, s3, v3));
}

// The sign of the speed tells the controller how to read the value: negative marks an absolute
// target, positive a relative distance.
void CMotionProgam::AddJogMove(const GMCodeItem* item)
{
    CompileMoveBlock();
    float speed[4];
    // F holds for this jog alone and for all four axes; m_dFeedSpeed, which G1 uses, is not
    // touched.
    for (int a = 0; a < 4; ++a) speed[a] = item->F > 0.0f ? item->F : m_JogSpeed[a];
    const float word[4] = {item->X, item->Y, item->Z, item->E};
    float value[4], sw[4];
    double dist[4];
    for (int a = 0; a < 4; ++a) {
        if (!GMCodeHas(word[a])) {
            // An axis without a word is sent as a relative distance of 0, even in absolute mode,
            // so it stays where it is.
            value[a] = 0.0f;
            sw[a] = speed[a];
            dist[a] = 0.0;
        } else if (m_bAbsolute[a]) {
            const float target = word[a] + m_Offset[a];
            value[a] = target;
            sw[a] = -speed[a];
            // Needed only for the time estimate, and taken before m_CurPos is overwritten on the
            // next line.
            dist[a] = double(target) - double(m_CurPos[a]);
            m_CurPos[a] = target;
        } else {
            value[a] = word[a];
            sw[a] = speed[a];
            dist[a] = word[a];
            m_CurPos[a] += word[a];
        }
    }
    PushJogPair(sw[0], value[0], sw[1], value[1], sw[2], value[2], sw[3], value[3]);
    double t = 0.0;
    // The axes are taken to move together, so the slowest one sets the time.
    for (int a = 0; a < 4; ++a) t = std::max(t, JogTime(std::fabs(dist[a]), speed[a], m_JogAcc[a]));
    m_fTotalTime += float(t);
}

// Takes one of two routes. A move with X or Y but no Z is queued as a block; a move with Z, or
// with E alone, is sent at once as a relative jog pair. F is stored first, so "G1 F3000" without
// axes still sets the feed to 50 for later moves.
void CMotionProgam::AddLinearMove(const GMCodeItem* item)
{
    // A feed or an acceleration the planner cannot divide by keeps the
    // previous value.
    if (item->F > kMinFeedSpeed && std::isfinite(item->F)) m_dFeedSpeed = item->F;
    const bool hx = GMCodeHas(item->X), hy = GMCodeHas(item->Y);
    const bool hz = GMCodeHas(item->Z), he = GMCodeHas(item->E);
    if (!hx && !hy && !hz && !he) return;

    if (!hz && (hx || hy)) {
        if (m_bStateOnly) {
            // Only where the move ends: the queue would be dropped unplanned.
            const float word[4] = {item->X, item->Y, 0.0f, item->E};
            for (int a : {AXIS_X, AXIS_Y, AXIS_E}) {
                if (!GMCodeHas(word[a])) continue;
                m_CurPos[a] = m_bAbsolute[a] ? word[a] + m_Offset[a] : m_CurPos[a] + word[a];
            }
            return;
        }
        MoveBlock mb;
        // End starts out equal to start, so axes without a word do not move in this block.
        for (int a = 0; a < AXIS_COUNT; ++a) mb.start[a] = mb.end[a] = m_CurPos[a];
        const float word[4] = {item->X, item->Y, 0.0f, item->E};
        for (int a : {AXIS_X, AXIS_Y, AXIS_E}) {
            if (!GMCodeHas(word[a])) continue;
            mb.end[a] = m_bAbsolute[a] ? word[a] + m_Offset[a] : mb.start[a] + word[a];
        }
        // Feed and acceleration are copied into the block, so a later F or M204 does not alter
        // moves already queued.
        mb.nominalSpeed = mb.entrySpeed = mb.exitSpeed = m_dFeedSpeed;
        mb.acc = m_dFeedAcc;
        mb.dec = m_dFeedDec;
        mb.seq = 0;
        const double dx = double(mb.end[0]) - mb.start[0], dy = double(mb.end[1]) - mb.start[1];
        if (std::sqrt(dx * dx + dy * dy) > 0.001) m_MoveQueue.push_back(mb);
        // Done even when the XY distance was too short to queue, so the next block starts from
        // this move's end.
        for (int a = 0; a < AXIS_COUNT; ++a) m_CurPos[a] = mb.end[a];
        return;
    }

    CompileMoveBlock();
    const float word[4] = {item->X, item->Y, item->Z, item->E};
    float delta[4];
    for (int a = 0; a < 4; ++a) {
        if (!GMCodeHas(word[a])) delta[a] = 0.0f;
        else if (m_bAbsolute[a]) delta[a] = word[a] + m_Offset[a] - m_CurPos[a];
        else delta[a] = word[a];
    }
    double len = std::sqrt(double(delta[0]) * delta[0] + double(delta[1]) * delta[1]);
    // XY distance alone sets the time when there is any to speak of. For a pure Z or E move it is
    // 0, and the length over all four axes is used instead.
    if (!(len > 0.01)) {
        len = std::sqrt(double(delta[0]) * delta[0] + double(delta[1]) * delta[1] + double(delta[2]) * delta[2] +
                        double(delta[3]) * delta[3]);
    }
    double t = len / m_dFeedSpeed;
    if (!(t >= 0.001)) t = 0.001;  // also catches NaN
    m_fTotalTime += float(t);
    float sp[4];
    for (int a = 0; a < 4; ++a) {
        // Each axis gets the speed that makes all of them finish together. For distances X3 Y4 Z1
        // at feed 50, len is 5 and t is 0.1 s, giving speeds 30, 40 and 10.
        sp[a] = float(std::fabs(double(delta[a])) / t);
        // Keeps the speed positive for an axis that does not move; NaN ends up here as well.
        if (!(sp[a] >= 0.1f)) sp[a] = 0.1f;
    }
    PushJogPair(sp[0], delta[0], sp[1], delta[1], sp[2], delta[2], sp[3], delta[3]);
    for (int a = 0; a < 4; ++a) m_CurPos[a] += delta[a];
}

// Codes not listed are ignored and also return 0, so the result does not tell whether a command
// was pushed; -1 means the item is not an M line.
int CMotionProgam::CompileMCode(GMCodeItem* item)
{
    if (item->nWords <= 0 || item->words[0].letter != 'M') return -1;
    const GMCodeItem& it = *item;
    switch (it.words[0].number) {
    case 0:
    case 25:
        Push(Cmd2(SETVARCOMMAND, 12, 1));
        break;
    case 1:
        Push(Cmd1(ROMPRGCOMMAND, ROMPRG_CLOSE_SYSTEM));
        break;
    case 2:
        Push(MakeProgCmd(ENDCOMMAND));
        break;
    case 42:
        if (it.P >= 0.0f && it.S >= 0.0f) Push(Cmd2(OUTCOMMAND, TruncI32(it.P), TruncI32(it.S)));
        break;
    case 73:
        if (GMCodeHas(it.P)) Push(Cmd2(SETVARCOMMAND, 76, TruncI32(it.P)));
        break;
    case 80:
        Push(Cmd2(OUTCOMMAND, 0, 1));
        break;
    case 81:
        Push(Cmd2(OUTCOMMAND, 0, 0));
        break;
    case 82:
        m_bAbsolute[AXIS_E] = m_bAbsolute[AXIS_B] = true;
        break;
    case 83:
        m_bAbsolute[AXIS_E] = m_bAbsolute[AXIS_B] = false;
        break;
    case 92: {
        const float v[4] = {it.X, it.Y, it.Z, it.E};
        for (int a = 0; a < 4; ++a)
            if (v[a] > 0.0f) axisScale[a] = v[a];
        break;
    }
    case 104:
        // Without S there is no temperature to set.
        if (GMCodeHas(it.S)) {
            // P picks the variable: none or P0 gives 57, P1 gives 58. The added 0.01 lets a value
            // slightly below a whole number, such as 0.999, still count as 1. The sum is 64-bit,
            // so a huge P cannot overflow it before VarIndex wraps it.
            const int64_t k = GMCodeHas(it.P) ? TruncI32(double(it.P) + 0.01) : 0;
            Push(Cmd2(SETVARCOMMAND, VarIndex(57 + k), TruncI32(it.S)));
        }
        break;
    case 109:
        // With a positive S the wait comes last, after both variables are set. Otherwise only
        // variable 20 is cleared and there is nothing to wait for.
        if (it.S > 0.0f) {
            Push(Cmd2(SETVARCOMMAND, 57, TruncI32(it.S)));
            Push(Cmd2(SETVARCOMMAND, 20, 1));
            Push(Cmd3(WAITVARCOMMAND, 18, 1, '='));
        } else {
            Push(Cmd2(SETVARCOMMAND, 20, 0));
        }
        break;
    case 140:
    case 141:
        if (GMCodeHas(it.S)) Push(Cmd2(SETVARCOMMAND, 59, TruncI32(it.S)));
        break;
    case 190:
    case 191:
        if (it.S > 0.0f) {
            Push(Cmd2(SETVARCOMMAND, 59, TruncI32(it.S)));
            // Must come before the wait below, which would otherwise test whatever value variable
            // 97 held earlier.
            Push(Cmd2(SETVARCOMMAND, 97, 900));
            Push(Cmd2(SETVARCOMMAND, 22, 1));
            Push(Cmd3(WAITVARCOMMAND, 97, 0, '='));
        } else {
            Push(Cmd2(SETVARCOMMAND, 22, 0));
        }
        break;
    case 204:
        if (it.P > kMinFeedAcc && std::isfinite(it.P)) m_dFeedAcc = m_dFeedDec = it.P;
        break;
    case 206: {
        const float v[4] = {it.X, it.Y, it.Z, it.E};
        // New offsets replace the old ones. They are added to absolute G0 and G1 words from the
        // next line on; nothing moves and m_CurPos is unchanged.
        for (int a = 0; a < 4; ++a)
            if (GMCodeHas(v[a])) m_Offset[a] = v[a];
        break;
    }
    default:
        break;
    }
    return 0;
}

// Only the first letter selects the command, so "D 500" and "DELAY 500" are the same. Returns how
// many commands were pushed, 0 when the line is unknown or lacks words, and -1 when the item is
// not an M line.
int CMotionProgam::CompileQMCode(GMCodeItem* item)
{
    if (item->nWords <= 0 || item->words[0].letter != 'M') return -1;
    const char* text = item->text;
    if (!text[0]) return 0;
    TextWords w;
    SplitText(text, &w);
    auto I = [&](int k) { return ParseInt(w.b[k], w.e[k]); };
    auto F = [&](int k) { return ParseFloat(w.b[k], w.e[k]); };
    switch (text[0]) {
    case 'A':
        if (w.n < 3) return 0;
        Push(Cmd2(ACOMMAND, I(1), I(2)));
        return 1;
    case 'D': {
        if (w.n < 2) return 0;
        const int32_t ms = I(1);
        Push(Cmd1(DWELLCOMMAND, ms));
        if (ms > 0) m_fTotalTime += float(ms / 1000.0);
        return 1;
    }
    case 'E':
        Push(MakeProgCmd(ENDCOMMAND));
        return 1;
    case 'H': {
        if (w.n < 4) return 0;
        const int32_t axis = I(1);
        // Checked before anything is pushed, because the axis also indexes m_CurPos below.
        if (axis < 0 || axis >= AXIS_COUNT) return 0;
        ProgCmd c = MakeProgCmd(HOMECOMMAND);
        c.SetInt(0, axis);
        c.SetFloat(1, F(2));
        c.SetFloat(2, F(3));
        Push(c);
        m_CurPos[axis] = 0.0f;
        return 1;
    }
    case 'I': {
        if (w.n < 5) return 0;
        ProgCmd c = MakeProgCmd(IFCOMMAND);
        // The text has the comparison before the value, the record has it after: "IF 18 = 1 5"
        // becomes 18, 1, 61 (the code of '='), 5. WAITVARCOMMAND below swaps them in the same way.
        c.SetInt(0, I(1));
        c.SetInt(1, I(3));
        c.SetInt(2, int32_t((unsigned char)*w.b[2]));
        c.SetInt(3, I(4));
        Push(c);
        return 1;
    }
    case 'O':
        if (w.n < 3) return 0;
        Push(Cmd2(OUTCOMMAND, I(1), I(2)));
        return 1;
    case 'S': {
        if (w.n < 3) return 0;
        const char* vb = w.b[2];
        // A capital X as the second character selects hexadecimal, so "0X1F" gives 31; everything
        // else is read as a decimal integer.
        const int32_t value = (w.e[2] - vb >= 2 && vb[1] == 'X') ? ParseUpperHex(vb + 2, w.e[2]) : I(2);
        Push(Cmd2(SETVARCOMMAND, I(1), value));
        return 1;
    }
    case 'W':
        if (w.n < 4) return 0;
        Push(Cmd3(WAITVARCOMMAND, I(1), I(3), int32_t((unsigned char)*w.b[2])));
        return 1;
    case 'J':
    case 'L':
    case 'T':
        break;
    default:
        return 0;
    }

    // JOG, LINE and T: speed, then axis words X, Y, Z, A (E).
    if (w.n < 2) return 0;
    const float speed = F(1);
    float val[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    bool has[4] = {false, false, false, false};
    for (int k = 2; k < w.n; ++k) {
        int a;
        switch (*w.b[k]) {
        case 'X': a = 0; break;
        case 'Y': a = 1; break;
        case 'Z': a = 2; break;
        case 'A': a = 3; break;
        // Words with other first letters are skipped; a repeated axis keeps its last value.
        default: continue;
        }
        val[a] = ParseFloat(w.b[k] + 1, w.e[k]);
        has[a] = true;
    }

    if (text[0] == 'L') {
        const double len = std::sqrt(double(val[0]) * val[0] + double(val[1]) * val[1] + double(val[2]) * val[2] +
                                     double(val[3]) * val[3]);
        // Without a distance there is no direction to share the speed along.
        if (!(len > 0.0) || !std::isfinite(len)) return 0;
        float sp[4];
        for (int a = 0; a < 4; ++a) sp[a] = float(std::fabs(val[a] / len * speed));
        PushJogPair(sp[0], val[0], sp[1], val[1], sp[2], val[2], sp[3], val[3]);
        for (int a = 0; a < 4; ++a) m_CurPos[a] += val[a];
        m_fTotalTime += float(JogTime(len, speed, m_JogAcc[0]));
        return 2;
    }

    // The sign is dropped because it has to be free to mark absolute targets below.
    const float s = std::fabs(speed);
    const bool absolute = (text[0] == 'T');
    float sw[4];
    double dist[4];
    for (int a = 0; a < 4; ++a) {
        sw[a] = s;
        dist[a] = 0.0;
        if (!has[a]) {
            if (!absolute) val[a] = 0.0f;
            continue;
        }
        // The command letter alone decides here: T is absolute and JOG relative, without regard to
        // m_bAbsolute, and m_Offset is not added to the target.
        if (absolute) {
            sw[a] = -s;
            dist[a] = double(val[a]) - double(m_CurPos[a]);
            m_CurPos[a] = val[a];
        } else {
            dist[a] = val[a];
            m_CurPos[a] += val[a];
        }
    }
    PushJogPair(sw[0], val[0], sw[1], val[1], sw[2], val[2], sw[3], val[3]);
    double t = 0.0;
    // Only X, Y and Z count toward the time here, each with its own jog acceleration.
    for (int a = 0; a < 3; ++a) t = std::max(t, JogTime(std::fabs(dist[a]), s, m_JogAcc[a]));
    m_fTotalTime += float(t);
    return 2;
}
