// A job writing into a temporary file, and tasks for the G-code tests.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "../job/job_fixture.h"
#include "toolpath/gcode/GCode.h"

namespace gtest_gcode {

// A job bound to a printer and a task, writing into an anonymous file.
struct JobRun {
    CPrintJob job;
    tag_QMPrint printer = jobtest::Printer();
    CPrintTask task;
    FILE* fp = nullptr;

    explicit JobRun(int style, bool withFile = true)
    {
        jobtest::FillTask(task, 2);
        job.m_nGCodeStyle = style;
        job.AddTaskandUpdateJobinfo(&task);
        job.m_pPrinterInfo = &printer;
        job.InitProgramer();
        job.m_fEScale = style == 0 ? 1.0f : 0.0416f;
        if (withFile) {
            fp = std::tmpfile();
            job.m_pFile = fp;
        }
    }
    ~JobRun()
    {
        if (fp) std::fclose(fp);
    }

    // Everything written so far; the next call returns only what follows.
    std::string Take()
    {
        std::fflush(fp);
        const long end = std::ftell(fp);
        std::string s(size_t(end - m_Read), '\0');
        std::fseek(fp, m_Read, SEEK_SET);
        if (!s.empty() && std::fread(&s[0], 1, s.size(), fp) != s.size()) s.clear();
        std::fseek(fp, end, SEEK_SET);
        m_Read = end;
        return s;
    }

    void Script(std::vector<std::string> lines) { job.AddScript(lines); }

private:
    long m_Read = 0;
};

inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l)) out.push_back(l);
    return out;
}

inline int CountPrefix(const std::string& text, const std::string& prefix)
{
    int n = 0;
    for (const std::string& l : Lines(text)) n += l.compare(0, prefix.size(), prefix) == 0;
    return n;
}

inline bool HasLine(const std::string& text, const std::string& line)
{
    for (const std::string& l : Lines(text))
        if (l == line) return true;
    return false;
}

// A path from (x, y) (travel height z + hop) along the given XY points at
// height z, each move extruding e per millimetre.
inline CScanPath* PathAlong(float x, float y, float z, std::vector<std::pair<float, float>> pts, float ePerMm = 0.1f,
                            uint32_t flag = SCANPATH_OUTER_PROFILE, float hop = 0.0f)
{
    CScanPath* p = new CScanPath;
    p->m_nType = 100;
    p->m_nFlag = flag;
    p->m_dHeight = z;
    p->m_dSpeed = 50.0f;
    p->m_dAcc = 2000.0f;
    p->m_dAcc2 = 2000.0f;
    p->m_nMaterial = 0;
    p->m_nExtruder = 0;
    p->m_nTemp = 215;
    p->m_vecList.emplace_back(x, y, z + hop, -0.8f);
    p->m_vecList.emplace_back(x, y, z, 0.0f);
    float lx = x, ly = y;
    for (auto& q : pts) {
        const float d = std::hypot(q.first - lx, q.second - ly);
        p->m_vecList.emplace_back(q.first, q.second, z, d * ePerMm);
        lx = q.first;
        ly = q.second;
    }
    return p;
}

}  // namespace gtest_gcode
