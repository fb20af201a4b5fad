// Layer heights: uniform or adaptive model layers, custom Z sections,
// support and raft layers below the model, and one settings tree per layer
// height.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <limits>

#include "base/clocale_guard.h"
#include "pipeline/dpu.h"
#include "base/orvassert.h"
#include "settings/setting_keys.h"
#include "settings/paramcheck.h"

namespace {

constexpr double LAYER_HEIGHT_ERR = 0.001;
constexpr double MIN_LAYER_THICK = 0.001;
// How far a summed layer height may miss the model's top face by rounding
// and still lie on it (mm): far below any thickness, far above the drift of
// adding up thousands of layers.
constexpr double TOP_FACE_ERR = 1e-7;

bool IsSeparator(char ch)
{
    return ch == ',' || ch == ']' || ch == ';' || ch == ' ' || ch == '\t' || ch == '\n' ||
           ch == '\r' || ch == '\f' || ch == '\v';
}

// A whole token as a finite decimal number, independent of the locale.
bool ParseNumber(const std::string& s, size_t b, size_t e, double& v)
{
    const char* first = s.data() + b;
    const char* last = s.data() + e;
    auto r = std::from_chars(first, last, v, std::chars_format::general);
    return r.ec == std::errc() && r.ptr == last && std::isfinite(v);
}

// Splits at the separators of "Custom Thick" and "Str2IDs" (runs count as
// one, empty pieces are dropped); calls fn(begin, end) per piece until it
// returns false.
template <class IsSep, class Fn>
bool ForEachPiece(const std::string& s, size_t b, size_t e, IsSep isSep, Fn fn)
{
    size_t i = b;
    while (i < e) {
        while (i < e && isSep(s[i])) ++i;
        if (i >= e) break;
        size_t j = i;
        while (j < e && !isSep(s[j])) ++j;
        if (!fn(i, j)) return false;
        i = j;
    }
    return true;
}

bool IsValidThick(double t)
{
    return t > MIN_LAYER_THICK;
}

// The heights of the mesh's flat faces that look up (ascending, each once),
// and its top.
std::vector<double> UpFacingFlatHeights(const CMesh& mesh, double zmax)
{
    std::vector<double> tops{zmax};
    const auto& v = mesh.Vertexes();
    for (const CFacet& f : mesh.Facets()) {
        const _Point3<double>& a = v[f.m_VertexIdx[0]];
        const _Point3<double>& b = v[f.m_VertexIdx[1]];
        const _Point3<double>& c = v[f.m_VertexIdx[2]];
        if (a.z != b.z || a.z != c.z) continue;
        const double nz = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
        if (nz > 0) tops.push_back(a.z);
    }
    std::sort(tops.begin(), tops.end());
    tops.erase(std::unique(tops.begin(), tops.end()), tops.end());
    return tops;
}

}  // namespace

std::vector<ThickSection> AnalyzeCustomLayerThick(const std::string& text)
{
    std::vector<ThickSection> out;
    size_t i = 0;
    while (i <= text.size()) {
        size_t j = text.find('[', i);
        if (j == std::string::npos) j = text.size();
        if (j > i) {
            double v[3];
            int n = 0;
            bool ok = ForEachPiece(text, i, j, IsSeparator, [&](size_t b, size_t e) {
                if (n >= 3) return false;
                return ParseNumber(text, b, e, v[n++]);
            });
            if (!ok || n != 3 || !IsValidThick(v[2])) return {};
            out.push_back({v[0], v[1], v[2]});
        }
        i = j + 1;
    }
    return out;
}

double GetCustomThick(double z, const std::vector<ThickSection>& sections, double def)
{
    for (const ThickSection& s : sections)
        if (s.dFrom <= z && z <= s.dTo) return s.dThick;
    return def;
}

std::set<int> Str2IDs(const std::string& text)
{
    std::set<int> ids;
    auto isSep = [](char ch) {
        return ch == ',' || ch == ']' || ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' ||
               ch == '\f' || ch == '\v';
    };
    ForEachPiece(text, 0, text.size(), isSep, [&](size_t b, size_t e) {
        int v = 0;
        auto r = std::from_chars(text.data() + b, text.data() + e, v);
        if (r.ec == std::errc() && r.ptr == text.data() + e) ids.insert(v);
        return true;
    });
    return ids;
}

int DPU::SliceInit(CMesh* mesh, const ParamTree& tree, const std::vector<ThickSection>& sections)
{
    m_Mesh = mesh;
    m_CheckLines.clear();
    if (!mesh) {
        std::cout << "SliceInit() Error:" << DPU_ERR_NOT_SET << "   The mesh is not set!\n";
        return m_nInitError = DPU_ERR_NOT_SET;
    }
    ORV_ASSERT(mesh->IsTopological());
    ORV_ASSERT(m_LayerPathParams.empty());
    // Edited configurations reach the engine here: one check before any
    // long work, so no later step meets a setting it cannot work with.
    ParamTree checked = tree;
    m_nInitError = CheckSettings(checked, &m_CheckLines);
    if (m_nInitError < 0) return m_nInitError;
    SetGeneralParams(checked);
    m_PrintParams = checked;
    if (!sections.empty()) m_ThickSections = sections;
    m_nInitError = CheckModelSize(m_PrintParams);
    if (m_nInitError < 0) return m_nInitError;

    // Thicknesses the height algorithms cannot work with come from edited
    // settings: refuse them instead of making no or endless layers.
    bool ok = IsValidThick(m_dSliceThick) && std::isfinite(m_dMaxSliceThick);
    for (const ThickSection& s : m_ThickSections) ok = ok && IsValidThick(s.dThick);
    if (!ok) {
        std::cout << "SliceInit() Error:" << DPU_ERR_THICKNESS
                  << "   The layer thickness must be above 0.001 mm!\n";
        return m_nInitError = DPU_ERR_THICKNESS;
    }
    CalAdaptiveSliceHeight();
    return DPU_OK;
}

int DPU::SliceInit4PointCloud(CMesh* mesh, const ParamTree& tree, double z0, double z1, double step)
{
    m_Mesh = mesh;
    if (!mesh) return DPU_ERR_NOT_SET;
    ORV_ASSERT(mesh->IsTopological());
    SetGeneralParams(tree);
    if (!IsValidThick(step) || !std::isfinite(z0) || !std::isfinite(z1)) return DPU_ERR_THICKNESS;
    for (double z = z0; z < z1; z += step) {
        if (m_LayerPathParams.count(z)) continue;
        SetLayerHeightAndParam(z, step, tree, true);
    }
    return DPU_OK;
}

namespace {

// Coordinates beyond this (mm) belong to no printer; they are refused before
// any arithmetic that would lose them.
constexpr double kMaxCoordinate = 1e6;

std::string SizeText(double x, double y, double z)
{
    char buf[128];
    std::snprintf(buf, sizeof buf, "%.2f x %.2f x %.2f mm", x, y, z);
    return buf;
}

}  // namespace

int DPU::CheckModelSize(const ParamTree& tree)
{
    CNumericLocale cLocale;
    bool finite = true;
    _BoundBox3 box;
    auto add = [&](const CMesh& m) {
        for (const auto& v : m.Vertexes()) {
            if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) {
                finite = false;
                return;
            }
            box.Add(v);
        }
    };
    add(*m_Mesh);
    for (const SubModel& sm : m_SubModels)
        if (finite) add(sm.mesh);
    const _BoundBox3 build = MachineBuildSize(tree);
    const std::string printer = SizeText(build.max.x - build.min.x, build.max.y - build.min.y,
                                         build.max.z - build.min.z);
    std::string line;
    if (!finite) {
        line = "The model has coordinates that are not numbers; the printer builds " + printer + ".";
    } else if (!box.IsEmpty()) {
        const double mx = box.max.x - box.min.x, my = box.max.y - box.min.y,
                     mz = box.max.z - box.min.z;
        const std::string model = SizeText(mx, my, mz);
        const bool far = std::fabs(box.min.x) > kMaxCoordinate || std::fabs(box.max.x) > kMaxCoordinate ||
                         std::fabs(box.min.y) > kMaxCoordinate || std::fabs(box.max.y) > kMaxCoordinate ||
                         std::fabs(box.min.z) > kMaxCoordinate || std::fabs(box.max.z) > kMaxCoordinate;
        if (mx > build.max.x - build.min.x || my > build.max.y - build.min.y ||
            mz > build.max.z - build.min.z)
            line = "The model is " + model + ", larger than the printer's build volume of " + printer + ".";
        else if (far)
            line = "The model (" + model + ") lies beyond 1000000 mm from the origin; the printer builds " +
                   printer + ".";
    }
    if (line.empty()) return DPU_OK;
    std::cout << "SliceInit() Error:" << DPU_ERR_MESH_SIZE << "   " << line << '\n';
    m_CheckLines.push_back(line);
    return DPU_ERR_MESH_SIZE;
}

void DPU::GetModelsZRange(double& zmin, double& zmax) const
{
    ORV_ASSERT(m_Mesh);
    zmin = m_Mesh->m_Box.min.z;
    zmax = m_Mesh->m_Box.max.z;
    for (const SubModel& sm : m_SubModels) {
        if (sm.subType != SMT_Union && sm.subType != SMT_Extruder2 && sm.subType != SMT_Extruder3)
            continue;
        if (sm.mesh.m_Box.IsEmpty()) continue;
        zmin = std::min(zmin, sm.mesh.m_Box.min.z);
        zmax = std::max(zmax, sm.mesh.m_Box.max.z);
    }
}

bool DPU::CalAdaptiveThick_New(std::map<double, double>& heights)
{
    double zmin = 0, zmax = 0;
    GetModelsZRange(zmin, zmax);
    const double c = m_dSliceThick;
    const double M = std::max(c, m_dMaxSliceThick);
    const double R = m_dThickRatio;
    const std::vector<ThickSection>& S = m_ThickSections;
    ORV_ASSERT(IsValidThick(c));
    double base = zmin - c / 2;

    if (M <= 1.1 * c) {
        // The sum of the thicknesses drifts by rounding: a layer that lands
        // on a top face within it counts, at the face itself (a plane above
        // the face would cut nothing of what ends there). Every body of the
        // mesh has its own top: each flat face that looks up is one.
        const std::vector<double> tops = UpFacingFlatHeights(*m_Mesh, zmax);
        for (;;) {
            const double h = GetCustomThick(base, S, c);
            ORV_ASSERT(h > MIN_LAYER_THICK);
            base += h;
            if (base > zmax + TOP_FACE_ERR) break;
            double at = std::min(base, zmax);
            const auto top = std::lower_bound(tops.begin(), tops.end(), at - TOP_FACE_ERR);
            if (top != tops.end() && *top <= at + TOP_FACE_ERR) at = *top;
            heights.emplace(at, h);
        }
        return true;
    }

    double z = base;
    double acc = 1e10;
    std::vector<double> cache;
    while (z < zmax) {
        const double hs = GetCustomThick(z, S, -1.0);
        if (hs > 0) {
            const double top = z + hs;
            heights.emplace(top, hs);
            base = z = top;
            acc = 0;
            continue;
        }
        const double n = m_Mesh->GetMaxNormalZAtHeight(cache, z, z + c);
        const double s = n > 0.9 ? 1e10 : n / std::sqrt(1 - n * n);
        if (acc + s < R && (z + c) - base < M) {
            acc += s;
            z += c;
            continue;
        }
        double t = (R - acc) / s * c;
        if (std::isnan(t) || t < 0) t = 0;
        const double thick = std::min(std::max(z + t - base, c), M);
        base += thick;
        heights.emplace(base, thick);
        acc = 0;
        z = base;
    }
    if (z - base > c + 0.00001) {
        const double top = z - c;
        const double thick = top - base;
        ORV_ASSERT(thick > 0.9 * c);
        heights.emplace(top, thick);
    }
    return true;
}

void DPU::CalAdaptiveSliceHeight()
{
    m_BuildLayers.Clear();
    std::map<double, double> heights;
    CalAdaptiveThick_New(heights);
    // An empty model extent gives no layers at all: support and raft layers
    // have nothing to stand under.
    if (heights.empty()) return;

    const double c = m_dSliceThick;
    const size_t r = RaftLayerCount();
    if (m_nSupportEnable && m_nRaftEnable && m_nSupportLayers > 0) {
        double b = heights.begin()->first - heights.begin()->second;
        for (int i = 0; i < m_nSupportLayers; ++i) {
            const double d = GetCustomThick(b, m_ThickSections, c);
            heights.emplace(b, d);
            b -= d;
        }
    }
    if (r > 0) {
        double b = heights.begin()->first - heights.begin()->second;
        for (size_t i = 0; i < r; ++i) {
            heights.emplace(b, m_dRaftThick);
            b -= m_dRaftThick;
        }
    }

    // Layers of one thickness share one template tree, so a per-height tree
    // is a copy that shares every section with it.
    std::map<double, ParamTree> templates;
    for (const auto& ht : heights) {
        auto t = templates.find(ht.second);
        if (t == templates.end()) {
            t = templates.emplace(ht.second, m_PrintParams).first;
            SetSetting(t->second, kLayerThick, ht.second);
        }
        SetLayerHeightAndParam(ht.first, ht.second, t->second, true);
    }

    m_BuildLayers.SetHeights(heights, r);
    if (r > 0) {
        size_t i = 0;
        for (auto it = m_LayerPathParams.begin(); it != m_LayerPathParams.end() && i < r; ++it, ++i) {
            ParamTree& tree = it->second;
            SetSetting(tree, kFillHatchAngle, i < 2 ? 90 : 0);
            SetSetting(tree, kCustomAngle, "");
            if (i >= 2) SetSetting(tree, kRaftWidth, GetSetting(tree, kSupportWidth, 1.0));
            SetSetting(tree, kSupportDensity, i < 2 ? 20 : 50);
        }
    }
}

bool DPU::SetLayerHeightAndParam(double height, double thick, const ParamTree& tree, bool bInsert)
{
    ParamTree* target = nullptr;
    if (bInsert) {
        auto r = m_LayerPathParams.emplace(height, tree);
        ORV_ASSERT(r.second);
        target = &r.first->second;
    } else {
        auto item = m_LayerPathParams.find(height);
        ORV_ASSERT(item != m_LayerPathParams.end());
        item->second = tree;
        target = &item->second;
    }
    // Writing the value it already holds would only un-share the section.
    const ParamTree& ro = *target;
    const ParamItem* item = FindSetting(ro, kLayerThick);
    double cur = 0;
    if (item && item->GetCurDoubleValue(cur) && cur == thick) return true;
    return SetSetting(*target, kLayerThick, thick);
}

void DPU::ApplyNewParam(double z0, double z1, const ParamTree& tree)
{
    // No layer heights: the configuration could not be sliced (SliceInit
    // refused it); there is nothing to apply the range to.
    if (m_LayerPathParams.empty()) return;
    ParamTree checked = tree;
    const int rc = CheckSettings(checked, &m_CheckLines);
    if (rc < 0) {
        m_nInitError = rc;
        return;
    }
    std::map<double, ParamTree> templates;
    for (auto it = m_LayerPathParams.begin(); it != m_LayerPathParams.end(); ++it) {
        const double h = it->first;
        if (h < z0 - LAYER_HEIGHT_ERR) continue;
        if (h > z1 + LAYER_HEIGHT_ERR) break;
        const double t = GetSetting(it->second, kLayerThick);
        auto tp = templates.find(t);
        if (tp == templates.end()) {
            tp = templates.emplace(t, checked).first;
            SetSetting(tp->second, kLayerThick, t);
        }
        SetLayerHeightAndParam(h, t, tp->second, false);
    }
}

double DPU::GetGeneralLayerThick() const
{
    if (m_GeneralParams.m_Root.empty()) return 1.99;
    return GetSetting(m_GeneralParams, kSliceThick, 0.99);
}

bool DPU::GetParamsOfLayer(int n, std::map<double, ParamTree>::iterator& it)
{
    ORV_ASSERT(n > 0);
    if (size_t(n) > m_LayerPathParams.size()) {
        it = m_LayerPathParams.end();
        return false;
    }
    it = std::next(m_LayerPathParams.begin(), n - 1);
    return true;
}

bool DPU::GetParamsOfLayer(double height, std::map<double, ParamTree>::iterator& it)
{
    ORV_ASSERT(!m_LayerPathParams.empty());
    ORV_ASSERT((height - LAYER_HEIGHT_ERR) > m_LayerPathParams.begin()->first);
    ORV_ASSERT((height + LAYER_HEIGHT_ERR) < m_LayerPathParams.rbegin()->first);
    it = m_LayerPathParams.upper_bound(height - LAYER_HEIGHT_ERR);
    return it != m_LayerPathParams.end();
}
