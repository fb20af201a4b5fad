// The support editor model's commands and getters on a designed model: show
// and enable selectors, the selection, sorting, the filter, the lists and
// the regeneration with new settings.
#include "supfixture.h"

#include "settings/paramaccess.h"

namespace suped {
namespace {

// Support indices of the model, from the builder's order: surfaces 0 (under
// the pillar, z 0) and 1 (under the slab, z 20), the ridge's edge 2 (z 10),
// its hanging points 3 to 7 (z 10) and the cone's tip 8 (z 5).
class EditorTest : public SupTest {
protected:
    void SetUp() override
    {
        SupTest::SetUp();
        id = Design(SupportModel());
        ASSERT_EQ(Builder(id).GetSupportCount(), 9);
        ASSERT_EQ(OfType(id, SurfaceSupport), (std::vector<int>{0, 1}));
        ASSERT_EQ(OfType(id, EdgeSupport), std::vector<int>{2});
        ASSERT_EQ(OfType(id, PointSupport), (std::vector<int>{3, 4, 5, 6, 7, 8}));
    }
    bool Shown(int i) { return Sup(id, i).m_bVisible; }
    int id = -1;
};

TEST_F(EditorTest, InitialListShowsTheEnabledSupports)
{
    const QVariantList list = S->getCurSupList();
    EXPECT_EQ(Ids(list), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(S->getCurSupNumber(), 9);
    const QVariantMap edge = list[2].toMap();
    EXPECT_EQ(edge.value("s_type").toString(), "Edge");
    EXPECT_NEAR(edge.value("s_len").toDouble(), 6.0, 1e-9);
    EXPECT_NEAR(edge.value("s_height").toDouble(), 10.0, 1e-9);
    const QVariantMap tip = list[8].toMap();
    EXPECT_EQ(tip.value("s_type").toString(), "Point");
    EXPECT_EQ(tip.value("s_len").toDouble(), -1.0);
    EXPECT_FALSE(tip.value("s_enable").toBool());
    EXPECT_FALSE(tip.value("s_view").toBool());
    EXPECT_NEAR(tip.value("s_height").toDouble(), 5.0, 1e-9);
    const QVariantMap slab = list[1].toMap();
    EXPECT_EQ(slab.value("s_type").toString(), "Surface");
    EXPECT_GT(slab.value("s_area").toDouble(), 1000);
    EXPECT_TRUE(slab.value("s_view").toBool());
    EXPECT_EQ(list[0].toMap().keys(),
              (QStringList{"s_area", "s_enable", "s_height", "s_id", "s_len", "s_type", "s_view"}));

    // Disabled supports start hidden, enabled ones shown; the model shows.
    EXPECT_TRUE(AllHidden(id, 8));
    EXPECT_FALSE(Hidden(Sup(id, 2).m_BodyMesh.m_nEntityID));
    EXPECT_FALSE(Hidden(id));
}

TEST_F(EditorTest, ShowWorksOnListedSupportsOnly)
{
    // The whole line is lower-cased.
    S->processCmd("show off 2");
    EXPECT_FALSE(Shown(2));
    EXPECT_TRUE(AllHidden(id, 2));
    S->processCmd("SHOW ON 2");
    EXPECT_TRUE(Shown(2));
    EXPECT_FALSE(Hidden(Sup(id, 2).m_TopMesh.m_nEntityID));

    S->processCmd("show off all");
    for (int i = 0; i < 9; ++i) {
        EXPECT_FALSE(Shown(i)) << i;
        EXPECT_TRUE(AllHidden(id, i)) << i;
    }
    // A support taken out of the list is left alone by later "show".
    S->processCmd("remove 3");
    S->processCmd("show on all");
    EXPECT_FALSE(Shown(3));
    EXPECT_TRUE(AllHidden(id, 3));
    EXPECT_TRUE(Shown(4));
    S->processCmd("show on unsel");
    EXPECT_FALSE(Shown(3));
    S->processCmd("show off sel");
    EXPECT_FALSE(Shown(4));
    EXPECT_EQ(S->getCurSupNumber(), 8);
    EXPECT_EQ(Ids(S->getCurSupList()), (std::vector<int>{0, 1, 2, 4, 5, 6, 7, 8}));

    // Too few items, unknown words and an index out of range: nothing.
    S->processCmd("show on all");
    const int listed = curListSignals;
    for (const char* line : {"show on", "show", "", "unknown 1 2", "applyfilter", "editsup", "addpath"})
        S->processCmd(line);
    EXPECT_EQ(curListSignals, listed);
    S->processCmd("show off 99");
    S->processCmd("show off -1");
    for (int i : {0, 1, 2, 4}) EXPECT_TRUE(Shown(i)) << i;
}

TEST_F(EditorTest, ShowFlagsPickTheParts)
{
    S->processCmd("showflag 3 0");   // bodies off
    EXPECT_EQ(S->ShowFlags(), 7);
    EXPECT_TRUE(Hidden(Sup(id, 1).m_BodyMesh.m_nEntityID));
    EXPECT_FALSE(Hidden(Sup(id, 1).m_TopMesh.m_nEntityID));
    S->processCmd("showflag 0 0");   // model off
    EXPECT_TRUE(Hidden(id));
    S->processCmd("showflag 64 1");  // bit 0 again, taken modulo 64
    EXPECT_FALSE(Hidden(id));
    S->processCmd("showflag 3");     // one number: nothing
    EXPECT_EQ(S->ShowFlags(), 7);

    // Bit 4 shows the supports that are not listed.
    S->processCmd("remove 1");
    EXPECT_TRUE(AllHidden(id, 1));
    S->processCmd("showflag 4 1");
    EXPECT_FALSE(Hidden(Sup(id, 1).m_TopSurf.m_nEntityID));
    EXPECT_EQ(S->ShowFlags(), 23);

    const QVariantList status = S->getShowStatus();
    ASSERT_EQ(status.size(), 5);
    const int expected[5] = {1, 1, 1, 0, 1};
    const char* names[5] = {"Model", "Surface", "Top", "Body", "All"};
    for (int b = 0; b < 5; ++b) {
        const QVariantMap m = status[b].toMap();
        EXPECT_EQ(m.value("Param").toString(), names[b]);
        EXPECT_EQ(m.value("val").toInt(), expected[b]) << b;
    }
    EXPECT_EQ(status[4].toMap().value("tip").toString(), "Show or hide other unselected supports");
}

TEST_F(EditorTest, EnableIsNotLimitedByTheList)
{
    S->processCmd("remove 2");
    S->processCmd("enable off 2");
    EXPECT_FALSE(Sup(id, 2).m_bEnable);
    S->processCmd("enable on 8");
    EXPECT_TRUE(Sup(id, 8).m_bEnable);
    S->processCmd("enable off all");
    for (int i = 0; i < 9; ++i) EXPECT_FALSE(Sup(id, i).m_bEnable) << i;
    S->processCmd("enable on 99");
    S->processCmd("enable on");
    for (int i = 0; i < 9; ++i) EXPECT_FALSE(Sup(id, i).m_bEnable) << i;
}

TEST_F(EditorTest, SortOrders)
{
    struct Case {
        const char* cmd;
        std::vector<int> ids;
    } cases[] = {
        // by the top's lowest z (ties by index), then the same reversed
        {"sort 2", {0, 8, 2, 3, 4, 5, 6, 7, 1}},
        {"sort 2", {1, 7, 6, 5, 4, 3, 2, 8, 0}},
        // disabled last (5 is switched on below)
        {"sort 4", {0, 1, 2, 5, 3, 4, 6, 7, 8}},
        // by kind: surfaces, the edge, the points
        {"sort 1", {0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"sort 1", {8, 7, 6, 5, 4, 3, 2, 1, 0}},
        {"sort x", {8, 7, 6, 5, 4, 3, 2, 1, 0}},
        {"sort 6", {0, 1, 2, 3, 4, 5, 6, 7, 8}},
    };
    S->processCmd("enable on 5");
    for (const Case& c : cases) {
        S->processCmd(c.cmd);
        EXPECT_EQ(Ids(S->getCurSupList()), c.ids) << c.cmd;
    }
    // A support's row in the sorted list, found from any of its records.
    S->processCmd("sort 2");
    S->processCmd("sort 2");   // descending again
    ASSERT_FALSE(S->SortAscending());
    S->SetCurSupIdx(Sup(id, 1).m_BodyMesh.m_nEntityID);
    S->SetCurSupIdx(Sup(id, 0).m_TopSurf.m_nEntityID);
    S->SetCurSupIdx(Sup(id, 8).m_TopMesh.m_nEntityID);
    S->SetCurSupIdx(id);      // the model is no support
    S->SetCurSupIdx(123456);  // no record at all
    EXPECT_EQ(rows, (std::vector<int>{0, 8, 7}));
}

TEST_F(EditorTest, FilterByKindStateAreaAndBox)
{
    // Before the dialog's range reset nothing lies inside the empty box.
    const QVariantList range = S->getSupFilterRange();
    ASSERT_EQ(range.size(), 4);
    EXPECT_EQ(range[0].toMap().value("fType").toString(), "area");
    EXPECT_EQ(range[3].toMap().value("fType").toString(), "z");
    EXPECT_NEAR(range[1].toMap().value("min").toDouble(), -11.0 - 2.0, 2.0);   // x from the slab's edge
    EXPECT_NEAR(range[3].toMap().value("max").toDouble(), 21.0, 1e-6);         // z up to the slab's underside
    EXPECT_EQ(S->FilterType(), -1);
    EXPECT_EQ(S->FilterStatus(), -1);
    EXPECT_EQ(S->FilterSupSet(), S->CurSupSet());

    S->processCmd("filter type edge");
    EXPECT_EQ(S->FilterType(), 2);
    EXPECT_EQ(Ids(S->getFilterSupList()), std::vector<int>{2});
    EXPECT_EQ(filterListSignals, 1);
    for (int i = 0; i < 9; ++i)
        if (i != 2) EXPECT_TRUE(AllHidden(id, i)) << i;
    EXPECT_FALSE(Hidden(Sup(id, 2).m_TopSurf.m_nEntityID));

    // Cancel shows the full list again; the list is unchanged.
    S->processCmd("filter cancel");
    EXPECT_FALSE(Hidden(Sup(id, 1).m_BodyMesh.m_nEntityID));
    EXPECT_EQ(S->getCurSupNumber(), 9);

    S->processCmd("filter type any");
    S->processCmd("filter status disabled");
    EXPECT_EQ(Ids(S->getFilterSupList()), (std::vector<int>{3, 4, 5, 6, 7, 8}));
    S->processCmd("filter z 6 30");   // the cone's tip lies lower
    EXPECT_EQ(Ids(S->getFilterSupList()), (std::vector<int>{3, 4, 5, 6, 7}));
    S->processCmd("filter status enabled");
    S->processCmd("filter z -5 30");
    S->processCmd("filter area 500 10000");
    EXPECT_EQ(Ids(S->getFilterSupList()), std::vector<int>{1});
    EXPECT_EQ(S->getFilterSupNumber(), 1);

    // Malformed ranges change nothing at all.
    const int previews = filterListSignals;
    for (const char* line : {"filter area 5", "filter area 5 abc", "filter type", "filter status", "filter"}) {
        S->processCmd(line);
        EXPECT_EQ(S->FilterAreaMin(), 500.0) << line;
        EXPECT_EQ(S->FilterAreaMax(), 10000.0) << line;
    }
    EXPECT_EQ(filterListSignals, previews);
    S->processCmd("filter x 1 2 3");
    EXPECT_EQ(S->FilterBox().min.x, 1.0);
    EXPECT_EQ(S->FilterBox().max.x, 2.0);
    S->processCmd("filter other 1 2");
    EXPECT_EQ(filterListSignals, previews + 2);
    EXPECT_TRUE(S->getFilterSupList().isEmpty());

    // "ok" makes the filtered supports the list.
    S->processCmd("filter x -100 200");
    S->processCmd("filter ok");
    EXPECT_EQ(Ids(S->getCurSupList()), std::vector<int>{1});
    EXPECT_TRUE(AllHidden(id, 0));
    S->processCmd("filter all");
    EXPECT_EQ(S->getCurSupNumber(), 9);

    UICmds().clear();
    S->processCmd("filter start");
    Pump();
    EXPECT_EQ(UICmds(), QStringList{"sup filter"});
}

TEST_F(EditorTest, RangesOfAnEmptySelection)
{
    S->processCmd("remove sel");
    EXPECT_EQ(S->getCurSupNumber(), 0);
    EXPECT_TRUE(S->getCurSupList().isEmpty());
    const QVariantList range = S->getSupFilterRange();
    ASSERT_EQ(range.size(), 4);
    for (int k = 0; k < 4; ++k) {
        const QVariantMap m = range[k].toMap();
        EXPECT_EQ(m.value("min").toDouble(), k == 0 ? 1.0 : -1.0) << k;
        EXPECT_EQ(m.value("max").toDouble(), 1.0) << k;
    }
    S->processCmd("remove filter");
    EXPECT_EQ(S->getFilterSupNumber(), 0);
}

TEST_F(EditorTest, SelectSupSelectsItsThreeRecords)
{
    S->selectSup(2);
    const CSupport& s = Sup(id, 2);
    for (int rec : {s.m_TopSurf.m_nEntityID, s.m_TopMesh.m_nEntityID, s.m_BodyMesh.m_nEntityID})
        EXPECT_TRUE(R->IsSelected(rec)) << rec;
    EXPECT_FALSE(R->IsSelected(id));
    EXPECT_FALSE(R->IsSelected(Sup(id, 1).m_TopSurf.m_nEntityID));
    // Out of range: the selection stays.
    S->selectSup(99);
    S->selectSup(-1);
    EXPECT_TRUE(R->IsSelected(s.m_BodyMesh.m_nEntityID));
}

TEST_F(EditorTest, ResetSupRegeneratesWithNewSettings)
{
    ParamTree* cfg = doc->GetEntityCurMainConfig(id);
    const QVariantList before = S->getSupMainParams();
    ASSERT_EQ(before.size(), 6);

    // Five numbers: nothing.
    UICmds().clear();
    S->processCmd("resetsup 30 4 1 0 5");
    Pump();
    EXPECT_FALSE(UICmds().contains("sup initialized"));
    EXPECT_EQ(S->getSupMainParams(), before);

    S->processCmd("resetsup 35 4.995 1 0 3 5");
    ASSERT_TRUE(WaitUI("sup initialized"));
    EXPECT_EQ(GetDoubleParam(*cfg, "Support Angle", 0), 35.0);
    EXPECT_EQ(GetIntParam(*cfg, "Support Layers", 0), 5);
    const char* names[6] = {"Support Angle",    "Support Layers",          "Suspend Lift", "Support Stretch Angle",
                            "Min Support Area", "Min Suspend Edge Lenght"};
    for (const char* n : names) {
        const ParamItem* item = static_cast<const ParamTree*>(cfg)->GetItem(n);
        ASSERT_NE(item, nullptr) << n;
        EXPECT_FALSE(item->Link) << n;
    }
    const QVariantList after = S->getSupMainParams();
    EXPECT_EQ(after[0].toMap().value("val"), QVariant(35));
    EXPECT_EQ(after[1].toMap().value("val"), QVariant(5));
    EXPECT_EQ(after[4].toMap().value("val").toDouble(), 3.0);
    EXPECT_EQ(Builder(id).GetSupportCount(), 9);
    EXPECT_TRUE(orvtest::Env().HasPromptStartingWith("Support : 9  used:"));
}

// A configuration that lacks one of the six settings: the others are still
// written and the supports regenerated.
TEST_F(EditorTest, ResetSupSkipsAMissingSetting)
{
    ParamTree* cfg = doc->GetEntityCurMainConfig(id);
    ParamItem* lift = cfg->GetItem("Suspend Lift");
    ASSERT_NE(lift, nullptr);
    ASSERT_NE(lift->Parent, nullptr);
    lift->Parent->SubItems.remove_if([lift](const ParamItem& item) { return &item == lift; });
    cfg->ClearItemMap();
    ASSERT_EQ(static_cast<const ParamTree*>(cfg)->GetItem("Suspend Lift"), nullptr);

    UICmds().clear();
    S->processCmd("resetsup 40 3 7 0 3 5");
    ASSERT_TRUE(WaitUI("sup initialized"));
    EXPECT_EQ(GetDoubleParam(*cfg, "Support Angle", 0), 40.0);
    EXPECT_EQ(GetIntParam(*cfg, "Support Layers", 0), 3);
    EXPECT_EQ(S->getSupMainParams()[2].toMap().value("val").toDouble(), 1.0);   // the default
    EXPECT_EQ(S->getTotalSupNumber(), Builder(id).GetSupportCount());
}

// After the edited entity is gone every getter is empty and every command
// does nothing.
TEST_F(EditorTest, DeletedPartGivesNothing)
{
    Run("exitsup");
    Run("del " + QString::number(id));
    ASSERT_EQ(doc->GetMeshModel(id), nullptr);
    const int listed = curListSignals;
    for (const char* line : {"show on all", "filter initset", "filter type edge", "enable on 1", "remove 3",
                             "resetsup 35 4 1 0 3 5", "showflag 1 0"})
        S->processCmd(line);
    S->selectSup(0);
    S->SetCurSupIdx(12345);
    Pump();
    EXPECT_EQ(curListSignals, listed);
    EXPECT_EQ(filterListSignals, 0);
    EXPECT_TRUE(rows.empty());
    EXPECT_TRUE(S->getCurSupList().isEmpty());
    EXPECT_TRUE(S->getFilterSupList().isEmpty());
    EXPECT_EQ(S->getTotalSupNumber(), 0);
    EXPECT_EQ(S->getCurSupNumber(), 0);
    EXPECT_EQ(S->getFilterSupNumber(), 0);
    const QVariantList range = S->getSupFilterRange();
    EXPECT_EQ(range[0].toMap().value("min").toDouble(), 1.0);
    EXPECT_EQ(S->getSupMainParams().size(), 6);
}

// No part set at all: the defaults of the six settings, empty lists.
TEST_F(SupTest, NoPartSet)
{
    const double want[6] = {30, 4, 1, 0, 3, 5};
    const QVariantList params = S->getSupMainParams();
    ASSERT_EQ(params.size(), 6);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(params[k].toMap().value("val").toDouble(), want[k]) << k;
    EXPECT_EQ(params[0].toMap().value("val").type(), QVariant::Int);
    EXPECT_EQ(params[1].toMap().value("val").type(), QVariant::Int);
    EXPECT_EQ(params[2].toMap().value("val").type(), QVariant::Double);
    EXPECT_TRUE(S->getCurSupList().isEmpty());
    EXPECT_EQ(S->getTotalSupNumber(), 0);
    EXPECT_EQ(S->processCmd("filter start"), 0);
    S->selectSup(0);
    Pump();
    EXPECT_FALSE(UICmds().contains("sup filter"));
    // A part that is no mesh entity is not taken.
    S->SetPartID(4242);
    EXPECT_EQ(S->PartID(), -1);
}

}  // namespace
}  // namespace suped

namespace suped {
namespace {

// Random editor lines from the words, selectors and numbers the panels use
// (and some they do not), mixed with supports cleared and designed again:
// no line may stop the program or leave a getter inconsistent.
TEST_F(EditorTest, RandomLinesNeverBreakTheModel)
{
    const char* words[] = {"show", "showflag", "enable", "remove", "filter", "sort", "SHOW", "applyfilter", "x", ""};
    const char* args[] = {"on", "off", "all", "sel", "unsel", "filter", "type", "status", "area", "x", "z",
                          "initset", "ok", "cancel", "edge", "surf", "point", "-1", "0", "3", "8", "9",
                          "99", "65", "1e9", "abc", "\"a b\"", ",", "2.5", "-7"};
    uint32_t seed = 12345;
    const auto next = [&seed](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    for (int k = 0; k < 1500; ++k) {
        QString line = words[next(10)];
        const uint32_t n = next(5);
        for (uint32_t a = 0; a < n; ++a) line += QString(" ") + args[next(30)];
        S->processCmd(line);
        if (k % 300 == 299) S->selectSup(int(next(12)) - 1);
        if (k % 500 == 499) S->SetCurSupIdx(Sup(id, 1).m_BodyMesh.m_nEntityID);
    }
    const QVariantList list = S->getCurSupList();
    EXPECT_EQ(list.size(), S->getCurSupNumber());
    EXPECT_EQ(S->getFilterSupList().size(), S->getFilterSupNumber());
    EXPECT_EQ(S->getTotalSupNumber(), 9);
}

}  // namespace
}  // namespace suped
