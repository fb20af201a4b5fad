// The moves of a text G-code file, taken line by line: G0/G1 moves with the
// extrusion each makes (M82 absolute or M83 relative E; "G92" sets the
// position of E).
#pragma once

#include <cmath>
#include <cstdlib>
#include <string>

namespace gcodemoves {

struct Move {
    double x0 = 0, y0 = 0, z0 = 0;  // where the move starts (mm)
    double x = 0, y = 0, z = 0;     // where it ends
    double de = 0;                  // filament it extrudes (mm)
    bool Moved() const { return x != x0 || y != y0; }
};

class Reader {
public:
    // Takes one line of the file, its comment (from ';') cut off first: true
    // when it is a G0/G1 move, then described by m.
    bool Take(std::string line, Move& m)
    {
        const size_t semi = line.find(';');
        if (semi != std::string::npos) line.resize(semi);
        if (line.compare(0, 3, "M82") == 0) m_AbsE = true;
        if (line.compare(0, 3, "M83") == 0) m_AbsE = false;
        const bool g92 = line.compare(0, 4, "G92 ") == 0;
        const bool move = line.compare(0, 3, "G0 ") == 0 || line.compare(0, 3, "G1 ") == 0;
        if (!g92 && !move) return false;
        double nx = m_X, ny = m_Y, nz = m_Z, ne = NAN;
        for (size_t i = 2; i < line.size(); ++i) {
            if (line[i - 1] != ' ') continue;
            const char c = line[i];
            if (c != 'X' && c != 'Y' && c != 'Z' && c != 'E') continue;
            const double v = std::strtod(line.c_str() + i + 1, nullptr);
            if (c == 'X') nx = v;
            if (c == 'Y') ny = v;
            if (c == 'Z') nz = v;
            if (c == 'E') ne = v;
        }
        if (g92) {
            if (!std::isnan(ne)) m_E = ne;
            return false;
        }
        double de = 0;
        if (!std::isnan(ne)) {
            de = m_AbsE ? ne - m_E : ne;
            if (m_AbsE) m_E = ne;
        }
        m = Move{m_X, m_Y, m_Z, nx, ny, nz, de};
        m_X = nx;
        m_Y = ny;
        m_Z = nz;
        return true;
    }

private:
    bool m_AbsE = true;
    double m_X = 0, m_Y = 0, m_Z = 0, m_E = 0;
};

}  // namespace gcodemoves
