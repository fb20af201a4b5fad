// World boxes of a turned model: UpdateEntityBoxInRender (box from the kept
// vertices, no baking) against GetEntityCurBox with the area and volume
// refresh (baking the transform into the vertices and putting them back).
//
// Usage: bench_doc_box [model.stl]   (default: the shared dragon_res2.stl)
// Runs with a home folder of its own and a renderer without a view.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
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

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const std::string path = argc > 1 ? argv[1] : bench::ModelPath("dragon_res2.stl");
    if (path.empty()) {
        std::printf("no model at hand: skipped\n");
        return 0;
    }
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    bench::UseBenchApp("orv_bench_doc_box");
    new LangTrans();
    ParamControl::Instance();
    CUIBinder* hub = CUIBinder::Instance();
    auto owned = std::make_unique<RecRender>();
    RecRender* render = owned.get();
    hub->AddRender(nullptr, std::move(owned));
    std::streambuf* out = std::cout.rdbuf();
    hub->AddDoc();
    std::cout.rdbuf(out);
    std::cout.clear();
    CDataDoc* doc = hub->CurDoc();

    CMesh mesh;
    bench::Stage load("load " + path);
    if (mesh.LoadSTL(path) != 0) {
        std::printf("cannot read %s\n", path.c_str());
        return 1;
    }
    mesh.CalcBoundBox();
    load.Report();
    const int id = doc->_AddMesh2Doc(mesh, QString::fromStdString(path), 0, 0);
    QCoreApplication::processEvents();
    render->_RotateSelectedEntities(QVector3D(10, 20, 30), {id}, false);
    std::printf("  %zu facets, %zu vertices\n", mesh.m_Facets.size(), mesh.m_Vertexes.size());

    const int runs = 50;
    doc->UpdateEntityBoxInRender({id}, false);  // keeps the untransformed copy once
    bench::Stage quick("UpdateEntityBoxInRender x 50");
    for (int i = 0; i < runs; ++i) doc->UpdateEntityBoxInRender({id}, false);
    const double q = quick.Report();
    std::printf("  %.3f ms per call\n", q / runs);

    bench::Stage full("GetEntityCurBox(refresh) x 50");
    for (int i = 0; i < runs; ++i) doc->GetEntityCurBox(id, true);
    const double f = full.Report();
    std::printf("  %.3f ms per call, %.1f x the box-only call\n", f / runs, f / q);
    return 0;
}
