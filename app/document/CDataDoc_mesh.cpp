// Adding mesh entities built elsewhere, their report and colours.
#include "document/CDataDoc.h"
#include "render/CRenderBase.h"
#include "render/ColorDef.h"
#include "util/cfutility.h"
#include "base/orvassert.h"

// Reports the mesh and fills in its property. The mesh must already sit in the document under its
// final id, because the property is looked up by that id.
void CDataDoc::UpdateMeshProperty(CMesh& mesh, const QString& path, bool bMakeConfig)
{
    // Lengths are in millimetres, so the report divides the area by 100 and the volume by 1000: an
    // area of 250 is shown as 2.50 cm2.
    const double area = mesh.GetSurfaceArea(true);
    const double volume = mesh.GetVolume(true);
    Prompt("--- Load model: " + path, 0);
    Prompt(QString("Facets: %1  Vertexes: %2  Area: %3cm2  Volumn: %4cm3")
               .arg(mesh.m_Facets.size())
               .arg(mesh.m_Vertexes.size())
               .arg(QString::number(area / 100, 'f', 2))
               .arg(QString::number(volume / 1000, 'f', 2)),
           0);
    ORV_ASSERT(mesh.m_nEntityID>0);
    EntityProperty* p = GetEntityProperty(mesh.m_nEntityID);
    ORV_ASSERT(p);
    p->path = path;
    p->name = GetFileName(path);
    p->type = MeshEntity;
    // Called for its side effect of making the configuration; the result is not needed.
    if (bMakeConfig) GetEntityCurMainConfig(mesh.m_nEntityID);
}

int CDataDoc::_AddMesh2Doc(const CMesh& mesh, QString path, int id, int typeFlags)
{
    if (RefuseWhileBusy()) return DOC_ERR_BUSY;
    m_Meshes.emplace_back();
    MeshNode& node = m_Meshes.back();
    node.first = mesh;
    // The type is set here already so that no lookup meets an unknown one.
    node.second.type = MeshEntity;
    // An id of 0 asks for a new one. Any other value is taken unchecked, so the caller must see
    // that it is not in use.
    const int nID = id != 0 ? id : GenNewEntityID(-1);
    node.first.m_nEntityID = nID;
    emit signal_AddMeshToGL(&node.first, 1);
    if (typeFlags > 0) {
        // Three shades of one base colour are sent: the colour itself, a dark one at 0.3 and one
        // scaled by the palette's factor.
        const QVector4D c = _GenMeshColor(nID, -1, SMT_Union);
        const float k = Render()->Palette().m_fColorScale;
        emit signal_SetMeshTypeColor(nID, typeFlags, QVector<QVector4D>{c, 0.3f * c, k * c});
    }
    UpdateMeshProperty(node.first, path);
    return nID;
}

QVector4D CDataDoc::_GenMeshColor(int nSubID, int nParentID, SubModelType type) const
{
    const ColorDef& palette = Render()->Palette();
    const QVector4D distinct = ColorDef::At(palette.m_EntityColors, nSubID);
    // Without a parent the mesh is an entity of its own and is coloured by its id, whatever its
    // type.
    if (nParentID <= 0) return distinct;
    switch (type) {
    case SMT_Union:
        return ColorDef::At(palette.m_ExtruderColors, 0);
    case SMT_Extruder2:
        return ColorDef::At(palette.m_ExtruderColors, 1);
    case SMT_Extruder3:
        return ColorDef::At(palette.m_ExtruderColors, 2);
    case SMT_Support:
        return palette.m_SupColor4;
    case SMT_PurgeTower:
        return palette.m_SubTypeColor;
    default:
        // Other sub-mesh types take the colour of their own id, dimmed to 85 percent.
        return 0.85f * distinct;
    }
}
