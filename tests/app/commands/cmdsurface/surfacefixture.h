// The command processor over the hub, the real document and the view's
// renderer (without a window), for the surface, paint, image and thumbnail
// words. Text images need fonts, so the process runs a GUI application on
// the offscreen platform.
#pragma once

#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <map>
#include <set>

#include "../cmdedit/editfixture.h"
#include "util/TLanguage.h"

namespace surftest {

// Made before any test asks for the application environment.
class GuiApp : public ::testing::Environment {
public:
    void SetUp() override
    {
        static int argc = 1;
        static char arg0[] = "orv_cmdsurface";
        static char* argv[] = {arg0, nullptr};
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        if (!QCoreApplication::instance()) new QGuiApplication(argc, argv);
    }
};

// Every test of the executable runs with the application object.
inline ::testing::Environment* const s_gui = ::testing::AddGlobalTestEnvironment(new GuiApp);

}  // namespace surftest

class SurfTest : public EditTest {
protected:
    void SetUp() override
    {
        EditTest::SetUp();
        pc->m_Dirs["Temp_Task"] = dirs.path() + "/task";
        QObject::connect(hub, &CUIBinder::signal_uiJsonCmd, [this](QString c) { jsonCmds << c; });
    }

    // The vertex order of every facet of the entity's mesh.
    std::vector<std::array<uint32_t, 3>> Facets(int id)
    {
        std::vector<std::array<uint32_t, 3>> out;
        for (const CFacet& f : doc->GetMeshModel(id)->m_Facets)
            out.push_back({f.m_VertexIdx[0], f.m_VertexIdx[1], f.m_VertexIdx[2]});
        return out;
    }
    // Facet indexes of the mesh's surface with that number.
    std::set<uint32_t> SurfaceFacets(int id, int surf)
    {
        for (const MeshSurface& s : doc->GetMeshModel(id)->m_Surfaces)
            if (s.m_nEntityID == surf) return std::set<uint32_t>(s.m_FacetIdxs.begin(), s.m_FacetIdxs.end());
        return {};
    }
    // Facets whose order differs between the two snapshots.
    static std::set<uint32_t> Changed(const std::vector<std::array<uint32_t, 3>>& a,
                                      const std::vector<std::array<uint32_t, 3>>& b)
    {
        std::set<uint32_t> out;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i)
            if (a[i] != b[i]) out.insert(uint32_t(i));
        return out;
    }
    QString ImageDir() const { return dirs.path() + "/task/Image"; }

    QStringList jsonCmds;
};
