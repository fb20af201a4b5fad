/*
 * Builds the 20-byte controller commands and collects them in a growing list. Most generators take
 * a record from MakeProgCmd, which fills all four payload words, and then overwrite the words
 * their type uses; the Add functions push such records in program order. Two thread-local
 * variables decide whether that fill draws from std::rand(), so the order of generator calls
 * shapes the random sequence. GenSegCmd sets every word itself and draws nothing.
 */
#include "toolpath/motion/MachineCmd.h"

#include <cstdlib>

namespace {
thread_local bool t_NoRandomFill = false;
thread_local size_t* t_SkippedDraws = nullptr;
}

// Remembers the settings in force before it, so guards can be nested; they must end in reverse
// order, as scoped objects do.
NoRandomFill::NoRandomFill(size_t* skipped) : m_bWas(t_NoRandomFill), m_pWasSkipped(t_SkippedDraws)
{
    t_NoRandomFill = true;
    t_SkippedDraws = skipped;
}

NoRandomFill::~NoRandomFill()
{
    t_NoRandomFill = m_bWas;
    t_SkippedDraws = m_pWasSkipped;
}

ProgCmd MakeProgCmd(int32_t type)
{
    ProgCmd c;
    c.CmdType = type;
    if (t_NoRandomFill) {
        // Counts the four draws this command would have made, so another thread can make up for
        // them exactly.
        if (t_SkippedDraws) *t_SkippedDraws += 4;
        for (int i = 0; i < 4; ++i) c.m_Word[i] = 0;
        return c;
    }
    for (int i = 0; i < 4; ++i) c.m_Word[i] = uint32_t(std::rand());
    return c;
}

ProgCmd GenSegCmd(uint16_t ticks, uint16_t period, int16_t vx0, int16_t vy0, int16_t ve0,
                  int16_t ax, int16_t ay, int16_t ae)
{
    ProgCmd c;
    c.CmdType = SEGCOMMAND;
    c.SetPacked(0, ticks, period);
    // The casts to unsigned keep a negative value inside its own half: -1 is stored as 0xFFFF, and
    // GetLowS or GetHighS turns it back into -1.
    c.SetPacked(1, uint16_t(vx0), uint16_t(vy0));
    c.SetPacked(2, uint16_t(ve0), uint16_t(ax));
    c.SetPacked(3, uint16_t(ay), uint16_t(ae));
    return c;
}

double SegCmdDuration(const ProgCmd& cmd, uint32_t clockHz)
{
    if (clockHz == 0) return 0.0;
    // 500 ticks of period 10000 at 20 MHz last 500 * 10000 / 20000000 = 0.25 s.
    return double(cmd.GetLow(0)) * double(cmd.GetHigh(0)) / double(clockHz);
}

int64_t SegCmdSteps(const ProgCmd& cmd, int axis)
{
    int64_t n = cmd.GetLow(0);
    int64_t v0 = 0, a = 0;
    switch (axis) {
    case 0: v0 = cmd.GetLowS(1); a = cmd.GetHighS(2); break;
    case 1: v0 = cmd.GetHighS(1); a = cmd.GetLowS(3); break;
    default: v0 = cmd.GetLowS(2); a = cmd.GetHighS(3); break;
    }
    // With n = 4, v0 = 512 and a = 128 this is 2048 + 768 = 2816, or 5.5 steps, returned as 5;
    // with both signs reversed the result is -6.
    int64_t sub = v0 * n + a * n * (n - 1) / 2;
    // Arithmetic shift of the 1/512-step total (floor for negative moves).
    return sub >= 0 ? (sub >> 9) : -((-sub + 511) >> 9);
}

ProgCmd GenSysVarCmd(int var, int value)
{
    ProgCmd c = MakeProgCmd(SETVARCOMMAND);
    c.SetInt(0, var);
    c.SetInt(1, value);
    return c;
}

ProgCmd GenSysVarCmd(int var, float value)
{
    ProgCmd c = MakeProgCmd(SETVARCOMMAND);
    c.SetInt(0, var);
    c.SetFloat(1, value);
    return c;
}

void GenJogCmd(double speed, double dx, double dy, double dz, double de, ProgCmd* first, ProgCmd* second)
{
    *first = MakeProgCmd(JOGCOMMAND);
    first->SetFloat(0, float(speed));
    first->SetFloat(1, float(dx));
    first->SetFloat(2, float(speed));
    first->SetFloat(3, float(dy));
    *second = MakeProgCmd(JOGCOMMAND);
    second->SetFloat(0, 10000.0f);
    second->SetFloat(1, float(dz));
    second->SetFloat(2, 10000.0f);
    second->SetFloat(3, float(de));
}

void AddJogCmdToProgList(float speed, float dx, float dy, float dz, float de, CCmdBuffer* buf)
{
    ProgCmd first, second;
    GenJogCmd(speed, dx, dy, dz, de, &first, &second);
    buf->PushCmd(&first);
    buf->PushCmd(&second);
}

void AddRomPrgtoList(CCmdBuffer* buf, int prg, const std::vector<ProgCmd>& customPrg)
{
    if (customPrg.empty()) {
        ProgCmd c = MakeProgCmd(ROMPRGCOMMAND);
        c.SetInt(0, prg);
        buf->PushCmd(&c);
        return;
    }
    for (const ProgCmd& c : customPrg) buf->PushCmd(&c);
}

void AddHeadNCCode(int t1, int t2, int t3, int printTime, CCmdBuffer* buf,
                   const std::vector<ProgCmd>& customStartPrg)
{
    ProgCmd c = GenSysVarCmd(57, t1);
    buf->PushCmd(&c);
    c = GenSysVarCmd(58, t2);
    buf->PushCmd(&c);
    c = MakeProgCmd(DWELLCOMMAND);
    c.SetInt(0, 3000);
    buf->PushCmd(&c);
    c = GenSysVarCmd(59, t3);
    buf->PushCmd(&c);
    c = GenSysVarCmd(10, 0);
    buf->PushCmd(&c);
    // The float literal selects the float overload; a plain 0 would store an integer.
    c = GenSysVarCmd(11, 0.0f);
    buf->PushCmd(&c);
    c = GenSysVarCmd(76, 0);
    buf->PushCmd(&c);
    c = GenSysVarCmd(77, printTime);
    buf->PushCmd(&c);
    AddRomPrgtoList(buf, ROMPRG_START_JOB, customStartPrg);
}

void AddTailNCCode(int closeFlag, CCmdBuffer* buf, const std::vector<ProgCmd>& customEndPrg,
                   const std::vector<ProgCmd>& customClosePrg)
{
    AddJogCmdToProgList(150.0f, 3.0f, 3.0f, 0.0f, -20.0f, buf);
    ProgCmd c = GenSysVarCmd(22, 0);
    buf->PushCmd(&c);
    AddRomPrgtoList(buf, ROMPRG_END_JOB, customEndPrg);
    if (closeFlag) AddRomPrgtoList(buf, ROMPRG_CLOSE_SYSTEM, customClosePrg);
    for (int i = 0; i < 3; ++i) {
        c = MakeProgCmd(ENDCOMMAND);
        buf->PushCmd(&c);
    }
}

int MixRatio2Extruder(int32_t code)
{
    // Negative codes also return here unchanged. Of the mix codes, 100 gives 0, 25600 (100 in the
    // second byte) gives 1 and 12850 (50 and 50) gives 2.
    if (code < 8) return code;
    uint32_t u = uint32_t(code);
    if ((u & 0xFFu) == 100) return 0;
    if (((u >> 8) & 0xFFu) == 100) return 1;
    return 2;
}

int CCmdBuffer::SetBufferSize(int size, int reserve)
{
    if (size != 0) return -1;
    m_Cmds.clear();
    m_nCount = 0;
    if (reserve > 0 && !m_bCountOnly) m_Cmds.reserve(size_t(reserve));
    return 0;
}

void CCmdBuffer::PushCmd(const ProgCmd* cmd)
{
    PushCmds(cmd, 1);
}

void CCmdBuffer::PushCmds(const ProgCmd* cmds, size_t n)
{
    // The count grows even when nothing is stored, so with count only set Size() can exceed
    // Commands().size() and operator[] must not be used. The source must not lie inside this
    // buffer, since the insertion may move its records.
    m_nCount += n;
    if (!m_bCountOnly) m_Cmds.insert(m_Cmds.end(), cmds, cmds + n);
}
