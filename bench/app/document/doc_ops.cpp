// Model operations of the document: splitting a mesh of many separate bodies
// into one entity per body, and copying a large model ten times.
//
// Usage: bench_doc_ops [boxes] [model.stl]
//   boxes      number of separate boxes of the generated mesh (default 2000)
//   model.stl  model copied ten times (default: the shared dragon_res2.stl;
//              skipped when absent)
// Runs with a home folder of its own and a renderer without a view.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "document/CDataDoc.h"
#include "commands/CUIBinder.h"
#include "util/TLanguage.h"
#include "appbench.h"
#include "benchutil.h"
#include "util/cfutility.h"
#include "settings/paramcontrol.h"
#include "recrender.h"

namespace {

void AddBox(CMesh& m, double x, double y, double s)
{
    const _Point3<double> c[8] = {{x, y, 0},         {x + s, y, 0},     {x + s, y + s, 0}, {x, y + s, 0},
                                  {x, y, s},         {x + s, y, s},     {x + s, y + s, s}, {x, y + s, s}};
    static const int f[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                                 {3, 7, 6}, {3, 6, 2}, {0, 4, 7}, {0, 7, 3}, {1, 2, 6}, {1, 6, 5}};
    for (const auto& t : f) m.AddFacet3P(&c[t[0]], &c[t[1]], &c[t[2]]);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int boxes = argc > 1 ? std::atoi(argv[1]) : 2000;
    const std::string model = argc > 2 ? argv[2] : bench::ModelPath("dragon_res2.stl");

    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    bench::UseBenchApp("orv_bench_doc_ops");
    new LangTrans();
    ParamControl::Instance();
    CUIBinder* hub = CUIBinder::Instance();
    auto owned = std::make_unique<RecRender>();
    hub->AddRender(nullptr, std::move(owned));
    std::streambuf* out = std::cout.rdbuf();
    hub->AddDoc();
    std::cout.rdbuf(out);
    std::cout.clear();
    CDataDoc* doc = hub->CurDoc();

    // 1. A mesh of separate boxes, decomposed.
    {
        CMesh mesh;
        mesh.InitStorage(unsigned(12 * boxes));
        const int side = 64;
        for (int i = 0; i < boxes; ++i) AddBox(mesh, (i % side) * 3.0, (i / side) * 3.0, 2.0);
        mesh.CalcBoundBox();
        const int id = doc->_AddMesh2Doc(mesh, home.path() + "/boxes.stl", 0, 0);
        QCoreApplication::processEvents();
        const size_t before = doc->m_Meshes.size();
        bench::Stage stage("DecomposeModel of " + std::to_string(boxes) + " boxes");
        doc->DecomposeModel(id);
        stage.Report();
        std::printf("  %zu entities made\n", doc->m_Meshes.size() - before + 1);
        QCoreApplication::processEvents();
        doc->ClearAllEntity();
        QCoreApplication::processEvents();
    }

    // 2. A large model copied ten times.
    if (model.empty()) {
        std::printf("no model at hand: copy skipped\n");
        return 0;
    }
    CMesh mesh;
    if (mesh.LoadSTL(model) != 0) {
        std::printf("cannot read %s\n", model.c_str());
        return 1;
    }
    mesh.CalcBoundBox();
    const int id = doc->_AddMesh2Doc(mesh, QString::fromStdString(model), 0, 0);
    QCoreApplication::processEvents();
    std::printf("  %zu facets, %zu vertices\n", mesh.m_Facets.size(), mesh.m_Vertexes.size());
    bench::Stage stage("CopyModel x 10 of " + model);
    doc->CopyModel(id, 10);
    stage.Report();
    std::printf("  %zu entities\n", doc->m_Meshes.size());
    return 0;
}
