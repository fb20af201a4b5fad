// Compiles one million G1 moves the way the job writer does: chunks of path
// lines parsed and compiled for the print-time estimate, as a dry run and
// with the compact encoding into a file. Prints moves per second.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "toolpath/motion/MotionProgram.h"
#include "toolpath/gcode/PrintJob.h"
#include "benchutil.h"

namespace {

// Sends the same prepared lines down two routes: straight through the parser into CMotionProgam,
// and through the code buffer of a CPrintJob, first without a file and then with compact records.
// The lines are formatted beforehand, so that cost stays out of the timings. Both routes work
// chunk by chunk, with equal axis scales and relative E, and add up the print time over the
// chunks.
constexpr int kMoves = 1000000;
constexpr int kChunk = 1000;  // lines per flushed path

// Infill-like zig-zags alternating with polygon walls of 64 sides.
std::vector<std::string> MakeLines()
{
    std::vector<std::string> lines;
    lines.reserve(kMoves + kMoves / kChunk);
    char buf[96];
    for (int i = 0; i < kMoves; ++i) {
        const int k = i % kChunk;
        const int path = i / kChunk;
        double x, y;
        if (path % 2 == 0) {
            x = 20.0 + (k % 2) * 60.0 + 0.01 * (k % 7);
            // k / 2 is an integer division, so y rises by 0.04 after every second move: k = 3
            // gives x = 80.03 and y = 20.04.
            y = 20.0 + 0.4 * (k / 2) * 0.1;
        } else {
            const double a = 2 * 3.14159265358979 * k / 64.0;
            x = 100.0 + 30.0 * std::cos(a);
            y = 100.0 + 30.0 * std::sin(a);
        }
        std::snprintf(buf, sizeof buf, "G1 X%.3f Y%.3f E%.5f", x, y, 0.0123 + 0.0001 * (k % 5));
        lines.emplace_back(buf);
    }
    return lines;
}

}  // namespace

int main()
{
    const std::vector<std::string> lines = MakeLines();
    std::printf("%d G1 moves in paths of %d lines\n", kMoves, kChunk);

    {
        bench::Stage st("compiler: parse + compile");
        CMotionProgam mp;
        mp.axisScale[0] = mp.axisScale[1] = mp.axisScale[3] = 100.0f;
        for (int a = 0; a < AXIS_COUNT; ++a) mp.m_CurPos[a] = 0.0f;
        // The E values stay between 0.0123 and 0.0127 on each line, so they are amounts per move;
        // read as absolute positions they would hardly advance.
        mp.m_bAbsolute[AXIS_E] = false;
        GMCodeItem item;
        double total = 0;
        size_t cmds = 0;
        for (size_t i = 0; i < lines.size(); i += kChunk) {
            mp.ResetBuf();
            for (size_t k = i; k < i + kChunk && k < lines.size(); ++k)
                if (AnalysisGCode(lines[k].c_str(), &item) > 0) mp.CompileItem(&item);
            // Has to follow the chunk's last item and precede the reads below, so that the time
            // and the command count cover the whole chunk.
            mp.CompileMoveBlock();
            total += mp.m_fTotalTime;
            cmds += mp.m_CmdList.size();
        }
        const double ms = st.Report();
        std::printf("  %.0f moves/s, %zu commands, print time %.1f s\n", kMoves / (ms / 1000.0), cmds, total);
    }

    for (int compact = 0; compact < 2; ++compact) {
        // The null file makes the dry run; /dev/null still takes the records through the write
        // calls but stores nothing.
        FILE* fp = compact ? std::fopen("/dev/null", "wb") : nullptr;
        bench::Stage st(compact ? "job flush: compact records to /dev/null" : "job flush: dry run");
        CPrintJob job;
        job.m_pFile = fp;
        job.m_bCompactG1 = compact != 0;
        job.m_pProgramer->axisScale[0] = job.m_pProgramer->axisScale[1] = job.m_pProgramer->axisScale[3] = 100.0f;
        job.m_pProgramer->m_bAbsolute[AXIS_E] = false;
        double total = 0;
        for (size_t i = 0; i < lines.size(); i += kChunk) {
            for (size_t k = i; k < i + kChunk && k < lines.size(); ++k)
                job.m_strCodeBuffer.AppendLine(lines[k].data(), lines[k].size());
            // The loop does not clear the code buffer itself, so it relies on this call to leave
            // it empty for the next chunk.
            total += job.ConvertPushCodeToCmd(job.m_strCodeBuffer, nullptr);
        }
        const double ms = st.Report();
        std::printf("  %.0f moves/s, %zu commands, print time %.1f s\n", kMoves / (ms / 1000.0),
                    job.m_CmdBuffer.Size(), total);
        if (fp) std::fclose(fp);
    }
    return 0;
}
