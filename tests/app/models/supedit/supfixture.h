// The support editor model and the support words on the real core (see
// corefixture.h) with the real support builder: a model with an overhanging slab, a hanging ridge and a hanging
// tip gets surface, edge and point supports.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <QVariantList>
#include <QVariantMap>

#include <iostream>
#include <thread>
#include <vector>

#include "models/CSupModifier.h"
#include "support/CSupportBuilder.h"
#include "corefixture.h"
#include "testmesh.h"

namespace suped {

using P3 = _Point3<double>;

// A closed upside-down roof along x, its ridge (the bottom edge) from (x0,
// y0, z0) over n steps of d mm; the long faces slope up at 60 degrees.
inline void AddKeel(CMesh& m, P3 o, int n, double d)
{
    const double h = 3.46;
    auto b = [&](int i) { return o + P3(i * d, 0, 0); };
    auto l = [&](int i) { return o + P3(i * d, -2, h); };
    auto r = [&](int i) { return o + P3(i * d, 2, h); };
    for (int i = 0; i < n; ++i) {
        orvtest::AddTri(m, b(i), b(i + 1), l(i + 1));
        orvtest::AddTri(m, b(i), l(i + 1), l(i));
        orvtest::AddTri(m, b(i + 1), b(i), r(i));
        orvtest::AddTri(m, b(i + 1), r(i), r(i + 1));
        orvtest::AddTri(m, l(i), r(i + 1), r(i));
        orvtest::AddTri(m, l(i), l(i + 1), r(i + 1));
    }
    orvtest::AddTri(m, b(0), l(0), r(0));
    orvtest::AddTri(m, b(n), r(n), l(n));
}

// A cone standing on its tip at o (radius 5 at 10 mm above it, 8 sides).
inline void AddTipCone(CMesh& m, P3 o)
{
    auto rim = [&](int k) {
        const double a = 2 * 3.14159265358979323846 * (k % 8) / 8;
        return o + P3(5 * std::cos(a), 5 * std::sin(a), 10);
    };
    for (int k = 0; k < 8; ++k) {
        orvtest::AddTri(m, o, rim(k + 1), rim(k));
        orvtest::AddTri(m, o + P3(0, 0, 10), rim(k), rim(k + 1));
    }
}

// A table (a pillar under a wide slab), a hanging ridge and a hanging tip.
inline CMesh SupportModel()
{
    CMesh m;
    m.InitStorage(200);
    orvtest::AddBox(m, P3(5, 5, 0), P3(10, 10, 20));
    orvtest::AddBox(m, P3(-10, -10, 20), P3(40, 40, 5));
    AddKeel(m, P3(60, 0, 10), 6, 1.0);
    AddTipCone(m, P3(100, 0, 5));
    m.CalcBoundBox();
    return m;
}

inline CMesh Cube(P3 lo, double size)
{
    CMesh m;
    m.InitStorage(12);
    orvtest::AddBox(m, lo, P3(size, size, size));
    m.CalcBoundBox();
    return m;
}

class SupTest : public CoreTest {
protected:
    void Wire() override
    {
        S = CSupModifier::Instance();
        QObject::connect(P, &CmdProcessor::signal_UpdateDataRender, [this] { ++repaints; });
        QObject::connect(S, &CSupModifier::signal_UpdateCurSupList, [this] { ++curListSignals; });
        QObject::connect(S, &CSupModifier::signal_UpdateFilterSupList, [this] { ++filterListSignals; });
        QObject::connect(S, &CSupModifier::signal_CurSupIdxChanged, [this](int row) { rows.push_back(row); });
        QObject::connect(hub, &CUIBinder::signal_Wait,
                         [this](int ms, bool idle, bool progress, QString prompt, QString stop) {
                             waits << QString("%1 %2 %3 %4 [%5]").arg(ms).arg(idle).arg(progress).arg(prompt, stop);
                         });
    }

    // Turns the event loop until the UI command arrives (at most 60 s).
    bool WaitUI(const QString& cmd)
    {
        QElapsedTimer t;
        t.start();
        while (!UICmds().contains(cmd) && t.elapsed() < 60000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(2);
        }
        Pump();
        return UICmds().contains(cmd);
    }
    // The model as an entity, selected alone.
    int AddModel(const CMesh& mesh)
    {
        const int id = doc->_AddMesh2Doc(mesh, "/models/supmodel.stl", 0, 0);
        Pump();
        R->SelectSingletonEntity(T_Mesh | T_Layers, id);
        return id;
    }
    // "support" on the selected model, up to "sup initialized" and the
    // editor's "filter initset".
    int Design(const CMesh& mesh)
    {
        const int id = AddModel(mesh);
        Run("support");
        EXPECT_TRUE(WaitUI("sup initialized"));
        S->processCmd("filter initset");
        Pump();
        return id;
    }

    CSupportBuilder& Builder(int id) { return doc->GetEntityProperty(id)->dpu.m_SupBuilder; }
    CSupport& Sup(int id, int i) { return Builder(id).m_Supports[size_t(i)]; }
    // Support indices of that kind.
    std::vector<int> OfType(int id, int type)
    {
        std::vector<int> v;
        for (int i = 0; i < Builder(id).GetSupportCount(); ++i)
            if (Sup(id, i).m_Type == type) v.push_back(i);
        return v;
    }
    bool Hidden(int recordID) { return R->GetEntityFlag(recordID, S_Hidden); }
    // Whether all three records of the support are hidden / shown.
    bool AllHidden(int id, int i)
    {
        const CSupport& s = Sup(id, i);
        return Hidden(s.m_TopSurf.m_nEntityID) && Hidden(s.m_TopMesh.m_nEntityID) && Hidden(s.m_BodyMesh.m_nEntityID);
    }
    static std::vector<int> Ids(const QVariantList& list)
    {
        std::vector<int> v;
        for (const QVariant& item : list) v.push_back(item.toMap().value("s_id").toInt());
        return v;
    }

    CSupModifier* S = nullptr;
    int repaints = 0;
    int curListSignals = 0;
    int filterListSignals = 0;
    std::vector<int> rows;
    QStringList waits;
};

}  // namespace suped
