// A renderer without a window or OpenGL context, over the parameter model's
// view flags,
// its prompts and command lines relayed by the hub and recorded there, and
// its requests for box refreshes recorded.
#pragma once

#include <gtest/gtest.h>

#include <QVector3D>
#include <QVector4D>

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "../../../engine/preview/gldata/gldata_fixture.h"
#include "render/CDataRender.h"
#include "commands/CUIBinder.h"
#include "appenv.h"
#include "mesh/cmesh.h"
#include "settings/paramcontrol.h"
#include "slice/path.h"
#include "testmesh.h"

using P3 = _Point3<double>;

// A box mesh of the given entity ID, its bound box computed.
inline CMesh BoxMesh(int id, P3 lo, P3 size)
{
    CMesh m;
    m.InitStorage(12);
    orvtest::AddBox(m, lo, size);
    m.m_nEntityID = id;
    m.CalcBoundBox();
    return m;
}

// Colours compare to the palette's four decimals.
inline void ExpectColor(const QVector4D& c, float r, float g, float b, float a)
{
    EXPECT_NEAR(c.x(), r, 1e-4) << "red";
    EXPECT_NEAR(c.y(), g, 1e-4) << "green";
    EXPECT_NEAR(c.z(), b, 1e-4) << "blue";
    EXPECT_NEAR(c.w(), a, 1e-4) << "alpha";
}

inline void ExpectVec(const QVector3D& v, float x, float y, float z, float tol = 1e-3f)
{
    EXPECT_NEAR(v.x(), x, tol);
    EXPECT_NEAR(v.y(), y, tol);
    EXPECT_NEAR(v.z(), z, tol);
}

inline bool MatNear(const QMatrix4x4& a, const QMatrix4x4& b, float tol = 1e-4f)
{
    for (int i = 0; i < 16; ++i)
        if (std::fabs(a.constData()[i] - b.constData()[i]) > tol) return false;
    return true;
}

class RenderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        orvtest::Env();
        pc = ParamControl::Instance();
        hub = CUIBinder::Instance();
        // Each test starts from the parameter model's start-up state (simple
        // layout, 3D view, no region picking) and its own copy of the
        // general configuration.
        pc->setUIModel(0);
        pc->setShow3D(1);
        pc->setShowPickParam(0);
        general = pc->CfgManager().GetGeneralConfig();
        cmdConn = QObject::connect(hub, &CUIBinder::signal_Cmd, [this](QString c) { cmds << c; });
        R.reset(new CDataRender);
        hub->Relay(R.get());
        R->SetViewFlags(pc->ViewFlags());
        R->m_BoxRefresher = [this](std::vector<int> ids, bool vol) { boxCalls.emplace_back(ids, vol); };
        orvtest::Env().prompts.clear();
        orvtest::Env().uiCmds.clear();
    }
    void TearDown() override
    {
        QObject::disconnect(cmdConn);
        R.reset();
        pc->CfgManager().GetGeneralConfig() = general;
    }

    // Adds box meshes (the size at lo) and returns nothing; the records get
    // the mesh boxes.
    void AddBox(int id, P3 lo, P3 size)
    {
        meshes.push_back(std::unique_ptr<CMesh>(new CMesh(BoxMesh(id, lo, size))));
        R->AddMeshGLData(meshes.back().get(), 0);
    }
    ShaderData& Rec(int id)
    {
        ShaderData* s = R->GetShaderDataByID(id);
        EXPECT_NE(s, nullptr) << id;
        static ShaderData none;
        return s ? *s : none;
    }
    std::vector<std::pair<QString, int>>& Prompts() { return orvtest::Env().prompts; }
    QStringList& UiCmds() { return orvtest::Env().uiCmds; }

    ParamControl* pc = nullptr;
    CUIBinder* hub = nullptr;
    ParamTree general;
    std::unique_ptr<CDataRender> R;
    std::vector<std::unique_ptr<CMesh>> meshes;
    QStringList cmds;
    std::vector<std::pair<std::vector<int>, bool>> boxCalls;
    QMetaObject::Connection cmdConn;
};
