// Surface analysis, picking, reversed surfaces and their repair, region
// painting, relief placement, voxel models and point clouds.
#include "surfacefixture.h"

namespace {


// Sends text lines to the command processor through Run and checks what each one leaves in the
// document, the renderer state, the prompts and the UI commands. Most tests make cubes, choose
// masters with "sel reset", run the word under test and compare. Selection, edit mode and allowed
// words carry over from one line to the next, so the order of the Run calls is part of each test.
// The helper gives the text of message -7203, which the tests count among the prompts when a word
// needing one master finds none or two.
QString NoSingleMaster()
{
    return LangTrans::Instance()->Trans_Code(-7203);
}

}  // namespace

TEST_F(SurfTest, SurfaceAnalysesHandledModelsAndSwitchesTheirColours)
{
    const int id = Cube(P3(0, 0, 0));
    const int other = Cube(P3(50, 0, 0));
    Run(QString("sel reset %1").arg(id));
    struct Case {
        const char* line;
        size_t surfaces;  // a cube has six faces; above 180 degrees it is one surface
        bool colours;
    };
    // The cases run in this order on one model and build on each other. A second number of 0 turns
    // the colours off, while 2 gives the opposite of what the case before left: on after "45 0",
    // then off again at "30 2".
    for (const Case& c : {Case{"surface", 6, true}, Case{"surface 45 0", 6, false}, Case{"surface 200 2", 1, true},
                          Case{"surface 30 2", 6, false}}) {
        const int before = repaints;
        Run(c.line);
        EXPECT_EQ(doc->GetMeshModel(id)->m_Surfaces.size(), c.surfaces) << c.line;
        EXPECT_EQ(Flag(id, S_GroupColor), c.colours) << c.line;
        EXPECT_EQ(repaints, before + 1) << c.line;
    }
    // Only the handled model.
    EXPECT_TRUE(doc->GetMeshModel(other)->m_Surfaces.empty());
    EXPECT_FALSE(Flag(other, S_GroupColor));

    // The last case left six surfaces and no colours, and a line whose angle is not a number must
    // end with the same.
    Run("surface nan 1");
    EXPECT_EQ(doc->GetMeshModel(id)->m_Surfaces.size(), 6u);
    EXPECT_FALSE(Flag(id, S_GroupColor));
}

TEST_F(SurfTest, PickChoosesWhatAClickPicks)
{
    const int a = Cube(P3(0, 0, 0));
    const int b = Cube(P3(50, 0, 0));
    struct Case {
        const char* line;
        int mode;
    };
    // Short and long words give the same number: 2 for entities, 3 for surfaces, 4 for facets. The
    // mode is already 3 when "pick x" runs, so moving that case changes what it shows.
    for (const Case& c : {Case{"pick s", 3}, Case{"pick f", 4}, Case{"pick entity 5 6", 2}, Case{"pick surface", 3},
                          Case{"pick s 1005", 3}, Case{"pick x", 3}, Case{"pick s 1005 0", 3}, Case{"pick facet", 4},
                          Case{"pick e", 2}}) {
        const int before = repaints;
        Run(c.line);
        EXPECT_EQ(R->PickMode(), c.mode) << c.line;
        EXPECT_EQ(repaints, before + 1) << c.line;
    }

    // An axis is set by hand so that the -1 below can only come from the word.
    R->m_nCurAxis = 2;
    Run("pick o");
    EXPECT_EQ(R->m_nCurAxis, -1);
    EXPECT_TRUE(R->IsPickingOrient());
    // Any accepted word ends the orientation pick first.
    Run("pick x");
    EXPECT_FALSE(R->IsPickingOrient());

    // A region needs one current master.
    Run(QString("sel reset %1 %2").arg(a).arg(b));
    // With two masters the word is refused before it repaints, so the count must stay equal here,
    // unlike the +1 after the accepted pick below.
    int before = repaints;
    Run("pick r");
    EXPECT_EQ(CountPrompt(NoSingleMaster(), 3), 1);
    EXPECT_EQ(repaints, before);
    EXPECT_EQ(R->EditModeNow(), Edit_None);
    Run(QString("sel reset %1").arg(b));
    before = repaints;
    Run("pick region");
    EXPECT_EQ(R->EditModeNow(), Edit_Region);
    EXPECT_EQ(R->CurMaster(), b);
    EXPECT_EQ(R->PickMode(), CDataRender::Pick_Region);
    // Only "paint" changes the accepted words.
    EXPECT_TRUE(P->AllowedCmds().empty());
    EXPECT_EQ(repaints, before + 1);

    // Programmatic picks make element 0 current as if it had been clicked.
    {
        std::lock_guard<std::recursive_mutex> lock(R->StateMutex());
        // Both planted values differ from 0, so a 0 read later must come from a pick. They are
        // written while holding the renderer's state lock.
        R->GetShaderDataByID(a)->curSurf = 5;
        R->GetShaderDataByID(a)->curFacet = 7;
    }
    Run(QString("pick s %1 0").arg(a));
    EXPECT_EQ(R->GetCurGroupIndex(a), 5);
    // A last number of 0 left the planted 5 in place; with 3 the current surface becomes 0.
    Run(QString("pick s %1 3").arg(a));
    EXPECT_EQ(R->GetCurGroupIndex(a), 0);
    Run(QString("pick f %1 1").arg(a));
    EXPECT_EQ(Rec(a)->curFacet, 0);

    // A pick buffer no view holds is refused.
    Run("pick s 1005 2000000000");
    EXPECT_TRUE(orvtest::Env().HasPromptStartingWith("pick: "));
}

TEST_F(SurfTest, ReverseFlipsWholeSurfaces)
{
    const int a = Cube(P3(0, 0, 0));
    const int b = Cube(P3(50, 0, 0));
    Run(QString("sel reset %1 %2").arg(a).arg(b));
    // "reverse" names surfaces by number, so the analysis has to run first; a mesh that was never
    // analysed has an empty m_Surfaces.
    Run("surface");
    ASSERT_EQ(doc->GetMeshModel(a)->m_Surfaces.size(), 6u);

    // Listed entity and surfaces, duplicates once, a missing one ignored.
    auto before = Facets(b);
    // The first number is the entity, the rest are its surfaces. Flipping surface 2 twice would
    // restore the vertex order and leave Changed empty, so a full match proves a single flip.
    Run(QString("reverse %1 2 2 7").arg(b));
    EXPECT_EQ(Changed(before, Facets(b)), SurfaceFacets(b, 2));

    // One number: that surface of the first selected mesh.
    before = Facets(a);
    // Both cubes are selected, so the snapshot of the second shows that the flip stays in the
    // first.
    auto beforeB = Facets(b);
    Run("reverse 4");
    EXPECT_EQ(Changed(before, Facets(a)), SurfaceFacets(a, 4));
    EXPECT_EQ(Facets(b), beforeB);

    // No number and no current surface: nothing flips.
    before = Facets(a);
    Run("reverse");
    EXPECT_EQ(Facets(a), before);

    // Nothing selected: nothing at all, not even a repaint.
    R->UnSelectAllEntity();
    const int repaintsBefore = repaints;
    Run("reverse");
    Run("reverse 4");
    EXPECT_EQ(repaints, repaintsBefore);
    EXPECT_EQ(Facets(a), before);
}

TEST_F(SurfTest, AutoNormalSetsTheRepairAndRefusesBadSteps)
{
    const int id = Cube(P3(0, 0, 0));
    Run(QString("sel reset %1").arg(id));
    Run("surface");
    ASSERT_TRUE(Flag(id, S_GroupColor));

    // Steps outside 1-360 change nothing.
    for (const char* line : {"autonormal 100 0", "autonormal 3 -5", "autonormal 3 361"}) {
        // Prompts are cleared for each line so that the count of 1 belongs to that line alone.
        Prompts().clear();
        Run(line);
        EXPECT_EQ(PromptsAt(2), 1) << line;
        // 100 and 10 are the values from before any accepted line. Storing the count before
        // checking the step would show up here as a 3.
        EXPECT_EQ(R->m_nFixTimes, 100) << line;
        EXPECT_EQ(R->m_nFixStep, 10) << line;
        EXPECT_TRUE(Flag(id, S_GroupColor)) << line;
    }

    Run("autonormal 50");
    EXPECT_EQ(R->m_nFixTimes, 50);
    // An omitted step becomes 18, not the 10 held before, so the default comes from the word and
    // not from the current value.
    EXPECT_EQ(R->m_nFixStep, 18);
    EXPECT_EQ(R->m_FixParam, "");
    // "surface 90 0" ran first.
    EXPECT_FALSE(Flag(id, S_GroupColor));
    EXPECT_EQ(doc->GetMeshModel(id)->m_Surfaces.size(), 6u);

    // 360 is the last step accepted. The numbers after it are joined into m_FixParam, each
    // followed by a space.
    Run("autonormal 7 360 1 -2");
    EXPECT_EQ(R->m_nFixTimes, 7);
    EXPECT_EQ(R->m_nFixStep, 360);
    EXPECT_EQ(R->m_FixParam, "1 -2 ");
    Run("autonormal");
    EXPECT_EQ(R->m_nFixTimes, 100);
    EXPECT_EQ(R->m_nFixStep, 18);
}

TEST_F(SurfTest, PaintModeNarrowsTheWordsUntilPaintEnd)
{
    Run("paint");
    EXPECT_EQ(CountPrompt(NoSingleMaster(), 3), 1);
    EXPECT_TRUE(P->AllowedCmds().empty());

    const int id = Cube(P3(0, 0, 0));
    Run(QString("sel reset %1").arg(id));
    Run("paint");
    EXPECT_EQ(P->AllowedCmds(), CmdProcessor::PaintModeCmds());
    EXPECT_EQ(R->EditModeNow(), Edit_Region);
    EXPECT_EQ(R->CurMaster(), id);

    // The cube is selected, so an accepted "del" would empty the document. One remaining mesh
    // shows that the narrowed list held the word back.
    Run("del");
    Run(QString("sel reset %1").arg(id));
    EXPECT_EQ(doc->m_Meshes.size(), 1u);

    // An operation keeps the mode (nothing is picked, so nothing is made).
    Run("paintend cut 2");
    EXPECT_EQ(R->EditModeNow(), Edit_Region);
    EXPECT_EQ(P->AllowedCmds(), CmdProcessor::PaintModeCmds());
    EXPECT_EQ(doc->m_Meshes.size(), 1u);
    EXPECT_TRUE(doc->GetEntityProperty(id)->dpu.m_SubModels.empty());

    // Cleared so that the tree update counted below comes from "paintend" itself.
    UICmds().clear();
    Run("paintend");
    EXPECT_TRUE(P->AllowedCmds().empty());
    EXPECT_EQ(R->EditModeNow(), Edit_None);
    EXPECT_GE(CountUI("modeltree update"), 1);
    Run(QString("del %1").arg(id));
    EXPECT_TRUE(doc->m_Meshes.empty());
}

TEST_F(SurfTest, VoxelNeedsASizeAboveAHundredthAndOneMaster)
{
    const int a = Cube(P3(0, 0, 0));
    const int b = Cube(P3(50, 0, 0));
    Run(QString("sel reset %1").arg(a));
    for (const char* line : {"_voxel 0.005", "_voxel 0.01", "_voxel abc", "_voxel", "_voxel nan", "_voxel -3"}) {
        Run(line);
        // An entity number of 0 or less means that no voxel model was built. The limit itself,
        // 0.01, is refused too.
        EXPECT_LE(Prop(a)->voxel.m_nEntityID, 0) << line;
    }
    EXPECT_EQ(PromptsAt(3), 0);

    Run(QString("sel reset %1 %2").arg(a).arg(b));
    Run("_voxel 1");
    EXPECT_EQ(CountPrompt(NoSingleMaster(), 3), 1);
    EXPECT_LE(Prop(a)->voxel.m_nEntityID, 0);

    Run(QString("sel reset %1").arg(a));
    Run("_voxel 1");
    EXPECT_GT(Prop(a)->voxel.m_nEntityID, 0);
    EXPECT_FALSE(Prop(a)->voxel.m_Body.empty());
    EXPECT_LE(Prop(b)->voxel.m_nEntityID, 0);
}

TEST_F(SurfTest, PointCloudNeedsThreeNumbers)
{
    const int id = Cube(P3(0, 0, 0));
    Run(QString("sel reset %1").arg(id));
    const size_t layers = doc->m_LayerModels.size();
    for (const char* line : {"_meshpc 1 2", "_meshpc", "_meshpc a b c", "_meshpc 1 inf 3"}) {
        Run(line);
        EXPECT_EQ(doc->m_LayerModels.size(), layers) << line;
    }
    // A large negative number still counts as a number, so the line adds exactly one layer model.
    Run("_meshpc 1 2 -10000");
    EXPECT_EQ(doc->m_LayerModels.size(), layers + 1);
}

TEST_F(SurfTest, ImageTextureOpensThePlacementForAtMostOneMaster)
{
    R->UnSelectAllEntity();
    Run("imgture");
    EXPECT_EQ(CountUI("imgturedlg -1"), 1);
    EXPECT_EQ(R->EditModeNow(), Edit_Texture);
    // The mode is left by hand; otherwise Edit_None after the refused line below could not hold.
    R->ExitTextureMode();

    const int a = Cube(P3(0, 0, 0));
    const int b = Cube(P3(50, 0, 0));
    Run(QString("sel reset %1 %2").arg(a).arg(b));
    Run("imgture");
    EXPECT_EQ(CountPrompt(NoSingleMaster(), 3), 1);
    EXPECT_EQ(R->EditModeNow(), Edit_None);

    Run(QString("sel reset %1").arg(b));
    Run("imgture");
    EXPECT_EQ(CountUI(QString("imgturedlg %1").arg(b)), 1);
    EXPECT_EQ(R->EditModeNow(), Edit_Texture);
    EXPECT_EQ(R->CurMaster(), b);
}

TEST_F(SurfTest, ImageProcessReplacesThePreviewAndCancelLeavesThePlacement)
{
    // A 4x4 picture, dark but for one pixel.
    QImage img(4, 4, QImage::Format_RGB32);
    // A QImage made from a size has uninitialised pixels, so it must be filled before one pixel is
    // set.
    img.fill(qRgb(0, 0, 0));
    img.setPixel(1, 1, qRgb(255, 255, 255));
    const QString file = dirs.path() + "/relief.png";
    ASSERT_TRUE(img.save(file));
    QJsonObject o{{"preview", true},   {"parentID", -1}, {"prevFile", QUrl::fromLocalFile(file).toString()},
                  {"mode", "Plane"},   {"threshold", 255}, {"orient", 0},
                  {"xSize", 20},       {"ySize", 20},      {"zSize", 2},
                  {"uniRatio", false}, {"baseHeight", 1},  {"refer", 0},
                  {"subMeshType", 9},  {"nCopy", 1},       {"nCopyH", 1}};
    // Compact JSON has no line breaks, so the whole object fits in one command line.
    const QString preview = QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));

    R->UnSelectAllEntity();
    Run("imgture");
    Run("_imgproc " + preview);
    const int first = doc->m_nPreviewID;
    ASSERT_GT(first, 0);
    EXPECT_NE(Prop(first), nullptr);
    EXPECT_EQ(R->EditModeNow(), Edit_Texture);

    // A new preview replaces the old one.
    Run("_imgproc " + preview);
    const int second = doc->m_nPreviewID;
    ASSERT_GT(second, 0);
    EXPECT_NE(second, first);
    // The first preview must be gone under its own number, which together with the single mesh
    // below rules out two previews side by side.
    EXPECT_EQ(Prop(first), nullptr);
    EXPECT_EQ(doc->m_Meshes.size(), 1u);

    // Cancel: the preview goes, the placement ends, no handle is chosen.
    R->m_nCurAxis = 1;
    // The word with nothing after it is the cancel.
    Run("_imgproc ");
    EXPECT_EQ(doc->m_nPreviewID, -1);
    EXPECT_EQ(Prop(second), nullptr);
    EXPECT_TRUE(doc->m_Meshes.empty());
    EXPECT_EQ(R->EditModeNow(), Edit_None);
    EXPECT_EQ(R->m_nCurAxis, -1);

    // The final relief stays and ends the placement too.
    Run("imgture");
    // Only this flag changes. The preview number stays at -1, so the finished mesh is not recorded
    // as a preview.
    o["preview"] = false;
    Run("_imgproc " + QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)));
    EXPECT_EQ(doc->m_Meshes.size(), 1u);
    EXPECT_EQ(doc->m_nPreviewID, -1);
    EXPECT_EQ(R->EditModeNow(), Edit_None);
}
