// Shared parts of the drivers that time the 3D view in a real window
// (view_frame, pick_thumb): frame-time figures and opening the window.
#pragma once

#include <QByteArray>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <vector>

#include "glwindow.h"

namespace viewbench {

using Clock = std::chrono::steady_clock;

inline double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

struct Figures {
    double median = 0, p95 = 0;
};

inline Figures Percentiles(std::vector<double> v)
{
    Figures f;
    if (v.empty()) return f;
    std::sort(v.begin(), v.end());
    f.median = v[v.size() / 2];
    f.p95 = v[std::min(v.size() - 1, size_t(double(v.size()) * 0.95))];
    return f;
}

// Opens the program's window with the renderer timing its frames. False
// when the driver should end, with `exitCode` set: 0 without a display (it
// is run by hand under xvfb-run), 1 when the window did not start.
inline bool OpenView(glh::Harness& h, int& exitCode)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::printf("no display: run under xvfb-run\n");
        exitCode = 0;
        return false;
    }
    if (!h.Start()) {
        std::fprintf(stderr, "the window did not start\n");
        exitCode = 1;
        return false;
    }
    CDataRender* r = h.Render();
    std::lock_guard<std::recursive_mutex> lock(r->StateMutex());
    r->m_bTimeFrames = true;
    return true;
}

}  // namespace viewbench
