// The edit, view and flag words on the real core (see corefixture.h), with
// the processor's dialog requests and repaint signals recorded.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QVector3D>

#include <cmath>
#include <iostream>
#include <mutex>
#include <vector>

#include "corefixture.h"
#include "testmesh.h"

using P3 = _Point3<double>;

// Builds the small scenes of the edit tests and records what the processor and the renderer signal
// while commands run. Cube and LayerModel put a model into the document and then pump the event
// queue, so that the renderer has a record for it before the test goes on; the short accessors
// read that record back. Min, Max and Undos dereference it and need an id the renderer already
// knows. The recorded dialogs and counters are not reset between commands.
inline CMesh CubeMesh(P3 lo, double size)
{
    CMesh m;
    m.InitStorage(12);
    orvtest::AddBox(m, lo, P3(size, size, size));
    m.CalcBoundBox();
    return m;
}

class EditTest : public CoreTest {
protected:
    // The lambdas capture the fixture and are tied to no receiver object, so they stay connected
    // as long as P and R live. Neither may signal after the fixture is gone.
    void Wire() override
    {
        QObject::connect(P, &CmdProcessor::openWithFilter,
                         [this](QString f, QString k) { dialogs << "open(" + f + "," + k + ")"; });
        QObject::connect(P, &CmdProcessor::signal_UpdateDataRender, [this] { ++repaints; });
        QObject::connect(R, &CRenderBase::signal_PreviewModeChanged, [this] { ++previewChanges; });
    }

    // A cube entity of that edge at lo; the renderer selects it alone.
    int Cube(P3 lo, double size = 20, const QString& path = "/models/cube.stl")
    {
        const int id = doc->_AddMesh2Doc(CubeMesh(lo, size), path, 0, 0);
        Pump();
        return id;
    }
    // A layer model of n layers with a record in the renderer.
    int LayerModel(int layers)
    {
        CDataDoc::LayerNode& node = doc->NewLayerNode();
        node.first.m_nEntityID = doc->GenNewEntityID(0);
        node.second.type = CDataDoc::PathLayersEntity;
        node.second.name = "layers";
        // The parameters are keyed by height in steps of 0.2: three layers get 0.2, 0.4 and 0.6.
        for (int k = 0; k < layers; ++k)
            node.second.dpu.m_LayerPathParams[0.2 * (k + 1)] = pc->CfgManager().GetGeneralConfig();
        R->AddLayerGLData(&node.first, 0);
        Pump();
        return node.first.m_nEntityID;
    }

    // Prop and Rec give null for an id that is gone, and tests use that to check a deletion.
    CDataDoc::EntityProperty* Prop(int id) { return doc->GetEntityProperty(id); }
    const ShaderData* Rec(int id) { return R->GetShaderDataByID(id); }
    QVector3D Min(int id) { return Rec(id)->boxMin; }
    QVector3D Max(int id) { return Rec(id)->boxMax; }
    QMatrix4x4 Mat(int id) { return R->GetEntityCurMat(id); }
    size_t Undos(int id) { return Rec(id)->undoList.size(); }
    bool Flag(int id, unsigned bit) { return R->GetEntityFlag(id, bit); }
    std::vector<int> Selected() { return R->GetSelectedIDs(T_Mesh | T_Layers, true); }

    int CountUI(const QString& cmd) { return UICmds().count(cmd); }

    QStringList dialogs;
    int repaints = 0;
    int previewChanges = 0;
};

inline void ExpectVec(const QVector3D& v, float x, float y, float z, float tol = 1e-3f)
{
    EXPECT_NEAR(v.x(), x, tol);
    EXPECT_NEAR(v.y(), y, tol);
    EXPECT_NEAR(v.z(), z, tol);
}

inline bool AllFinite(const QMatrix4x4& m)
{
    for (int i = 0; i < 16; ++i)
        if (!std::isfinite(m.constData()[i])) return false;
    return true;
}
