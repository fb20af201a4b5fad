// Machine commands of the printers' motion controller and the job's command
// buffer.
//
// A ProgCmd is a fixed 20-byte record: a 32-bit command type followed by four
// 32-bit payload words. A payload word holds a signed integer, an IEEE float
// or two packed 16-bit fields depending on the type. Words a type does not use
// carry no meaning; the generators fill them with std::rand() values.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

// Command types (ProgCmd::CmdType).
enum ProgCmdType : int32_t {
    ENDCOMMAND = 1,      // end of program
    OUTCOMMAND = 2,      // w1 output number, w2 value (ints)
    JOGCOMMAND = 3,      // w1 speed A, w2 dist/target A, w3 speed B, w4 dist/target B (floats)
    SEGCOMMAND = 4,      // packed interpolation segment (see SetSegCmd)
    DWELLCOMMAND = 5,    // w1 milliseconds (int)
    SETVARCOMMAND = 6,   // w1 variable, w2 value (int; float for variable 11)
    WAITVARCOMMAND = 7,  // w1 variable, w2 value, w3 comparison character code
    HOMECOMMAND = 8,     // w1 axis index (int), w2, w3 parameters (floats)
    IFCOMMAND = 9,       // w1 variable, w2 value, w3 comparison code, w4 number
    ROMPRGCOMMAND = 10,  // w1 number of a built-in controller program
    ACOMMAND = 11,       // w1, w2 numbers (ints)
};

// Built-in controller programs.
enum : int32_t {
    ROMPRG_START_JOB = 2,
    ROMPRG_END_JOB = 5,
    ROMPRG_CLOSE_SYSTEM = 6,
};

// One machine command. Payload word k (1..4) is m_Word[k - 1]; the typed
// accessors take that 0-based index.
struct ProgCmd {
    int32_t CmdType;
    uint32_t m_Word[4];

    int32_t GetInt(int i) const { int32_t v; std::memcpy(&v, &m_Word[i], 4); return v; }
    float GetFloat(int i) const { float v; std::memcpy(&v, &m_Word[i], 4); return v; }
    void SetInt(int i, int32_t v) { std::memcpy(&m_Word[i], &v, 4); }
    void SetFloat(int i, float v) { std::memcpy(&m_Word[i], &v, 4); }

    // Packed 16-bit fields: bits 0-15 (low) and 16-31 (high) of a word.
    uint16_t GetLow(int i) const { return uint16_t(m_Word[i] & 0xFFFFu); }
    uint16_t GetHigh(int i) const { return uint16_t(m_Word[i] >> 16); }
    int16_t GetLowS(int i) const { return int16_t(GetLow(i)); }
    int16_t GetHighS(int i) const { return int16_t(GetHigh(i)); }
    void SetPacked(int i, uint16_t low, uint16_t high) { m_Word[i] = uint32_t(low) | (uint32_t(high) << 16); }
};
static_assert(sizeof(ProgCmd) == 20, "ProgCmd is a 20-byte controller record");

// A command of the given type whose four payload words hold std::rand() values.
ProgCmd MakeProgCmd(int32_t type);

// While one lives, MakeProgCmd on this thread fills the payload with zeros
// and draws nothing from std::rand(): for commands made only to follow the
// compiler's state and then dropped, so that the random sequence stays what
// the kept commands alone make of it. With skipped, the draws left out are
// added to it (for a thread whose commands are only counted: another thread
// then makes those draws in their place in the sequence).
class NoRandomFill {
public:
    explicit NoRandomFill(size_t* skipped = nullptr);
    ~NoRandomFill();
    NoRandomFill(const NoRandomFill&) = delete;
    NoRandomFill& operator=(const NoRandomFill&) = delete;

private:
    bool m_bWas;
    size_t* m_pWasSkipped;
};

// Segment command (type 4). Velocities are in 1/512 step per tick, increments
// in 1/512 step per tick per tick; tick count 2..500, period in controller
// clock counts (a multiple of 50).
ProgCmd GenSegCmd(uint16_t ticks, uint16_t period, int16_t vx0, int16_t vy0, int16_t ve0,
                  int16_t ax, int16_t ay, int16_t ae);
// Decoding of a segment: its duration in seconds at the given clock (Hz), and
// the whole steps an axis (0 X, 1 Y, 2 E) moves over the segment:
// (V0*n + A*n*(n-1)/2) >> 9.
double SegCmdDuration(const ProgCmd& cmd, uint32_t clockHz);
int64_t SegCmdSteps(const ProgCmd& cmd, int axis);

// {6, variable, value}.
ProgCmd GenSysVarCmd(int var, int value);
ProgCmd GenSysVarCmd(int var, float value);

// The jog pair: first = {3, speed, dx, speed, dy}, second = {3, 10000, dz,
// 10000, de}; every axis relative.
void GenJogCmd(double speed, double dx, double dy, double dz, double de, ProgCmd* first, ProgCmd* second);

class CCmdBuffer;

// Pushes the jog pair of GenJogCmd, first then second.
void AddJogCmdToProgList(float speed, float dx, float dy, float dz, float de, CCmdBuffer* buf);
// Pushes {10, prg} when the custom program is empty, else the custom program.
void AddRomPrgtoList(CCmdBuffer* buf, int prg, const std::vector<ProgCmd>& customPrg);
// Start program: variables 57, 58 (t1, t2), dwell 3000 ms, 59 (t3), 10, 11,
// 76 (progress 0), 77 (estimated print time), then program 2.
void AddHeadNCCode(int t1, int t2, int t3, int printTime, CCmdBuffer* buf,
                   const std::vector<ProgCmd>& customStartPrg);
// End program: jog X/Y 3 mm and E -20 mm at 150 mm/s, bed heating off,
// program 5, program 6 when closeFlag is non-zero, three end commands.
void AddTailNCCode(int closeFlag, CCmdBuffer* buf, const std::vector<ProgCmd>& customEndPrg,
                   const std::vector<ProgCmd>& customClosePrg);

// Extruder of a material code: codes below 8 are the extruder itself; mix
// codes (one percentage per byte) give 0 when the low byte is 100, 1 when the
// second byte is 100, else 2.
int MixRatio2Extruder(int32_t code);

// The job's command list: records in push order. A buffer set to count
// only keeps the number of commands pushed and not the records themselves,
// for a job whose commands nobody reads back.
class CCmdBuffer {
public:
    CCmdBuffer() = default;

    // Size 0 empties the buffer and keeps it a growing list (result 0). A
    // fixed-size ring is not supported: any other size returns -1 and leaves
    // the buffer unchanged.
    int SetBufferSize(int size, int reserve);
    void PushCmd(const ProgCmd* cmd);
    void PushCmds(const ProgCmd* cmds, size_t n);
    void SetCountOnly(bool countOnly) { m_bCountOnly = countOnly; }
    bool CountOnly() const { return m_bCountOnly; }

    // Commands pushed (kept or only counted).
    size_t Size() const { return m_nCount; }
    const ProgCmd& operator[](size_t i) const { return m_Cmds[i]; }
    const std::vector<ProgCmd>& Commands() const { return m_Cmds; }

private:
    std::vector<ProgCmd> m_Cmds;
    size_t m_nCount = 0;
    bool m_bCountOnly = false;
};
