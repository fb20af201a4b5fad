// Surface analysis and the picked facet region: picking, groups and what the
// paint menu makes of them.
#include <cmath>

#include "opsfixture.h"

namespace {

using P3 = orvtest::P3;

class RegionTest : public OpsTest {
protected:
    void SetUp() override
    {
        OpsTest::SetUp();
        StartRoad();
        General().SetItemDoubleValue("Profile Width", 0.5);
        QObject::connect(doc, &CDataDoc::signal_UpdatePickRegion, [this](CPickRegion*) { order << "pick"; });
        QObject::connect(doc, &CDataDoc::signal_UpdateDataRender, [this] { order << "render"; });
        cube = AddBoxes({{P3(0, 0, 0), P3(10, 10, 10)}});
        Pump();
    }
    // Facets of the cube lying in the plane of one axis at a value.
    QVector<int> Face(int id, int axis, double value)
    {
        QVector<int> out;
        const CMesh& m = *doc->GetMeshModel(id);
        for (size_t i = 0; i < m.m_Facets.size(); ++i) {
            bool all = true;
            for (int c = 0; c < 3; ++c) {
                const P3& p = m.m_Vertexes[m.m_Facets[i].m_VertexIdx[c]];
                const double v = axis == 0 ? p.x : axis == 1 ? p.y : p.z;
                all = all && std::fabs(v - value) < 1e-9;
            }
            if (all) out << int(i);
        }
        return out;
    }
    const CPickRegion& Region() const { return doc->m_PickRegion; }
    std::vector<const SubModel*> Subs(int id)
    {
        std::vector<const SubModel*> out;
        for (const SubModel& s : doc->GetEntityProperty(id)->dpu.m_SubModels) out.push_back(&s);
        return out;
    }

    int cube = 0;
    QStringList order;
};

TEST_F(RegionTest, PickingGrowsRemovesAndRebindsGroups)
{
    // Nothing picked still tells the renderer, region first.
    doc->PickRegion(cube, 0, {});
    EXPECT_EQ(order, (QStringList{"pick", "render"}));
    EXPECT_EQ(Region().nGroups, 0);

    // Clicks grow one face per group (the faces meet at 90 degrees).
    doc->PickRegion(cube, 0, {Face(cube, 2, 10)[0]});
    EXPECT_EQ(Region().nGroups, 1);
    EXPECT_EQ(Region().nTotalFacets, 2);
    doc->PickRegion(-1, 0, {Face(cube, 0, 0)[0], -1, 12, 999});
    EXPECT_EQ(Region().nGroups, 2);
    EXPECT_EQ(Region().nTotalFacets, 4);
    // Out-of-range facets are dropped before any operation.
    for (int op : {3, 4, 5}) doc->PickRegion(cube, op, {-1, 12, 4096});
    EXPECT_EQ(Region().nTotalFacets, 4);

    // The renderer's undo removes the last group.
    doc->PickRegion(cube, 7, {2147483647});
    EXPECT_EQ(Region().nGroups, 2);   // the empty group of op 3 was the last
    doc->PickRegion(cube, 7, {2147483647});
    EXPECT_EQ(Region().nGroups, 1);
    EXPECT_EQ(Region().nTotalFacets, 2);
    for (int f : Face(cube, 2, 10)) EXPECT_EQ(Region().flags[size_t(f)], 1u);

    // Unpick, add to the last group, regrow with the angles.
    doc->PickRegion(cube, 5, {Face(cube, 2, 10)[0]});
    EXPECT_EQ(Region().nTotalFacets, 1);
    doc->PickRegion(cube, 4, Face(cube, 1, 0));
    EXPECT_EQ(Region().nTotalFacets, 3);
    doc->PickRegion(cube, 1, Face(cube, 1, 10));
    doc->PickRegion(cube, -3, Face(cube, 1, 10));
    EXPECT_EQ(Region().nTotalFacets, 3);

    // A pick on another mesh drops the first one's groups.
    const int other = AddBoxes({{P3(20, 0, 0), P3(5, 5, 5)}}, "other.stl");
    doc->PickRegion(other, 0, {Face(other, 2, 5)[0]});
    EXPECT_EQ(Region().mesh, doc->GetMeshModel(other));
    EXPECT_EQ(Region().nGroups, 1);
    EXPECT_EQ(Region().nTotalFacets, 2);

    // An unknown mesh: no signal at all.
    order.clear();
    doc->PickRegion(4242, 0, {0});
    EXPECT_TRUE(order.isEmpty());
    // A deleted bound mesh is never read again.
    doc->DelEntity(other);
    Pump();
    doc->PickRegion(-1, 0, {0});
    EXPECT_TRUE(order.isEmpty());
    EXPECT_EQ(Region().mesh, nullptr);
}

TEST_F(RegionTest, PaintOperationsMakeRegionSubModels)
{
    struct Case {
        const char* param;
        int type;      // -1: none added
        double depth;  // how far inside the top face the shell reaches
    } cases[] = {
        {"extruder2 0.3", SMT_Surface, 0.5},  {"extruder2 2", SMT_Separate, 2},
        {"extruder2 -2", SMT_Separate, 2},    {"cut 1", SMT_Subtract, 1},
        {"stretch 0.005", -1, 0},             {"nothing 3", -1, 0},
    };
    for (const Case& c : cases) {
        doc->ClearSubModel({cube});
        Pump();
        doc->PickRegion(cube, 0, {Face(cube, 2, 10)[0]});
        ASSERT_EQ(Region().nTotalFacets, 2) << c.param;
        render->ClearLog();
        doc->DesignRegion(c.param);
        Pump();
        const auto subs = Subs(cube);
        if (c.type < 0) {
            EXPECT_TRUE(subs.empty()) << c.param;
        } else {
            ASSERT_EQ(subs.size(), 1u) << c.param;
            EXPECT_EQ(subs[0]->subName, "Region mesh");
            EXPECT_EQ(subs[0]->subType, c.type) << c.param;
            const _BoundBox3 b = VertexBox(subs[0]->mesh);
            EXPECT_NEAR(b.min.z, 10 - c.depth, 0.02) << c.param;
            EXPECT_NEAR(b.max.z, 10, 0.02) << c.param;
            EXPECT_NEAR(b.max.x - b.min.x, 10, 0.1) << c.param;
        }
        // Every operation clears the picks but keeps the mesh bound.
        EXPECT_EQ(Region().nTotalFacets, 0) << c.param;
        EXPECT_EQ(Region().mesh, doc->GetMeshModel(cube)) << c.param;
        const auto del = render->Calls("DelEntityData");
        ASSERT_FALSE(del.empty()) << c.param;
        EXPECT_EQ(del.back().ids, QVector<int>{400});
    }

    // Stretching outwards makes a second-extruder part above the face.
    doc->ClearSubModel({cube});
    doc->PickRegion(cube, 0, {Face(cube, 2, 10)[0]});
    doc->DesignRegion("stretch 1.5");
    ASSERT_EQ(Subs(cube).size(), 1u);
    EXPECT_EQ(Subs(cube)[0]->subType, SMT_Extruder2);
    EXPECT_NEAR(VertexBox(Subs(cube)[0]->mesh).max.z, 11.5, 0.02);

    // "cut" alone ends the picking.
    doc->PickRegion(cube, 0, {Face(cube, 2, 10)[0]});
    render->ClearLog();
    doc->DesignRegion("cut");
    Pump();
    EXPECT_EQ(Region().mesh, nullptr);
    EXPECT_EQ(Subs(cube).size(), 1u);
    EXPECT_EQ(render->Calls("DelEntityData").back().ids, QVector<int>{400});
    // Nothing picked: nothing happens.
    doc->DesignRegion("cut 1");
    EXPECT_EQ(Subs(cube).size(), 1u);
}

TEST_F(RegionTest, PickedFacetsAreRemovedOrFlipped)
{
    // The region is made in world coordinates, like the entity on screen.
    render->_MoveSelectedEntities(QVector3D(0, 0, 5), {cube}, false);
    doc->PickRegion(cube, 0, {Face(cube, 2, 10)[0]});
    doc->DesignRegion("extruder2 0.3");
    ASSERT_EQ(Subs(cube).size(), 1u);
    EXPECT_NEAR(VertexBox(Subs(cube)[0]->mesh).max.z, 15, 0.02);

    const std::vector<CFacet> before = doc->GetMeshModel(cube)->m_Facets;
    doc->PickRegion(cube, 0, {Face(cube, 2, 10)[0]});
    render->ClearLog();
    doc->DesignRegion("reverse facets");
    Pump();
    EXPECT_EQ(render->Calls("UpdateMeshGLData").size(), 1u);
    int flipped = 0;
    const CMesh& m = *doc->GetMeshModel(cube);
    for (size_t i = 0; i < m.m_Facets.size(); ++i)
        flipped += before[i].m_VertexIdx[0] != m.m_Facets[i].m_VertexIdx[0] ||
                   before[i].m_VertexIdx[1] != m.m_Facets[i].m_VertexIdx[1];
    EXPECT_EQ(flipped, 2);

    doc->AnalyseModel(cube, 30);
    doc->PickRegion(cube, 0, {Face(cube, 0, 0)[0]});
    doc->DesignRegion("rm facets");
    EXPECT_EQ(doc->GetMeshModel(cube)->m_Facets.size(), 10u);
    EXPECT_TRUE(doc->GetMeshModel(cube)->m_Surfaces.empty());
    EXPECT_EQ(Region().flags.size(), 10u);
}

TEST_F(RegionTest, SurfacesAreAnalysedAndFlipped)
{
    const std::vector<CFacet> before = doc->GetMeshModel(cube)->m_Facets;
    render->ClearLog();
    EXPECT_EQ(doc->AnalyseModel(cube, 30), 0);
    EXPECT_EQ(doc->GetMeshModel(cube)->m_Surfaces.size(), 6u);
    EXPECT_EQ(doc->ReverseMesh(cube), 0);
    EXPECT_NE(doc->GetMeshModel(cube)->m_Facets[0].m_VertexIdx[1], before[0].m_VertexIdx[1]);
    EXPECT_EQ(doc->ReverseMesh(cube), 0);
    for (size_t i = 0; i < before.size(); ++i)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(doc->GetMeshModel(cube)->m_Facets[i].m_VertexIdx[c], before[i].m_VertexIdx[c]);
    EXPECT_EQ(doc->ReverseSurface(cube, {}), 0);
    EXPECT_EQ(doc->ReverseSurface(cube, {4242}), -1);
    Pump();
    // Every change, the failed surface flip too, rebuilds the record.
    EXPECT_EQ(render->Calls("UpdateMeshGLData").size(), 5u);

    render->ClearLog();
    EXPECT_EQ(doc->AnalyseModel(4242, 30), -1);
    EXPECT_EQ(doc->ReverseMesh(4242), -1);
    EXPECT_EQ(doc->ReverseSurface(4242, {}), -1);
    Pump();
    EXPECT_TRUE(render->Log().empty());
}

}  // namespace
