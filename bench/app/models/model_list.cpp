// The model list of a full platform: getModelList(3) over 100 mesh entities
// with three height-range configurations each, as every "modeltree update"
// rebuilds it.
//
// Usage: bench_model_list [entities] [runs]   (default 100 and 20)
// Runs with a home folder of its own and the view's renderer without a view.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "document/CDataDoc.h"
#include "models/CModelTree.h"
#include "commands/CUIBinder.h"
#include "util/TLanguage.h"
#include "appbench.h"
#include "benchutil.h"
#include "settings/paramcontrol.h"

namespace {

// Builds an axis-aligned cube whose lowest corner is at (x, y, 0), so it stands on the plate. Each
// side is two triangles.
CMesh Cube(double x, double y, double size)
{
    const double c[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    // Indices into c, ordered counter-clockwise seen from outside so that the normals point
    // outwards; {0, 2, 1} on the bottom gives -z.
    const int f[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                          {3, 7, 6}, {3, 6, 2}, {0, 4, 7}, {0, 7, 3}, {1, 2, 6}, {1, 6, 5}};
    CMesh m;
    m.InitStorage(12);
    for (const auto& t : f) {
        _Point3<double> p[3];
        for (int k = 0; k < 3; ++k)
            p[k] = _Point3<double>(x + size * c[t[k]][0], y + size * c[t[k]][1], size * c[t[k]][2]);
        m.AddFacet(p);
    }
    m.CalcBoundBox();
    return m;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int entities = argc > 1 ? std::atoi(argv[1]) : 100;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 20;
    QTemporaryDir home;
    // Set before the singletons below are first used, so that a home path they look up is the
    // temporary one.
    qputenv("HOME", home.path().toUtf8());
    bench::UseBenchApp("orv_bench_model_list");
    new LangTrans();
    ParamControl::Instance();
    CUIBinder* hub = CUIBinder::Instance();
    hub->AddRender(nullptr);
    // Keeps the stream's buffer so that it can be put back after the setup, whatever happens to
    // std::cout in between.
    std::streambuf* out = std::cout.rdbuf();
    hub->AddDoc();
    CDataDoc* doc = hub->CurDoc();

    bench::Stage setup("add " + std::to_string(entities) + " models with 3 height ranges each");
    for (int i = 0; i < entities; ++i) {
        // Ten cubes to a row at a pitch of 12, leaving gaps of 2: i = 23 lands at x = 36, y = 24.
        const int id = doc->_AddMesh2Doc(Cube(12.0 * (i % 10), 12.0 * (i / 10), 10), "/m/cube.stl", 0, 0);
        for (int k = 1; k <= 3; ++k) {
            doc->GetEntitySubConfig(id, k);
            // A reference, so the range is written into the document's own entry: 1 to 2, 2 to 3
            // and 3 to 4, all within the cube's height of 10.
            EntityConfig& c = doc->GetEntityProperty(id)->configs[k];
            c.z0 = k;
            c.z1 = k + 1;
        }
    }
    // Events queued while adding are handled here, so their cost counts towards the setup and not
    // the list timing.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    std::cout.rdbuf(out);
    std::cout.clear();
    setup.Report();

    CModelTree* tree = CModelTree::Instance();
    // One untimed call first, so that any first-call work stays out of the measured runs.
    tree->getModelList(3);
    bench::Stage list("getModelList(3) x " + std::to_string(runs));
    int maps = 0;
    for (int r = 0; r < runs; ++r) maps += tree->getModelList(3).size();
    const double ms = list.Report();
    // The sum over all runs is divided back to one list's size; the guard avoids an integer
    // division by zero.
    std::printf("  %.2f ms per list of %d maps\n", ms / runs, maps / (runs > 0 ? runs : 1));
    return 0;
}
