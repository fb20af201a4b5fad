// The helper meshes and platforms shipped in Data/ (written by
// scripts/gen_data.py --only meshes): they load, the solids are closed, and
// their placement is what the document and the renderer rely on.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include "mesh/cmesh.h"
#include "pipeline/dpu.h"
#include "settings/paramaccess.h"
#include "settings/paramtree.h"
#include "testconf.h"

namespace {

std::string DataPath(const std::string& name) { return std::string(ORV_DATA_DIR) + "/" + name; }

// Number of edges not shared by exactly two facets (each direction once).
int BadEdges(const CMesh& m) {
    // Counts each directed edge a->b by vertex index. A sound edge has a->b once and b->a once, so
    // neighbouring facets must also agree in winding. A lone triangle gives 3 and a consistently
    // wound tetrahedron 0. Facets must share vertex indexes: with separate copies of the corners
    // every edge would count as bad. An empty mesh, or one turned wholly inside out, also gives 0.
    std::map<std::pair<uint32_t, uint32_t>, int> dir;
    for (const CFacet& f : m.Facets())
        for (int i = 0; i < 3; ++i) ++dir[{f.m_VertexIdx[i], f.m_VertexIdx[(i + 1) % 3]}];
    int bad = 0;
    for (const auto& [e, n] : dir) {
        auto back = dir.find({e.second, e.first});
        if (n != 1 || back == dir.end() || back->second != 1) ++bad;
    }
    return bad;
}

constexpr double kPi = 3.14159265358979323846;

// Value of the gyroid function with a period of 10 on each axis; it is zero on the surface. The
// partial derivatives go to grad, which must have room for three doubles. A change to the formula
// needs the same change in the derivatives, or the distance computed from them is wrong.
double Gyroid(double x, double y, double z, double* grad) {
    const double k = 2 * kPi / 10.0;
    const double X = k * x, Y = k * y, Z = k * z;
    grad[0] = k * (std::cos(X) * std::cos(Y) - std::sin(Z) * std::sin(X));
    grad[1] = k * (-std::sin(X) * std::sin(Y) + std::cos(Y) * std::cos(Z));
    grad[2] = k * (-std::sin(Y) * std::sin(Z) + std::cos(Z) * std::cos(X));
    return std::sin(X) * std::cos(Y) + std::sin(Y) * std::cos(Z) + std::sin(Z) * std::cos(X);
}

}  // namespace

TEST(ShippedMeshes, GyroidSlicesIntoPatternLayersOnTheSurface) {
    CMesh mesh;
    ASSERT_EQ(mesh.LoadSTL(DataPath("gyroid.stl")), 0);
    const _BoundBox3& b = mesh.m_Box;
    for (double v : {b.min.x, b.min.y, b.min.z}) EXPECT_NEAR(v, -0.5, 0.1);
    for (double v : {b.max.x, b.max.y, b.max.z}) EXPECT_NEAR(v, 10.5, 0.1);
    EXPECT_LT(mesh.Facets().size(), 10000u);

    CLayers layers;
    ASSERT_EQ(DPU::SliceHatchMesh(mesh, layers, 10.0, 0.05), 0);
    // 10.0 / 0.05 gives 200 layers, with 5 either way allowed.
    EXPECT_GE(layers.size(), 195u);
    EXPECT_LE(layers.size(), 205u);
    double worst = 0;
    for (const CLayer& layer : layers) {
        // A layer without contours would add nothing to worst and so pass unnoticed.
        ASSERT_FALSE(layer.m_Contours.empty()) << "layer at " << layer.m_dHeight;
        for (const Contour& c : layer.m_Contours)
            for (const auto& p : c) {
                double g[3];
                // Contour points are in thousandths of the mesh unit while the layer height is in
                // whole units, so only x and y are divided.
                const double f = Gyroid(p.x / 1000.0, p.y / 1000.0, layer.m_dHeight, g);
                // |f| / |grad f| is the first-order distance to the surface. At (0.1, 0, 0) f is
                // about 0.063 and the gradient length about 1.088, giving 0.058, which is 0.1 /
                // sqrt(3).
                worst = std::max(worst, std::fabs(f) / std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]));
            }
    }
    EXPECT_LT(worst, 0.1);
}

TEST(ShippedMeshes, SolidsAreClosedAndPlaced) {
    const char* names[] = {"arrow.STL", "arrow_rot.STL", "Calibrate_v1.STL",
                           "PurgeTower_1.stl", "PurgeTower_2.stl", "PurgeTower_3.stl"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        CMesh m;
        ASSERT_EQ(m.LoadSTL(DataPath(name)), 0);
        // BadEdges finds nothing wrong with an empty mesh, so this has to be checked separately.
        EXPECT_GT(m.Facets().size(), 0u);
        EXPECT_EQ(BadEdges(m), 0);
        EXPECT_GT(m.GetVolume(true), 0);
        const _BoundBox3& b = m.m_Box;
        // A std::string makes the comparisons below compare text, not pointers.
        const std::string n = name;
        if (n == "arrow.STL") {
            // Starts at the origin, points along +X, about 50 mm long and thin.
            EXPECT_NEAR(b.min.x, 0, 1e-4);
            EXPECT_NEAR(b.max.x, 50, 5);
            EXPECT_LT(std::max({-b.min.y, b.max.y, -b.min.z, b.max.z}), 5);
        } else if (n == "arrow_rot.STL") {
            // A ring in the YZ plane around the X axis, centred at the origin.
            EXPECT_LT(std::max(-b.min.x, b.max.x), 5);
            for (const auto& v : m.Vertexes()) {
                const double r = std::hypot(v.y, v.z);
                EXPECT_GT(r, 25);
                EXPECT_LT(r, 45);
            }
            // The two extents may differ by 10, which keeps the middle of the ring within 5 of the
            // axis in y.
            EXPECT_NEAR(b.max.y, -b.min.y, 10);
        } else {
            // The remaining solids stand on z = 0 and rise from there.
            EXPECT_NEAR(b.min.z, 0, 1e-6);
            EXPECT_GT(b.max.z, 1);
        }
    }
}

TEST(ShippedMeshes, EveryPrinterModelHasItsPlatform) {
    const ParamTree& conf = orvtest::DefaultConf();
    const ParamItem* model = conf.GetItem("Model Name");
    ASSERT_NE(model, nullptr);
    ASSERT_FALSE(model->strValues.empty());
    for (size_t i = 0; i < model->strValues.size(); ++i) {
        std::string file = model->strValues[i];
        // A slash in a model name would read as a directory separator, so "A/B" is looked up as
        // "A-B.plat".
        for (char& c : file)
            if (c == '/') c = '-';
        SCOPED_TRACE(file);
        // Each pass selects its model in a fresh copy, leaving the shared default configuration
        // untouched. The selection must come before MachineBuildSize and the Origin Z lookup,
        // which read this tree.
        ParamTree tree = conf;
        ASSERT_TRUE(tree.SetItemIntValue("Model Name", int(i)));
        const _BoundBox3 area = MachineBuildSize(tree);

        CMesh plat;
        ASSERT_EQ(plat.LoadSTL(DataPath(file + ".plat")), 0);
        EXPECT_EQ(BadEdges(plat), 0);
        const _BoundBox3& b = plat.m_Box;
        EXPECT_NEAR(b.min.x, area.min.x, 0.01);
        EXPECT_NEAR(b.max.x, area.max.x, 0.01);
        EXPECT_NEAR(b.min.y, area.min.y, 0.01);
        EXPECT_NEAR(b.max.y, area.max.y, 0.01);
        double originZ = 0;
        ASSERT_TRUE(GetItemDoubleValue(tree, "Origin Z", originZ));
        // The top of the platform, not its underside, lies at Origin Z.
        EXPECT_NEAR(b.max.z, originZ, 0.01);
    }
}

TEST(ShippedData, BuildPlacesDataAndTablesBesideTheProgram) {
    std::error_code ec;
    // The link leads to the running executable, so the check does not depend on the working
    // directory. With ec passed, a failure is reported there instead of thrown.
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    ASSERT_FALSE(ec);
    const std::filesystem::path dir = exe.parent_path();
    for (const char* f : {"Data/default.conf", "Data/gyroid.stl", "Data/arrow.STL", "Data/vendor.fmd",
                          "Lang/local_en.json", "Lang/local_zh_tw.json"})
        EXPECT_TRUE(std::filesystem::exists(dir / f)) << f;
}
