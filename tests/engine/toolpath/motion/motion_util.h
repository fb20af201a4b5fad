// Helpers of the compiler tests: compiling lines in a compiler and reading
// the commands back.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "toolpath/motion/MotionProgram.h"

namespace motiontest {

// Parses and queues every line, then compiles (from pos when given).
inline void CompileLines(CMotionProgam& mp, const std::vector<std::string>& lines, const float* pos = nullptr)
{
    GMCodeItem item;
    for (const std::string& l : lines)
        if (AnalysisGCode(l.c_str(), &item) > 0) mp.m_ItemList.push_back(item);
    mp.CompileProgram(pos);
}

inline const float* Origin()
{
    static const float zero[AXIS_COUNT] = {0, 0, 0, 0, 0, 0, 0, 0};
    return zero;
}

inline MoveBlock MakeMove(float x0, float y0, float e0, float x1, float y1, float e1, float speed = 100.0f,
                          float acc = 2000.0f)
{
    MoveBlock m;
    for (int a = 0; a < AXIS_COUNT; ++a) m.start[a] = m.end[a] = 0.0f;
    m.start[AXIS_X] = x0;
    m.start[AXIS_Y] = y0;
    m.start[AXIS_E] = e0;
    m.end[AXIS_X] = x1;
    m.end[AXIS_Y] = y1;
    m.end[AXIS_E] = e1;
    m.nominalSpeed = m.entrySpeed = m.exitSpeed = speed;
    m.acc = m.dec = acc;
    m.seq = 0;
    return m;
}

inline std::vector<ProgCmd> Segments(const CMotionProgam& mp)
{
    std::vector<ProgCmd> out;
    for (const ProgCmd& c : mp.m_CmdList)
        if (c.CmdType == SEGCOMMAND) out.push_back(c);
    return out;
}

}  // namespace motiontest
