// Random lines of the editing, view and selection words over a small scene:
// no crash, no hang, and every model stays inside the float range.
#include "editfixture.h"

#include <QUrl>

#include <random>

#include "models/CModelTree.h"

namespace {

// Runs 1500 random editing lines on two cubes, a layer model and a sub-model, then checks that the
// renderer's matrices and boxes are still finite. Words and arguments are drawn from the two
// tables here, mixed with ids of models that exist or once did. A second test edits and deletes a
// model straight after loading it, before the renderer has handled the load.
const char* const s_Words[] = {
    "move", "rotate", "scale", "scale2", "scaleall2", "move2", "movemin2", "mirror", "undo", "resetmodel",
    "del", "copy", "merge", "decomp", "dec2color", "surf2color", "setflag", "hide", "showplane", "clip",
    "view", "sel", "selsingle", "selall", "pause", "addsubcfg", "subcfgrange", "delsubcfg", "cfglink",
    "setmaster", "addsubmodel", "delsubmodel", "setsubtype", "parentid", "modelinfo", "info", "move2plat",
    "pathcolor", "deletePurgeTower", "layout",
};

// Several numbers aim at the float limit of about 3.4e38: 1e39 is a valid double but too large for
// a float, while 3e38 fits once and overflows when two such steps add up.
const char* const s_Tokens[] = {
    "x", "y", "z", "a", "all", "cx", "cy", "cz", "q", "X", "Cx", "setaxis", "SETAXIS", "0", "1", "-1", "2", "10",
    "1e39", "-1e39", "3e38", "nan", "inf", "-inf", "0.5", "1e-30", "31", "32", "40", "64", "9", "20", "1250",
    "on", "off", "t", "toggle", "turn", "mesh", "entity", "sel", "unsel", "sup", "reset", "add", "3d", "2d",
    "frame", "profile", "linepath", "mode", "1000000", "-7", "\"", ",", "{", "}", "{\"parent\":", "abc",
};

}  // namespace

TEST_F(EditTest, RandomLinesKeepTheSceneSound)
{
    std::mt19937 rng(20261214);
    std::vector<int> ids = {Cube(P3(0, 0, 0)), Cube(P3(30, 0, 0), 10)};
    ids.push_back(LayerModel(6));
    Run(QString(R"(addsubmodel {"baseTypeName":"Cube","baseType":1,"parent":%1,"subType":2,"p0":5,"p1":5,"p2":5})")
            .arg(ids[0]));
    CModelTree* tree = CModelTree::Instance();

    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    const int nWords = int(sizeof(s_Words) / sizeof(s_Words[0]));
    const int nTokens = int(sizeof(s_Tokens) / sizeof(s_Tokens[0]));
    for (int i = 0; i < 1500; ++i) {
        const QString word = s_Words[pick(nWords)];
        QStringList args;
        if (word == "copy") {
            // Thousands of copies would only slow the rest down.
            const char* forms[] = {"", "2", "0", "-1", "1000000", "x", "1e39"};
            // The 7 is the number of forms, as the 6 is for "layout" below; a form added to either
            // list needs its number raised too.
            args << forms[pick(7)];
        } else if (word == "layout") {
            // The arrangement itself is slow; its argument forms are few.
            const char* forms[] = {"", "50", "20 mesh", "0 layers", "x y", "2000000000 mesh"};
            args << forms[pick(6)];
        } else {
            const int n = pick(5);
            for (int k = 0; k < n; ++k) {
                // Three in ten arguments are ids from the list, one in ten is a number from 1000
                // to 1039 that may or may not be in use, and the rest are tokens.
                const int r = pick(10);
                if (r < 3 && !ids.empty())
                    args << QString::number(ids[size_t(pick(int(ids.size())))]);
                else if (r == 3)
                    args << QString::number(1000 + pick(40));
                else
                    args << s_Tokens[pick(nTokens)];
            }
        }
        Run(word + " " + args.join(pick(3) == 0 ? "," : " "));
        // Reading the list now and then makes the model tree cope with half-edited scenes.
        if (i % 50 == 0) tree->getModelList(3);
        // Without a mesh most words would have nothing to act on, so a cube with an edge of 5 to
        // 24 is put in.
        if (doc->m_Meshes.empty()) ids.push_back(Cube(P3(pick(50), pick(50), 0), 5 + pick(20)));
    }
    // The renderer's records are walked under its state mutex, so that none is added or dropped
    // during the loop.
    std::lock_guard<std::recursive_mutex> lock(R->StateMutex());
    for (const auto& kv : R->m_SDataMap) {
        EXPECT_TRUE(AllFinite(kv.second.TransMat)) << kv.first;
        if (kv.second.bNoBox) continue;
        for (int k = 0; k < 3; ++k) {
            EXPECT_TRUE(std::isfinite(kv.second.boxMin[k])) << kv.first;
            EXPECT_TRUE(std::isfinite(kv.second.boxMax[k])) << kv.first;
        }
    }
}

// Entities deleted, merged or made sub-models right after they were loaded,
// while the renderer still holds the queued requests for them.
TEST_F(EditTest, EditsRightAfterLoading)
{
    const QString file = dirs.path() + "/cube.stl";
    {
        CMesh m = CubeMesh(P3(0, 0, 0), 20);
        ASSERT_GE(m.SaveSTL(file.toStdString()), 0);
    }
    for (const char* line : {"del", "merge", "setmaster -1 10 1", "decomp", "copy 2", "move x 5"}) {
        const int a = Cube(P3(0, 0, 0));
        // These lines go straight to the processor, and the queue is not pumped until the edit and
        // the deletion are both through.
        P->ProcessCmd(QString("sel reset %1").arg(a));
        P->ProcessCmd("open entity " + QUrl::fromLocalFile(file).toString());
        ASSERT_EQ(doc->m_Meshes.size(), 2u);
        const int loaded = doc->m_Meshes.back().first.m_nEntityID;
        P->ProcessCmd(line);
        // The edit may already have removed the loaded model or hung it under another one, so
        // deleting it by id has to work in those cases too.
        P->ProcessCmd(QString("del %1").arg(loaded));
        Pump();
        EXPECT_EQ(doc->GetEntityProperty(loaded), nullptr) << line;
        // The next round expects exactly two models after its load, so it must start from an empty
        // document.
        Run("delall");
    }
}
