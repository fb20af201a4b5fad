// Tool-path tubes for the 3D view: every contour of a layer stack or tool
// path of a print task becomes a bead of flat-shaded triangles whose detail
// falls with the number of points to draw.
//
// Each builder walks its input twice with the same geometry code: a counting
// pass that finds the exact number of triangles (merged points and turns
// included), so the vertex array is reserved once and never copied while it
// grows, and the drawing pass.
#include <algorithm>
#include <cmath>
#include <list>

#include "preview/GLData.h"
#include "toolpath/motion/MachineCmd.h"
#include "toolpath/PrintTask.h"
#include "mesh/cmesh_file.h"
#include "base/orvassert.h"
#include "slice/path.h"

namespace GLData {

int TubeLevel(std::size_t nPoints, bool bAuto)
{
    static const double kLimit3D[4] = {100, 400, 2000, 10000};
    static const double kLimitAuto[4] = {20, 50, 400, 2000};
    const double* limits = bAuto ? kLimitAuto : kLimit3D;
    for (int level = 0; level < 4; ++level)
        if (limits[level] * 10000 > double(nPoints)) return level;
    return -1;
}

namespace {

// Turns sharper than 30 degrees get wedges at the joint, sharper than 80
// degrees two of them.
constexpr double kCos30 = 0.8660254037844387;
constexpr double kCos80 = 0.17364817766693041;

struct V2 {
    double x = 0.0, y = 0.0;
};
inline V2 operator+(V2 a, V2 b) { return {a.x + b.x, a.y + b.y}; }
inline V2 operator-(V2 a, V2 b) { return {a.x - b.x, a.y - b.y}; }
inline V2 operator*(V2 a, double s) { return {a.x * s, a.y * s}; }
inline V2 operator-(V2 a) { return {-a.x, -a.y}; }
inline double Dot(V2 a, V2 b) { return a.x * b.x + a.y * b.y; }
inline double Len(V2 a) { return std::sqrt(a.x * a.x + a.y * a.y); }
// Unit length; a zero vector stays zero.
inline V2 Unit(V2 a)
{
    const double l = Len(a);
    return l > 0 ? V2{a.x / l, a.y / l} : a;
}
// Turned by +90 degrees.
inline V2 Perp(V2 a) { return {-a.y, a.x}; }

// Cross-section of a bead: points 0 and 3 the outer edges, 1 and 2 the top
// edges (s times as far from the centre).
struct Section {
    V2 p[4];
};

Section MakeSection(V2 c, V2 k, double half, double s)
{
    return Section{{c + k * half, c + k * (s * half), c - k * (s * half), c - k * half}};
}

// Triangles of the bead body per segment, of one wedge, per level.
constexpr int kBodyTris[4] = {12, 6, 4, 2};
inline int WedgeTris(int level) { return level == 0 ? 6 : 3; }
inline double SectionScale(int level) { return level <= 1 ? 0.5 : (level == 2 ? 0.0 : 1.0); }

// What one bead needs besides its points.
struct BeadSetup {
    int level = 0;
    double thick = 0.0;       // t': bead height
    bool contour = false;     // layer-stack contour (else a task path)
    // Task paths.
    double sliceThick = 0.0;
    bool bFirst = false;      // first path of a layer: long cap, reversed winding
    double* mix = nullptr;    // remaining extrusion in the mixing colour
    // Contours.
    double halfWidth = 0.0;
    double height = 0.0;      // top of the bead
    // Vertex values.
    float value = 0.0f;
    float layer = 0.0f;
};

struct Vtx {
    V2 p;
    double z;
};

// Appends triangles; the vertex normal follows the height: up above zc,
// down below, the current side normal at zc.
//
// The array is grown a block at a time (within its reserve when there is
// one) and vertices are written in place; Flush() trims it to the vertices
// written and must be called before its size is read and after the last
// triangle. Building each vertex in a temporary and pushing it would read
// back stores that have not yet left the store buffer (a stall on every
// vertex), and the size check and update of push_back cost as much again.
class TubeWriter {
public:
    explicit TubeWriter(GLMeshData& out) : m_out(&out) {}
    // Writes into [begin, end) instead (memory of the planned size); what
    // would not fit is counted in Dropped() and not written.
    TubeWriter(GLMeshVertex* begin, GLMeshVertex* end) : m_base(begin), m_at(begin), m_end(end) {}
    // Trims an unfinished block (shrinking does not allocate).
    ~TubeWriter() { Flush(); }
    TubeWriter(const TubeWriter&) = delete;
    TubeWriter& operator=(const TubeWriter&) = delete;

    void Setup(double zc, float value, float layer)
    {
        m_zc = zc;
        for (float* t : m_tail) {
            t[3] = value;
            t[4] = layer;
        }
    }
    void Side(V2 n)
    {
        m_side = n;
        m_tail[2][0] = float(n.x);
        m_tail[2][1] = float(n.y);
    }
    void Flip() { Side(-m_side); }
    void Tri(const Vtx& a, const Vtx& b, const Vtx& c)
    {
        if (m_end - m_at < 3) {
            if (!m_out) {
                m_dropped += 3;
                return;
            }
            Grow();
        }
        Put(m_at[0], a);
        Put(m_at[1], b);
        Put(m_at[2], c);
        m_at += 3;
    }
    void Flush()
    {
        if (!m_out) return;
        if (m_at) m_out->resize(size_t(m_at - m_out->data()));
        m_at = m_end = nullptr;
    }
    // Vertices written so far.
    size_t Written()
    {
        if (!m_out) return size_t(m_at - m_base);
        Flush();
        return m_out->size();
    }
    // Vertices that did not fit into fixed memory.
    size_t Dropped() const { return m_dropped; }

private:
    // Vertices a block: 16 KB, in the first-level cache while written.
    static constexpr size_t kBlock = 512;

    void Grow()
    {
        const size_t used = m_at ? size_t(m_at - m_out->data()) : m_out->size();
        const size_t room = m_out->capacity() - used;
        m_out->resize(used + (room >= 3 ? std::min(room, kBlock) : kBlock));
        m_at = m_out->data() + used;
        m_end = m_out->data() + m_out->size();
    }

    // Assigned as one record rather than field by field.
    void Put(GLMeshVertex& g, const Vtx& v) const
    {
        const int k = v.z > m_zc ? 0 : (v.z < m_zc ? 1 : 2);
        const float* t = m_tail[k];
        g = GLMeshVertex{float(v.p.x), float(v.p.y), float(v.z), t[0], t[1], t[2], {t[3], t[4]}};
    }

    GLMeshData* m_out = nullptr;
    GLMeshVertex* m_base = nullptr;
    size_t m_dropped = 0;
    double m_zc = 0.0;
    V2 m_side;
    // Normal and index values of a vertex above, below and at zc.
    float m_tail[3][5] = {{0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, -1.0f}, {}};
    GLMeshVertex* m_at = nullptr;
    GLMeshVertex* m_end = nullptr;
};

// Points of a task path moved by the nozzle offset.
struct PathSource {
    const std::vector<CScanVector>& v;
    double ox, oy, oz, dz;
    size_t size() const { return v.size(); }
    V2 xy(size_t j) const { return {double(v[j].x) + ox, double(v[j].y) + oy}; }
    double z(size_t j) const { return double(v[j].z) + oz + dz; }
    double extrude(size_t j) const { return double(v[j].extrude); }
};

// Points of a contour in millimetres.
struct ContourSource {
    const Contour& c;
    size_t size() const { return c.size(); }
    V2 xy(size_t j) const { return {double(c[j].x) * 0.001, double(c[j].y) * 0.001}; }
    double z(size_t) const { return 0.0; }
    double extrude(size_t) const { return 0.0; }
};

// What a bead is made of, whatever the level: caps, body segments and wedge
// units (a wedge of a sharp turn, two of a sharper one).
struct BeadCount {
    size_t caps = 0, segments = 0, wedges = 0;
    size_t Triangles(int level) const { return 6 * caps + kBodyTris[level] * segments + WedgeTris(level) * wedges; }
    BeadCount& operator+=(const BeadCount& o)
    {
        caps += o.caps;
        segments += o.segments;
        wedges += o.wedges;
        return *this;
    }
};

// One bead. Counts its parts (out null) or draws them.
template <class Src>
BeadCount Bead(const Src& src, const BeadSetup& b, TubeWriter* out)
{
    BeadCount count;
    const size_t n = src.size();
    if (n < 2) return count;
    const int level = b.level;
    const double s = SectionScale(level);
    const double t = b.thick;
    V2 prev = src.xy(0);
    double cosIn = 1.0;
    V2 dPrev;
    bool started = false;  // a segment has been drawn
    // The look-ahead of a drawn segment is the next segment when no point is
    // merged in between: its end point, vector, length and direction, and
    // the mitre direction at their joint.
    bool ahead = false;
    V2 nextP, nextD, nextDir, mitre;
    double nextL = 0.0;
    for (size_t j = 1; j < n; ++j) {
        const bool follows = ahead;
        ahead = false;
        const V2 P = follows ? nextP : src.xy(j);
        float value = b.value;
        if (out && b.mix && *b.mix > 0) {
            value = float(COLOR_MIXING);
            *b.mix -= src.extrude(j);
        }
        const V2 D = follows ? nextD : P - prev;
        const double L = follows ? nextL : Len(D);
        // Task paths merge points closer than 0.01 mm; contours draw every
        // segment (a zero-length one keeps its zero direction).
        if (!b.contour && L < 0.01) continue;
        const V2 d = follows ? nextDir : (L > 0 ? V2{D.x / L, D.y / L} : D);
        if (!started) dPrev = d;
        const V2 N = j + 1 < n ? src.xy(j + 1) : P * 2.0 - prev;
        const V2 DN = N - P;
        const double LN = Len(DN);
        const V2 e = LN > 0 ? V2{DN.x / LN, DN.y / LN} : DN;
        const double cosNext = Dot(d, e);
        const bool joint = cosNext <= kCos30;
        const bool split = cosNext < kCos80;
        const bool cap = !started && !b.contour;

        if (!out) {
            count.caps += cap ? 1 : 0;
            ++count.segments;
            if (joint) count.wedges += split ? 2 : 1;
        } else {
            double zb;
            if (b.contour) {
                zb = b.height - t;
            } else {
                zb = src.z(j) - t + b.sliceThick / 2;
            }
            const double zc = level == 0 ? zb + t / 2 : zb;
            const double zt = zb + t;
            const double w = b.contour ? b.halfWidth : 0.5 * src.extrude(j) * (0.1 / t) / L;
            out->Setup(zc, value, b.layer);

            // Start section at prev, mitred with the incoming segment.
            V2 g = d;
            double a = w;
            if (cosIn > kCos30) {
                g = follows ? mitre : Unit(dPrev + d);
                a = w / cosIn;
            }
            if (b.contour && !started) a *= 0.5;
            const Section A = MakeSection(prev, Perp(g), a, s);
            // End section at P, mitred with the outgoing segment.
            V2 q = d;
            double bw = w;
            if (cosNext > kCos30) {
                q = Unit(d + e);
                mitre = q;
                bw = w / cosNext;
            }
            const V2 Q = Perp(q);
            const Section B = MakeSection(P, Q, bw, s);

            auto at = [](V2 p, double z) { return Vtx{p, z}; };
            const Vtx A0 = at(A.p[0], zc), A1 = at(A.p[1], zt), A2 = at(A.p[2], zt), A3 = at(A.p[3], zc);
            const Vtx B0 = at(B.p[0], zc), B1 = at(B.p[1], zt), B2 = at(B.p[2], zt), B3 = at(B.p[3], zc);
            const Vtx A1l = at(A.p[1], zb), A2l = at(A.p[2], zb);

            if (cap) {
                const Vtx C = at(prev - d * (w * (b.bFirst ? 2.0 : 1.0)), zc);
                out->Side(-d);
                const Vtx* capTris[6][3] = {{&C, &A1, &A0},  {&C, &A2, &A1},   {&C, &A3, &A2},
                                            {&C, &A0, &A1l}, {&C, &A1l, &A2l}, {&C, &A2l, &A3}};
                for (const auto& tri : capTris) {
                    if (b.bFirst)
                        out->Tri(*tri[0], *tri[2], *tri[1]);
                    else
                        out->Tri(*tri[0], *tri[1], *tri[2]);
                }
            }

            out->Side(Q);
            if (level <= 1) {
                out->Tri(A0, A1, B0);
                out->Tri(A1, B1, B0);
                out->Tri(A1, A2, B1);
                out->Tri(A2, B2, B1);
                out->Flip();
                out->Tri(A2, A3, B2);
                out->Tri(A3, B3, B2);
                if (level == 0) {
                    const Vtx B1l = at(B.p[1], zb), B2l = at(B.p[2], zb);
                    out->Side(Q);
                    out->Tri(A1l, A0, B0);
                    out->Tri(B1l, A1l, B0);
                    out->Tri(A2l, A1l, B1l);
                    out->Tri(B2l, A2l, B1l);
                    out->Flip();
                    out->Tri(A3, A2l, B2l);
                    out->Tri(B3, A3, B2l);
                }
            } else if (level == 2) {
                out->Tri(A0, A1, B0);
                out->Tri(A1, B1, B0);
                out->Flip();
                out->Tri(A2, A3, B2);
                out->Tri(A3, B3, B2);
            } else {
                out->Tri(at(A.p[1], zc), A2, B1);
                out->Flip();
                out->Tri(A2, at(B.p[2], zc), B1);
            }

            if (joint) {
                // Close the gap on the outer side of the turn.
                const bool plusSide = d.x * e.y - d.y * e.x < 0;
                const Section Dsec = MakeSection(P, Perp(e), w, s);
                auto wedge = [&](const Section& S, const Section& T) {
                    Vtx X, Y, W, Z;
                    if (plusSide) {
                        X = at(T.p[1], zt), Y = at(T.p[0], zc), W = at(S.p[1], zt), Z = at(S.p[0], zc);
                    } else {
                        X = at(S.p[2], zt), Y = at(S.p[3], zc), W = at(T.p[2], zt), Z = at(T.p[3], zc);
                    }
                    out->Side(plusSide ? Q : -Q);
                    out->Tri(at(P, zt), X, W);
                    out->Tri(X, Y, W);
                    out->Tri(Y, Z, W);
                    if (level == 0) {
                        const Vtx Xl = at(X.p, zb), Wl = at(W.p, zb);
                        out->Tri(Xl, at(P, zb), Wl);
                        out->Tri(Y, Xl, Wl);
                        out->Tri(Z, Y, Wl);
                    }
                };
                if (split) {
                    V2 m = Unit(d + e);
                    // A full reversal has no bisector: the middle section
                    // then stands across the tip.
                    if (Len(m) == 0) m = Perp(d);
                    const Section M = MakeSection(P, Perp(m), w, s);
                    wedge(B, M);
                    wedge(M, Dsec);
                } else {
                    wedge(B, Dsec);
                }
            }
        }
        prev = P;
        cosIn = cosNext;
        dPrev = d;
        started = true;
        if (j + 1 < n) {
            ahead = true;
            nextP = N;
            nextD = DN;
            nextL = LN;
            nextDir = e;
        }
    }
    return count;
}

// Reserves room for tris more triangles. A tube array of some hundred
// megabytes is written once from start to end; with huge pages touching it
// costs one page fault per 2 MB instead of one per 4 KB, which dominates the
// build on some virtual machines.
void ReserveTriangles(GLMeshData& out, size_t tris)
{
    out.reserve(out.size() + 3 * tris);
    AdviseHugePages(out.data() + out.size(), (out.capacity() - out.size()) * sizeof(GLMeshVertex));
}

class LayerTubes {
public:
    LayerTubes(const CLayers& layers, int level) : m_layers(layers), m_level(level) {}

    // Points of every contour.
    static size_t PointCount(const CLayers& layers)
    {
        size_t n = 0;
        for (const CLayer& l : layers)
            for (const Contour& c : l.m_Contours) n += c.size();
        return n;
    }

    // Parts of the whole stack (writer null) or draws them. heads, when
    // given, gets the first vertex of each layer and the count.
    BeadCount Run(TubeWriter* writer, std::vector<int>* heads)
    {
        BeadCount count;
        // The count pass knows each head from the parts counted so far.
        auto head = [&] {
            return HeadIndex(writer ? std::uint64_t(writer->Written())
                                    : 3 * std::uint64_t(count.Triangles(m_level)));
        };
        if (heads) heads->clear();
        size_t m = 0;
        for (size_t k = 0; k < m_layers.size(); ++k) {
            const CLayer& layer = m_layers[k];
            if (heads) heads->push_back(head());
            BeadSetup b;
            b.level = m_level;
            b.contour = true;
            b.thick = 0.99 * layer.m_dThick;
            b.height = layer.m_dHeight;
            b.layer = float(k);
            for (const Contour& c : layer.m_Contours) {
                const int f = c.m_nContourFlag;
                b.halfWidth = c.m_dPathWidth > 0 ? c.m_dPathWidth * 0.5 : 0.1;
                b.value = TubeColorValue(m++, GetColorIdxByFlag(f, ContourFlagExtruder(f)));
                count += Bead(ContourSource{c}, b, writer);
            }
        }
        if (heads) heads->push_back(head());
        if (writer) writer->Flush();
        return count;
    }

private:
    const CLayers& m_layers;
    int m_level;
};

}  // namespace

void Contour2Triangles(const Contour& c, GLMeshData& out, double halfWidth, double thick, double height,
                       int colour, int layer, int level)
{
    ORV_ASSERT(level >= 0 && level <= 3);
    BeadSetup b;
    b.level = level;
    b.contour = true;
    b.thick = thick;
    b.height = height;
    b.halfWidth = halfWidth;
    b.value = float(colour);
    b.layer = float(layer);
    TubeWriter writer(out);
    Bead(ContourSource{c}, b, &writer);
    writer.Flush();
}

void ScanPath2Triangles(const CScanPath& path, GLMeshData& out, double dz, double sliceThick, double thick,
                        const double* offset, int colour, int layer, int level, bool bFirst, double* remainingMix)
{
    ORV_ASSERT(level >= 0 && level <= 3);
    BeadSetup b;
    b.level = level;
    b.thick = thick;
    b.sliceThick = sliceThick;
    b.bFirst = bFirst;
    b.mix = remainingMix;
    b.value = float(colour);
    b.layer = float(layer);
    TubeWriter writer(out);
    Bead(PathSource{path.m_vecList, offset[0], offset[1], offset[2], dz}, b, &writer);
    writer.Flush();
}

bool GenLayer2MeshGLData(const CLayers& layers, GLMeshData& out, bool bAuto)
{
    const int level = TubeLevel(LayerTubes::PointCount(layers), bAuto);
    if (level < 0) return false;
    LayerTubes tubes(layers, level);
    ReserveTriangles(out, tubes.Run(nullptr, nullptr).Triangles(level));
    TubeWriter writer(out);
    tubes.Run(&writer, &out.HeadIdx);
    return true;
}

bool PlanLayer2MeshGLData(const CLayers& layers, TubePlan& plan, bool bAuto)
{
    plan = TubePlan();
    const int level = TubeLevel(LayerTubes::PointCount(layers), bAuto);
    if (level < 0) return false;
    plan.level = level;
    plan.nVertices = 3 * std::uint64_t(LayerTubes(layers, level).Run(nullptr, &plan.HeadIdx).Triangles(level));
    return true;
}

size_t FillLayer2MeshGLData(const CLayers& layers, const TubePlan& plan, GLMeshVertex* out)
{
    if (plan.level < 0 || !out) return 0;
    TubeWriter writer(out, out + plan.nVertices);
    LayerTubes(layers, plan.level).Run(&writer, nullptr);
    return writer.Dropped() ? 0 : writer.Written();
}

namespace {

const double kNoOffset[3] = {0.0, 0.0, 0.0};

class TaskTubes {
public:
    TaskTubes(const CPrintTask& task, int nMask, int colorMode, double from, double to)
        : m_task(task), m_nMask(nMask), m_colorMode(colorMode), m_from(from), m_to(to)
    {
    }

    // Points of the main model's paths that pass the mask.
    size_t PointCount() const
    {
        size_t n = 0;
        for (CScanLayer* L : m_task.m_ScanModel.m_LayerList) {
            const std::list<CScanPath*>* paths = L->GetPathList();
            if (paths) {
                for (const CScanPath* p : *paths)
                    if (!(p->m_nFlag & uint32_t(m_nMask))) n += p->m_vecList.size();
            }
            L->ReleaseTempPath();
        }
        return n;
    }

    // Parts of the whole task (writer null) or draws them. heads, when
    // given, gets the first vertex of each layer index and the count.
    BeadCount Run(TubeWriter* writer, int level, std::vector<int>* heads)
    {
        m_writer = writer;
        // The count pass knows each head from the parts counted so far.
        auto head = [&] {
            return HeadIndex(writer ? std::uint64_t(writer->Written())
                                    : 3 * std::uint64_t(m_count.Triangles(level)));
        };
        if (heads) heads->clear();
        m_level = level;
        m_count = BeadCount();
        m_m = 0;
        m_mix = -1.0;
        const std::vector<double> H = GetTaskLH4Display(m_task);
        const int maxSwitch = m_task.UpdateMaxSwitchLayer();
        const auto& aux = m_task.m_AuxiModel.m_LayerList;
        auto auxIt = aux.begin();
        int prevExtruder = 0;
        bool firstLayer = true;
        int prevIndex = 0;
        for (CScanLayer* L : m_task.m_ScanModel.m_LayerList) {
            const int i = L->LayerIndex();
            if (heads && (firstLayer || i != prevIndex)) heads->push_back(head());
            firstLayer = false;
            prevIndex = i;
            // A negative index (a damaged file) has no display height.
            const double dz = (i >= 0 && size_t(i) < H.size()) ? H[size_t(i)] - double(L->m_dHeight) : 0.0;
            const double thick = 0.99 * double(L->m_dThick);
            if (i <= maxSwitch) {
                for (; auxIt != aux.end() && (*auxIt)->LayerIndex() <= i; ++auxIt) {
                    if (m_colorMode == COLORMODE_EXTRUDER) m_mix = s_dMixLength;
                    // Every purge-tower path starts with a long cap.
                    DrawLayer(**auxIt, dz, thick, i, true);
                }
            }
            if (aux.empty() && m_colorMode == COLORMODE_EXTRUDER && L->m_nExtruder != prevExtruder)
                m_mix = s_dMixLength;
            DrawLayer(*L, dz, thick, i, false);
            prevExtruder = L->m_nExtruder;
        }
        if (heads) heads->push_back(head());
        if (writer) writer->Flush();
        m_writer = nullptr;
        return m_count;
    }

private:
    void DrawLayer(CScanLayer& L, double dz, double thick, int i, bool purge)
    {
        const std::list<CScanPath*>* paths = L.GetPathList();
        if (paths) {
            bool first = true;
            for (const CScanPath* p : *paths) {
                if (p->m_vecList.size() < 2 || (p->m_nFlag & uint32_t(m_nMask))) continue;
                DrawPath(*p, dz, thick, i, purge || first);
                first = false;
            }
        }
        L.ReleaseTempPath();
    }

    void DrawPath(const CScanPath& P, double dz, double thick, int i, bool bFirst)
    {
        const int e = MixRatio2Extruder(P.m_nExtruder);
        const auto& offsets = m_task.m_TaskInfo.NozzleOffset;
        // An extruder without an offset record (a damaged file) prints
        // unmoved.
        double o[3] = {kNoOffset[0], kNoOffset[1], kNoOffset[2]};
        if (e >= 0 && size_t(e) < offsets.size()) {
            const CScanVector& v = offsets[size_t(e)];
            o[0] = v.x, o[1] = v.y, o[2] = v.z;
        }
        BeadSetup b;
        b.level = m_level;
        b.thick = thick;
        b.sliceThick = double(m_task.m_TaskInfo.dLayerThick);
        b.bFirst = bFirst;
        b.mix = &m_mix;
        b.layer = float(i);
        if (m_writer) b.value = TubeColorValue(m_m, GetScanPathColorIdx(P, m_colorMode, m_from, m_to));
        ++m_m;
        m_count += Bead(PathSource{P.m_vecList, o[0], o[1], o[2], dz}, b, m_writer);
    }

    const CPrintTask& m_task;
    int m_nMask;
    int m_colorMode;
    double m_from, m_to;
    TubeWriter* m_writer = nullptr;
    int m_level = 0;
    BeadCount m_count;
    size_t m_m = 0;
    double m_mix = -1.0;
};

}  // namespace

bool GenTaskMeshGLData(const CPrintTask& task, GLMeshData& out, int nMask, bool bAuto, int colorMode,
                       double from, double to)
{
    TaskTubes tubes(task, nMask, colorMode, from, to);
    const int level = TubeLevel(tubes.PointCount(), bAuto);
    if (level < 0) return false;
    ReserveTriangles(out, tubes.Run(nullptr, level, nullptr).Triangles(level));
    TubeWriter writer(out);
    tubes.Run(&writer, level, &out.HeadIdx);
    return true;
}

bool PlanTaskMeshGLData(const CPrintTask& task, TubePlan& plan, int nMask, bool bAuto)
{
    plan = TubePlan();
    TaskTubes tubes(task, nMask, COLORMODE_CLASS, 0.0, 1.0);
    const int level = TubeLevel(tubes.PointCount(), bAuto);
    if (level < 0) return false;
    plan.level = level;
    plan.nVertices = 3 * std::uint64_t(tubes.Run(nullptr, level, &plan.HeadIdx).Triangles(level));
    return true;
}

size_t FillTaskMeshGLData(const CPrintTask& task, const TubePlan& plan, GLMeshVertex* out, int nMask,
                          int colorMode, double from, double to)
{
    if (plan.level < 0 || !out) return 0;
    TaskTubes tubes(task, nMask, colorMode, from, to);
    TubeWriter writer(out, out + plan.nVertices);
    tubes.Run(&writer, plan.level, nullptr);
    return writer.Dropped() ? 0 : writer.Written();
}

}  // namespace GLData
