// The engine's own polygon offsetter: the same offset rules as the polygon
// library's ClipperOffset (orientation fix, miter/square/round joins, closed
// and open end types), but Execute_O hands out the raw offset polygons as
// they are, without the final union that ClipperOffset::Execute performs.
#pragma once

#include <clipper.hpp>

#include <vector>

class CRawOffsetter {
public:
    explicit CRawOffsetter(double miterLimit = 2.0, double arcTolerance = 0.25);

    void AddPath(const ClipperLib::Path& path, ClipperLib::JoinType joinType,
                 ClipperLib::EndType endType);
    void AddPaths(const ClipperLib::Paths& paths, ClipperLib::JoinType joinType,
                  ClipperLib::EndType endType);
    // Clears solution, fixes the orientation of the closed input paths and
    // stores one raw offset polygon per input path (two for closed lines).
    void Execute_O(ClipperLib::Paths& solution, double delta);
    void Clear();

    double MiterLimit;
    double ArcTolerance;

private:
    struct Node {
        ClipperLib::Path contour;
        ClipperLib::JoinType join;
        ClipperLib::EndType end;
    };
    struct Normal {
        double x, y;
    };

    void FixOrientations();
    void OffsetPoint(int j, int& k, ClipperLib::JoinType join);
    void DoSquare(int j, int k);
    void DoMiter(int j, int k, double r);
    void DoRound(int j, int k);
    void Push(double x, double y);

    std::vector<Node> m_nodes;
    // Lowest closed-polygon vertex as {node index, point index}; node -1 = none.
    int m_lowestNode = -1;
    int m_lowestPt = 0;

    // State of one offset run.
    const ClipperLib::Path* m_src = nullptr;
    ClipperLib::Path m_dest;
    std::vector<Normal> m_normals;
    double m_delta = 0, m_sinA = 0, m_sin = 0, m_cos = 0;
    double m_miterLim = 0, m_stepsPerRad = 0;
};
