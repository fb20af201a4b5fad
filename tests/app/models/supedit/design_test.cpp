// "support", "togglesup", "clearsup" and "exitsup": the design worker with
// one and with several models, the editor's allowlist, switching selected
// supports and leaving the editor.
#include "supfixture.h"

namespace suped {
namespace {

TEST_F(SupTest, DesignOpensTheEditorOnTheOneModel)
{
    const int other = doc->_AddMesh2Doc(Cube(P3(150, 0, 0), 10), "/models/cube.stl", 0, 0);
    Pump();
    // What stands when the supports are reported and when the editor is
    // told: the view's mode before the build, the allowlist and the part after.
    QStringList order;
    QObject::connect(hub, &CUIBinder::signal_Prompt, [&](QString p, int) {
        if (p.startsWith("Support : "))
            order << QString("built mode=%1 allow=%2").arg(R->EditModeNow()).arg(P->AllowedCmds().size());
    });
    QObject::connect(hub, &CUIBinder::signal_uiCmd, [&](QString c) {
        if (c == "sup initialized")
            order << QString("told mode=%1 allow=%2 part=%3").arg(R->EditModeNow()).arg(P->AllowedCmds().size()).arg(S->PartID());
    });
    const int id = Design(SupportModel());
    EXPECT_EQ(order, (QStringList{"built mode=1 allow=0", QString("told mode=1 allow=8 part=%1").arg(id)}));
    ASSERT_EQ(waits.size(), 1);
    EXPECT_EQ(waits[0], "600000 1 0 Wait for the support design to be completed []");

    // Selected alone, edit mode 1, supports built, the editor's words only.
    EXPECT_EQ(R->GetCurMasterMeshes(), std::vector<int>{id});
    EXPECT_FALSE(R->IsSelected(other));
    EXPECT_EQ(R->EditModeNow(), int(Edit_Support));
    EXPECT_TRUE(R->IsTransparent(id));
    EXPECT_EQ(Builder(id).GetSupportCount(), 9);
    EXPECT_EQ(P->AllowedCmds(), CmdProcessor::SupModeCmds());
    EXPECT_EQ(S->PartID(), id);
    // The supports stood before the editor was told.
    ASSERT_TRUE(orvtest::Env().HasPromptStartingWith("Support : 9  used:"));
    EXPECT_EQ(UICmds().last(), "sup initialized");
    EXPECT_EQ(UICmds().count("sup initialized"), 1);
    EXPECT_EQ(PromptsAt(3), 0);

    // Words outside the editor's list do nothing.
    int dialogs = 0;
    QObject::connect(P, &CmdProcessor::openWithFilter, [&] { ++dialogs; });
    Run("del");
    Run("open");
    EXPECT_NE(doc->GetMeshModel(id), nullptr);
    EXPECT_EQ(dialogs, 0);
    EXPECT_EQ(S->getTotalSupNumber(), 9);
}

TEST_F(SupTest, ToggleFlipsTheSelectedSupportsOnly)
{
    const int id = Design(SupportModel());
    const int a = OfType(id, SurfaceSupport).back(), b = OfType(id, EdgeSupport).at(0);
    ASSERT_TRUE(Sup(id, a).m_bEnable && Sup(id, b).m_bEnable);

    // Only the model selected: nothing to switch.
    R->SelectSingletonEntity(T_Mesh | T_Layers, id);
    const int listed = curListSignals;
    Run("togglesup");
    EXPECT_EQ(curListSignals, listed);
    EXPECT_TRUE(Sup(id, a).m_bEnable && Sup(id, b).m_bEnable);

    // Two supports (the top of one, the body of the other) selected with
    // the model: both flip, the model and the other supports stay.
    R->SelectEntities(true, {id, Sup(id, a).m_TopSurf.m_nEntityID, Sup(id, b).m_BodyMesh.m_nEntityID});
    Run("togglesup");
    EXPECT_FALSE(Sup(id, a).m_bEnable);
    EXPECT_FALSE(Sup(id, b).m_bEnable);
    EXPECT_TRUE(Sup(id, 0).m_bEnable);
    EXPECT_EQ(curListSignals, listed + 1);
    // The editor's list follows.
    for (const QVariant& v : S->getCurSupList()) {
        const QVariantMap m = v.toMap();
        EXPECT_EQ(m.value("s_enable").toBool(), Sup(id, m.value("s_id").toInt()).m_bEnable);
    }
}

TEST_F(SupTest, ClearDuringEditingClosesTheEditor)
{
    const int id = Design(SupportModel());
    ASSERT_GT(S->getCurSupNumber(), 0);
    UICmds().clear();
    Run("clearsup whatever");
    EXPECT_EQ(Builder(id).GetSupportCount(), 0);
    EXPECT_EQ(UICmds().count("close sup edit"), 1);
    EXPECT_EQ(R->EditModeNow(), int(Edit_None));
    EXPECT_TRUE(P->AllowedCmds().empty());
    EXPECT_FALSE(R->IsTransparent(id));
    // The editor's old list points at supports that are gone.
    EXPECT_TRUE(S->getCurSupList().isEmpty());
    EXPECT_EQ(S->getCurSupNumber(), 0);
    S->SetCurSupIdx(id);
    S->selectSup(0);
    S->processCmd("show off all");
    EXPECT_TRUE(rows.empty());
}

TEST_F(SupTest, ClearOutsideEditingClearsTheCurrentModels)
{
    const int id = AddModel(SupportModel());
    std::thread([&] { doc->SupportInit(id); }).join();
    Pump();
    ASSERT_EQ(Builder(id).GetSupportCount(), 9);
    const int before = repaints;
    Run("clearsup");
    EXPECT_EQ(Builder(id).GetSupportCount(), 0);
    EXPECT_EQ(repaints, before + 1);
    EXPECT_FALSE(UICmds().contains("close sup edit"));
}

TEST_F(SupTest, ExitLeavesTheModeAndKeepsTheEditorModel)
{
    const int id = Design(SupportModel());
    S->processCmd("remove 3");
    UICmds().clear();
    Run("exitsup");
    EXPECT_EQ(UICmds().count("close sup edit"), 1);
    EXPECT_EQ(R->EditModeNow(), int(Edit_None));
    EXPECT_TRUE(P->AllowedCmds().empty());
    EXPECT_EQ(R->GetCurMasterMeshes(), std::vector<int>{id});
    EXPECT_EQ(S->getCurSupNumber(), 8);
    // Every word is accepted again.
    Run("del");
    EXPECT_EQ(doc->GetMeshModel(id), nullptr);
}

TEST_F(SupTest, DesignRefusedWithoutASingleModel)
{
    struct Case {
        const char* what;
        int models;
    } cases[] = {{"none", 0}, {"two", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        R->UnSelectAllEntity();
        std::vector<int> ids;
        for (int k = 0; k < c.models; ++k) ids.push_back(doc->_AddMesh2Doc(Cube(P3(40.0 * k, 0, 0), 10), "/c.stl", 0, 0));
        Pump();
        R->SelectEntities(true, ids);
        Prompts().clear();
        UICmds().clear();
        waits.clear();
        Run("support");
        ASSERT_TRUE(WaitUI("close sup edit"));
        EXPECT_EQ(CountPrompt(LangTrans::Instance()->Trans_Code(-7203), 3), 1);
        ASSERT_EQ(waits.size(), 2);
        EXPECT_TRUE(waits[0].startsWith("600000 "));
        EXPECT_TRUE(waits[1].startsWith("-1 "));   // closed at once
        EXPECT_EQ(R->EditModeNow(), int(Edit_None));
        EXPECT_TRUE(P->AllowedCmds().empty());
        EXPECT_FALSE(UICmds().contains("sup initialized"));
        EXPECT_EQ(S->PartID(), -1);
        for (int id : ids) EXPECT_EQ(Builder(id).GetSupportCount(), 0);
    }
}

}  // namespace
}  // namespace suped
