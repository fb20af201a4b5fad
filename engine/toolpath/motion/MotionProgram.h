// The machine-command compiler: turns lines of G-code and of the printers'
// own text dialect (SET, WAIT, JOG, LINE, OUT, DWELL, ...) into machine
// commands (ProgCmd) and keeps a running print time while doing so.
//
// Consecutive XY moves are queued and handed as a whole to the look-ahead
// speed planner (SpeedPlanner.cpp), which rounds corners, plans entry and exit
// speeds and emits fixed-point interpolation segments.
//
// Units: millimetres, mm/s, mm/s^2, seconds. Nothing here allocates per line:
// the three lists are reserved at construction and only emptied by ResetBuf.
#pragma once

#include <cstdint>
#include <vector>

#include "toolpath/motion/MachineCmd.h"

// Value of a named word of a GMCodeItem that the line does not hold. A value
// above it means the word is present.
constexpr float GMCODE_ABSENT = -1e10f;
inline bool GMCodeHas(float v) { return v > GMCODE_ABSENT; }

// Axis indexes of the compiler's eight axes.
enum MotionAxis { AXIS_X = 0, AXIS_Y = 1, AXIS_Z = 2, AXIS_E = 3, AXIS_B = 4, AXIS_COUNT = 8 };

struct GMCodeWord {
    char letter;     // upper case
    int32_t number;  // value truncated toward zero
    float value;
};

// One parsed line.
struct GMCodeItem {
    enum { MAX_WORDS = 10, MAX_TEXT = 127 };

    int32_t nWords;  // 0: the line produced nothing
    GMCodeWord words[MAX_WORDS];
    float X, Y, Z, E, B;
    float F;  // feed word divided by 60 (mm/s)
    float S, T, P, I, J, D, H, R;
    char text[MAX_TEXT + 1];  // the comment-free line of a text-dialect item

    // Word count 0, every named value absent, empty text.
    void Reset();
};

// A text-dialect line is stored as the single word M1000 with its text.
constexpr int32_t GMCODE_TEXT_LINE = 1000;

// One queued XY move of the planner.
struct MoveBlock {
    float start[AXIS_COUNT];
    float end[AXIS_COUNT];
    float nominalSpeed;
    float entrySpeed;  // upper bound at the start; lowered by the planner
    float exitSpeed;   // upper bound at the end; lowered by the planner
    float acc;
    float dec;
    int32_t seq;  // 0 for a G1 move; N*100 + k for piece k of an N-piece arc
};

// Parses one NUL-terminated line into item (which is reset first) and
// returns the word count; 0 means there is nothing to compile. Text longer
// than 127 characters and words beyond the tenth are cut.
int32_t AnalysisGCode(const char* line, GMCodeItem* item);

// Time of a jog over distance d at speed v with acceleration a: 2*sqrt(d/a)
// when v is never reached, else d/v + v/a. 0 when the axis does not move.
double JogTime(double d, double v, double a);

// Corner speed of a turn: 0 from pi/2 on, 100*k below 0.01 rad, else
// k*tan(pi/2 - angle).
float GetCornerSpeed(float turnAngle, float k);
// Inner angle at the junction of two moves (law of cosines over the two XY
// lengths and the chord from a's start to b's end).
float CalAngle2Blcok(const MoveBlock& a, const MoveBlock& b);
// Its cosine, clamped to [-1, 1]: CalAngle2Blcok is its arc cosine.
float JunctionCos(const MoveBlock& a, const MoveBlock& b);
// std::fmin(v, GetCornerSpeed(pi - acos(c), k)) for the cosine c of a
// junction's inner angle, the very same float, without the arc cosine and
// the tangent where a bound from c alone shows the corner speed is at least
// v (or 0).
float CornerSpeedMin(float c, float k, float v);
float CalVectorAngle(float x, float y);

// Every setting and running value of the compiler outside its three lists:
// what a chunk of lines compiles from. A copy taken before a chunk lets
// another compiler give that chunk the very same commands and time.
struct MotionSnapshot {
    float axisScale[AXIS_COUNT];
    bool absolute[AXIS_COUNT];
    float curPos[AXIS_COUNT];
    float offset[AXIS_COUNT];
    float feedSpeed, feedAcc, feedDec;
    float tickPeriod;
    uint32_t clock;
    float lastSegPos[2];
    float carryTime, totalTime, eStepAcc;
    float arcRadiusFactor, arcCornerFactor, centripetalFactor;
    int32_t cornerRounding;
    float jogSpeed[4], jogAcc[4];
};

class CMotionProgam {
public:
    CMotionProgam();
    virtual ~CMotionProgam();
    CMotionProgam(const CMotionProgam&) = delete;
    CMotionProgam& operator=(const CMotionProgam&) = delete;

    // Compiles every item of the item list (which it does not empty); when
    // pos is given its eight floats become the current position first.
    // Returns 1.
    int CompileProgram(const float* pos = nullptr);
    // Compiles one item as CompileProgram does inside its loop (the move
    // queue is left for the next item or the final CompileMoveBlock).
    void CompileItem(GMCodeItem* item);
    // Compiles a NUL-terminated "G1 " line of X, Y, Z, E and F words as
    // AnalysisGCode and CompileItem would, without filling a whole item
    // (scratch gets its named values); false, with nothing done, for any
    // other line.
    bool CompileMoveLine(const char* line, GMCodeItem* scratch);
    int CompileGCode(GMCodeItem* item);
    int CompileMCode(GMCodeItem* item);
    int CompileQMCode(GMCodeItem* item);

    // Starts a new chunk: time, E step accumulator, carry and last segment
    // position reset; the three lists emptied (capacity kept).
    void ResetBuf();

    void SetCornerNormalSpeedParam();
    void SetCornerHighSpeedParam();
    void SetCornerSuperHighSpeedParam();

    // Follows only the absolute/relative modes (G90, G91, M82, M83) through
    // the NUL-separated pieces of a code buffer's text, line by line, as
    // compiling them would set them; nothing else of the state changes.
    void FollowModes(const char* text, size_t len);

    void SaveState(MotionSnapshot& out) const;
    // Takes every value of the snapshot; the lists are emptied.
    void LoadState(const MotionSnapshot& in);

    // Look-ahead planner (SpeedPlanner.cpp). CompileMoveBlock plans and
    // encodes the whole move queue and empties it; returns 1. While
    // m_bStateOnly is set it only empties the queue: the compiler then
    // follows positions, modes and feeds without planning or timing moves.
    int CompileMoveBlock();
    // Replaces the move queue by a copy whose corners are rounded into arcs.
    void SmoothCorner();
    // Forward and backward speed passes over the move queue (entry and exit
    // speeds lowered in place).
    void PlanQueueSpeeds();
    // Emits one phase ending at (end[0], end[1]) with E amount end[2], from
    // velocity v0 to v1 (X, Y, E in mm/s) in t seconds.
    void AddSegV2(const float* unused, const float end[3], const float v0[3], const float v1[3], float t);

    // --- state, read and written directly by the job writer ---
    float axisScale[AXIS_COUNT];  // steps per mm
    bool m_bAbsolute[AXIS_COUNT];
    float m_CurPos[AXIS_COUNT];   // 1e20: no position yet
    float m_Offset[AXIS_COUNT];
    float m_dFeedSpeed;
    float m_dFeedAcc;
    float m_dFeedDec;
    std::vector<MoveBlock> m_MoveQueue;
    std::vector<GMCodeItem> m_ItemList;
    std::vector<ProgCmd> m_CmdList;
    float m_fTickPeriod;     // longest interpolation tick, s
    uint32_t m_nClock;       // controller clock, Hz
    float m_LastSegPos[2];   // X, Y where the last emitted segment ended
    float m_fCarryTime;
    float m_fTotalTime;      // seconds compiled since ResetBuf
    float m_fEStepAcc;       // E position in steps as the segments leave it
    float m_fArcRadiusFactor;
    float m_fArcCornerFactor;
    float m_fCentripetalFactor;
    int32_t m_nCornerRounding;
    float m_JogSpeed[4];     // X, Y, Z, E
    float m_JogAcc[4];
    bool m_bStateOnly = false;
    // Set when the commands are only counted: segment commands then go into
    // the command list without their words worked out (times and counts
    // stay as they are; where the planner's segments end, m_LastSegPos and
    // m_fEStepAcc, is not followed).
    bool m_bCountOnly = false;

private:
    void AddJogMove(const GMCodeItem* item);
    void AddLinearMove(const GMCodeItem* item);
    void Push(const ProgCmd& c) { m_CmdList.push_back(c); }
    void PushJogPair(float s0, float v0, float s1, float v1, float s2, float v2, float s3, float v3);
    // dx, dy: the block's XY travel in double, L its length.
    void EmitPhase(const MoveBlock& mb, double fromLen, double toLen, double vFrom, double vTo, double t, double dx,
                   double dy, double L);
    void EncodeSegment(const float end[3], const float v0[3], const float v1[3], float t);
    // A counted phase of t seconds: AddSegV2's time and command count.
    void CountSegment(float t);
    // How both take a phase of t seconds, with the time carried from the
    // phases before it (T): its tick count, or kPhaseDone (dropped, or
    // carried on) or kPhaseWhole (its time counted, no command).
    static constexpr int64_t kPhaseDone = 0, kPhaseWhole = -1;
    int64_t PhaseTicks(float t, float& T);
    // A phase of T seconds in n ticks: the tick length in clocks, rounded.
    int32_t TickClocks(float T, int32_t n) const;
    // The time of n ticks of P clocks counted; nothing carried on.
    void EndPhase(int32_t n, int32_t P);

    std::vector<MoveBlock> m_SmoothQueue;  // scratch of SmoothCorner
};
