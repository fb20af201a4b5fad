// Scenes for the pixel tests: models loaded through the document, layer
// models handed to the renderer, views framed on a box, and pixel counts
// inside projected boxes.
#pragma once

#include <gtest/gtest.h>

#include <QOpenGLContext>
#include <QRect>
#include <QTemporaryDir>

#include <cstring>
#include <functional>
#include <vector>

#include "../../../engine/preview/gldata/gldata_fixture.h"
#include "settings/ConfigManager.h"
#include "mesh/cmesh.h"
#include "glharness.h"
#include "settings/paramcontrol.h"
#include "testmesh.h"

namespace glscene {

using P3 = _Point3<double>;

constexpr int kBg[3] = {176, 196, 222};
inline QRgb Background() { return qRgb(kBg[0], kBg[1], kBg[2]); }

// The plate's top centre.
inline QVector3D PlateCentre(CDataRender* r)
{
    ShaderData* plat = r->GetShaderDataByID(100);
    EXPECT_TRUE(plat);
    if (!plat) return QVector3D();
    return QVector3D((plat->boxMin.x() + plat->boxMax.x()) / 2, (plat->boxMin.y() + plat->boxMax.y()) / 2, 0);
}

class SceneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        h = &glh::Get();
        ASSERT_TRUE(h->window);
        r = h->Render();
        doc = h->Doc();
        pc = ParamControl::Instance();
        ClearAll();
        glh::ClearWarnings();
    }
    void TearDown() override
    {
        ClearAll();
        EXPECT_TRUE(glh::Warnings().isEmpty()) << glh::Warnings().join("\n").toStdString();
    }

    // No entity, no clip plane, meshes shown, layers not, one nozzle, the
    // default colours and view.
    void ClearAll()
    {
        h->ClearScene();
        for (unsigned i = 0; i < MAX_CLIPS; ++i) r->Clip_Enable(i, 0);
        {
            std::lock_guard<std::recursive_mutex> lock(r->StateMutex());
            for (ClipPlane& c : r->m_ClipPlanes) c.flags &= 0xf;
            r->m_nCurAxis = -1;
            r->m_nShowFlags = 0;
            r->m_nLayerFirst = 0;
            r->m_nLayerLast = 100000;
        }
        pc->setShow3D(1);
        pc->setShow2D(0);
        r->SetPrevConfig(QString());
        r->SetPathSimuMode(0);
        pc->CfgManager().GetGeneralConfig().SetItemIntValue("Extruder 2", 0);
        pc->CfgManager().GetGeneralConfig().SetItemIntValue("Extruder 3", 0);
        r->ResetView();
        glh::Harness::Pump();
    }

    // Draws a frame, then reads the record's vertex buffer back: the record
    // waits for no upload and its buffer holds exactly `built`.
    void ExpectBufferHolds(int id, const GLMeshData& built)
    {
        r->UpdateRender();
        ASSERT_TRUE(h->NextFrame());
        std::vector<GLMeshVertex> read(built.size());
        {
            std::lock_guard<std::recursive_mutex> lock(r->StateMutex());
            ShaderData* s = r->GetShaderDataByID(id);
            ASSERT_TRUE(s);
            EXPECT_EQ(s->uploadKind, 0);
            EXPECT_FALSE(s->meshFill);
            ASSERT_TRUE(s->vbo.isCreated());
            QOpenGLContext* ctx = h->window->openglContext();
            ASSERT_TRUE(ctx && ctx->makeCurrent(h->window));
            ASSERT_TRUE(s->vbo.bind());
            ASSERT_EQ(s->vbo.size(), int(built.size() * sizeof(GLMeshVertex)));
            EXPECT_TRUE(s->vbo.read(0, read.data(), s->vbo.size()));
            s->vbo.release();
        }
        EXPECT_EQ(std::memcmp(read.data(), built.data(), read.size() * sizeof(GLMeshVertex)), 0);
    }

    // Writes a box as STL and loads it through the document; its entity ID.
    int LoadBox(P3 lo, P3 size)
    {
        CMesh m;
        m.InitStorage(12);
        orvtest::AddBox(m, lo, size);
        m.CalcBoundBox();
        const QString path = dir.path() + QString("/box%1.stl").arg(++files);
        EXPECT_EQ(m.SaveSTL(path.toStdString()), 0);
        EXPECT_EQ(doc->LoadModel(path), 0);
        const int id = doc->m_Meshes.back().first.m_nEntityID;
        WaitRecord(id);
        return id;
    }

    void WaitRecord(int id)
    {
        EXPECT_TRUE(glh::WaitFor([&] { return r->GetShaderDataByID(id) != nullptr; })) << id;
        glh::Harness::Pump();
    }

    // A layer model of square contours, layer i at height heights[i], given
    // to the renderer.
    int AddLayers(int id, const std::vector<std::pair<double, QRectF>>& squares, int selMode)
    {
        CLayers layers;
        layers.m_nEntityID = id;
        for (const auto& s : squares) {
            const QRectF& q = s.second;
            layers.push_back(gltest::MakeLayer(
                s.first, 0.2,
                {gltest::MakeContour({{q.left(), q.top()},
                                      {q.right(), q.top()},
                                      {q.right(), q.bottom()},
                                      {q.left(), q.bottom()},
                                      {q.left(), q.top()}})}));
        }
        r->AddLayerGLData(&layers, selMode);
        glh::Harness::Pump();
        return id;
    }

    // Looks at the box from the usual direction, the box filling about a
    // third of the window's height.
    void FrameOn(QVector3D lo, QVector3D hi, float scale = 3.0f)
    {
        r->ResetProject((hi - lo).length() * scale);
        r->ResetWorld(lo, hi);
    }

    // Looks straight down on the box.
    void TopView(QVector3D lo, QVector3D hi, float scale = 3.0f)
    {
        FrameOn(lo, hi, scale);
        {
            std::lock_guard<std::recursive_mutex> lock(r->StateMutex());
            ViewState& v = r->m_ViewStack.back();
            v.matRotate.setToIdentity();
            v.matRotate.translate(-v.vCenter);
        }
    }

    // Screen rectangle of a world box, shrunk by a fraction of its size on
    // every side.
    QRect ProjectedBox(QVector3D lo, QVector3D hi, double shrink = 0.0) const
    {
        double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
        for (int i = 0; i < 8; ++i) {
            const QVector3D p(i & 1 ? hi.x() : lo.x(), i & 2 ? hi.y() : lo.y(), i & 4 ? hi.z() : lo.z());
            QPointF px;
            EXPECT_TRUE(h->Project(p, px));
            x0 = std::min(x0, px.x());
            y0 = std::min(y0, px.y());
            x1 = std::max(x1, px.x());
            y1 = std::max(y1, px.y());
        }
        const double dx = (x1 - x0) * shrink, dy = (y1 - y0) * shrink;
        return QRect(QPoint(int(x0 + dx), int(y0 + dy)), QPoint(int(x1 - dx), int(y1 - dy)));
    }

    QPoint Pixel(QVector3D world) const
    {
        QPointF px;
        EXPECT_TRUE(h->Project(world, px));
        return px.toPoint();
    }

    // Fraction of the rectangle's pixels for which test holds.
    static double Fraction(const QImage& img, const QRect& rect, const std::function<bool(QRgb)>& test)
    {
        const QRect q = rect.intersected(img.rect());
        if (q.isEmpty()) return 0.0;
        long n = 0, hit = 0;
        for (int y = q.top(); y <= q.bottom(); ++y)
            for (int x = q.left(); x <= q.right(); ++x, ++n)
                if (test(img.pixel(x, y))) ++hit;
        return double(hit) / double(n);
    }

    glh::Harness* h = nullptr;
    CDataRender* r = nullptr;
    CDataDoc* doc = nullptr;
    ParamControl* pc = nullptr;
    QTemporaryDir dir;
    int files = 0;
};

}  // namespace glscene
