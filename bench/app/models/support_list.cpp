// The support editor's lists: supports of a large model are designed once,
// then the editor lists them (in index order and sorted by height) and
// filters them, as the editor panel asks after every change.
//
// Usage: bench_support_list [model.stl] [rounds]
//   model.stl  default: the shared dragon_res2.stl (skipped when absent)
//   rounds     calls of each list per measured stage (default 20)
// Runs with a home folder of its own and the view's renderer without a view.
#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "document/CDataDoc.h"
#include "render/CDataRender.h"
#include "models/CSupModifier.h"
#include "commands/CUIBinder.h"
#include "util/TLanguage.h"
#include "appbench.h"
#include "benchutil.h"
#include "settings/paramcontrol.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const std::string model = argc > 1 ? argv[1] : bench::ModelPath("dragon_res2.stl");
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
    if (model.empty()) {
        std::printf("no model at hand: skipped\n");
        return 0;
    }

    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    bench::UseBenchApp("orv_bench_support_list");
    new LangTrans();
    ParamControl::Instance();
    CUIBinder* hub = CUIBinder::Instance();
    hub->AddRender(nullptr);
    std::streambuf* out = std::cout.rdbuf();
    hub->AddDoc();
    std::cout.rdbuf(out);
    std::cout.clear();
    CDataDoc* doc = hub->CurDoc();
    CSupModifier* S = CSupModifier::Instance();

    CMesh mesh;
    if (mesh.LoadSTL(model) != 0) {
        std::printf("cannot read %s\n", model.c_str());
        return 1;
    }
    mesh.CalcBoundBox();
    const int id = doc->_AddMesh2Doc(mesh, QString::fromStdString(model), 0, 0);
    QCoreApplication::processEvents();
    {
        bench::Stage stage("SupportInit of " + model);
        doc->SupportInit(id);
        stage.Report();
    }
    for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
    S->SetPartID(id);
    S->processCmd("filter initset");
    std::printf("  %d supports\n", S->getTotalSupNumber());

    const auto lists = [&](const char* name) {
        bench::Stage stage(std::string(name) + " x " + std::to_string(rounds));
        size_t items = 0;
        for (int r = 0; r < rounds; ++r) items += size_t(S->getCurSupList().size());
        const double ms = stage.Report();
        std::printf("  %.2f ms per list of %zu items\n", ms / rounds, items / size_t(rounds));
    };
    lists("getCurSupList by index");
    S->processCmd("sort 2");
    lists("getCurSupList by height");
    {
        S->getSupFilterRange();
        bench::Stage stage("filter type surf + getFilterSupList x " + std::to_string(rounds));
        for (int r = 0; r < rounds; ++r) {
            S->processCmd(r % 2 ? "filter type edge" : "filter type surf");
            S->getFilterSupList();
        }
        const double ms = stage.Report();
        std::printf("  %.2f ms per filter and list\n", ms / rounds);
    }
    return 0;
}
