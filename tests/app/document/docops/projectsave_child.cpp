// A program that saves a project of one large model, for the test that
// kills it while it saves. The document runs on its own (the document's
// defaults, a recording renderer).
//
//   projectsave_child <project folder> seed        saves once, exit 0
//   projectsave_child <project folder> loop        saves again and again; the
//                                                  file <folder>.started appears
//                                                  before the first save
//   projectsave_child <project folder> step <k> [rename]
//                                                  saves once and dies at step
//                                                  k of putting the folder in
//                                                  place (two renames with
//                                                  "rename")
// Saves note their target in the journal folder <project folder>.journal.
#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../../common/recrender.h"
#include "files/safefolder.h"
#include "files/savejournal.h"
#include "document/CDataDoc.h"
#include "document/DocContext.h"

namespace {

int s_KillAt = 0;

void KillAtStep(int step)
{
    if (step == s_KillAt) std::raise(SIGKILL);
}

// A large model: a grid of 160 x 160 boxes of 12 facets each.
CMesh LargeModel()
{
    constexpr int kSide = 160;
    CMesh m;
    m.InitStorage(kSide * kSide * 12);
    static const int f[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                                 {3, 7, 6}, {3, 6, 2}, {0, 4, 7}, {0, 7, 3}, {1, 2, 6}, {1, 6, 5}};
    for (int i = 0; i < kSide; ++i) {
        for (int j = 0; j < kSide; ++j) {
            const double x = i * 1.5, y = j * 1.5, h = 1 + (i * 7 + j * 3) % 5;
            _Point3<double> c[8];
            for (int k = 0; k < 8; ++k) {
                const int b = k & 3;
                c[k] = _Point3<double>(x + ((b == 1 || b == 2) ? 1 : 0), y + (b >= 2 ? 1 : 0), k >= 4 ? h : 0);
            }
            for (const auto& t : f) {
                const _Point3<double> p[3] = {c[t[0]], c[t[1]], c[t[2]]};
                m.AddFacet(p);
            }
        }
    }
    return m;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) return 2;
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const std::string mode = argv[2];
    QDir().mkpath(folder + ".journal");
    CSaveJournal::SetDir((folder + ".journal").toStdString());

    CDocDefaults context;
    CDataDoc doc;
    RecRender render;
    doc.SetContext(&context);
    doc.SetRender(&render);
    render.m_pDoc = &doc;
    const int id = doc._AddMesh2Doc(LargeModel(), "/models/large.stl", 0, 0);

    if (mode == "seed") return doc.SaveProject({id}, folder, "OrvProject") == 0 ? 0 : 1;
    if (mode == "loop") {
        QFile started(folder + ".started");
        if (!started.open(QIODevice::WriteOnly)) return 1;
        started.close();
        for (;;)
            if (doc.SaveProject({id}, folder, "OrvProject") != 0) return 1;
    }
    if (mode == "step" && argc >= 4) {
        s_KillAt = std::atoi(argv[3]);
        CSafeFolder::UseExchange(!(argc >= 5 && std::strcmp(argv[4], "rename") == 0));
        CSafeFolder::SetStepHook(KillAtStep);
        doc.SaveProject({id}, folder, "OrvProject");
        return 3;  // not killed
    }
    return 2;
}
