// The road fixture with meshes made in memory: boxes side by side as one
// mesh entity, layer models made by hand and the world box of a mesh.
#pragma once

#include <QDir>
#include <QFileInfo>

#include <cmath>
#include <initializer_list>
#include <vector>

#include "../docroad/roadfixture.h"

class OpsTest : public RoadTest {
protected:
    using P3 = orvtest::P3;
    struct Box {
        P3 lo;
        P3 size;
    };

    void SetUp() override
    {
        RoadTest::SetUp();
        modelDir = folders.path() + "/models";
        QDir().mkpath(modelDir);
        pc->m_UserDirs["Model"] = modelDir;
    }

    static CMesh Boxes(std::initializer_list<Box> boxes)
    {
        CMesh m;
        m.InitStorage(unsigned(12 * boxes.size()));
        for (const Box& b : boxes) orvtest::AddBox(m, b.lo, b.size);
        m.CalcBoundBox();
        return m;
    }
    int AddBoxes(std::initializer_list<Box> boxes, const QString& name = "part.stl")
    {
        return AddMesh(Boxes(boxes), folders.path() + "/" + name);
    }

    // A path layer model of one layer at height z holding one square
    // contour (micrometres), with a render record.
    int AddPathLayers(double z = 0.2, long long side = 10000, int type = CDataDoc::PathLayersEntity)
    {
        CDataDoc::LayerNode& node = doc->NewLayerNode();
        CLayer layer;
        layer.m_dHeight = z;
        Contour c;
        c.push_back({0, 0});
        c.push_back({side, 0});
        c.push_back({side, side});
        c.push_back({0, side});
        layer.m_Contours.push_back(c);
        node.first.push_back(layer);
        node.first.m_nEntityID = doc->GenNewEntityID(-1);
        node.second.type = CDataDoc::EntityType(type);
        node.second.path = folders.path() + (type == CDataDoc::PathLayersEntity ? "/p.layer" : "/t.tsk");
        node.second.name = QFileInfo(node.second.path).fileName();
        render->AddLayerGLData(&node.first, 1);
        return node.first.m_nEntityID;
    }

    int CountMeshes() const { return int(doc->m_Meshes.size()); }
    CDataDoc::MeshNode* Node(int id)
    {
        for (auto& n : doc->m_Meshes)
            if (n.first.m_nEntityID == id) return &n;
        return nullptr;
    }
    static _BoundBox3 VertexBox(const CMesh& m)
    {
        _BoundBox3 b;
        for (const P3& p : m.m_Vertexes) b.Add(p);
        return b;
    }
    static void ExpectPoint(const P3& p, double x, double y, double z, const char* what = "")
    {
        EXPECT_NEAR(p.x, x, 1e-4) << what;
        EXPECT_NEAR(p.y, y, 1e-4) << what;
        EXPECT_NEAR(p.z, z, 1e-4) << what;
    }

    QString modelDir;
};
