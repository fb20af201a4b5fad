// Entity information prompts, facet normals and pause layers.
#include <QTextStream>

#include <cmath>

#include "document/CDataDoc.h"
#include "render/CRenderBase.h"
#include "base/orvassert.h"

namespace {

QString Fixed2(double v)
{
    return QString::number(v, 'f', 2);
}

}  // namespace

// Reports on meshes and on both kinds of layer model; an unknown ID or another type gives no
// output.
void CDataDoc::ShowEntityInfo(int nEntityID)
{
    EntityProperty* property = GetEntityProperty(nEntityID);
    if (!property) return;
    const _BoundBox3 box = GetEntityCurBox(nEntityID, true);
    if (property->type == MeshEntity) {
        auto node = FindMeshNode(nEntityID);
        CMesh* mesh = node != m_Meshes.end() ? &node->first : nullptr;
        ORV_ASSERT(mesh);
        const double area = mesh->GetSurfaceArea(true);
        const double volume = mesh->GetVolume(true);
        Prompt(QString("Model(%1): %2").arg(mesh->m_nEntityID).arg(property->path), 0);
        // Lengths are in millimetres, hence the divisors: an area of 250 mm2 is shown as 2.50 cm2
        // and a volume of 12500 mm3 as 12.50 cm3.
        Prompt(QString("Facets: %1    Vertexes: %2    Area: %3cm2    Volumn: %4cm3")
                   .arg(mesh->m_Facets.size())
                   .arg(mesh->m_Vertexes.size())
                   .arg(Fixed2(area / 100))
                   .arg(Fixed2(volume / 1000)),
               0);
        QString line;
        QTextStream ts(&line);
        ts.setRealNumberNotation(QTextStream::FixedNotation);
        ts.setRealNumberPrecision(2);
        const _Point3<double> d = box.max - box.min;
        ts << "Size:" << "(" << d.x << ", " << d.y << ", " << d.z << ")" << "    Min:" << "(" << box.min.x << ", "
           << box.min.y << ", " << box.min.z << ")" << "    Max:" << "(" << box.max.x << ", " << box.max.y << ", "
           << box.max.z << ")";
        ts.flush();
        Prompt(line, 0);
    } else if (property->type == PathLayersEntity || property->type == TaskLayersEntity) {
        CLayers* layers = GetLayerModel(nEntityID);
        ORV_ASSERT(layers);
        Prompt(QString("Layer Model(%1): %2").arg(layers->m_nEntityID).arg(property->path), 0);
        Prompt(QString("Layers: %1  from: %2 to: %3")
                   .arg(layers->size())
                   .arg(Fixed2(box.min.z))
                   .arg(Fixed2(box.max.z)),
               0);
    }
}

// Tells the volume of a mesh as it is placed now. The placement is baked in, measured and taken
// back, so a mesh scaled by 2 along all three axes shows eight times its unscaled volume.
void CDataDoc::EntityInfo(int nEntityID)
{
    EntityProperty* property = GetEntityProperty(nEntityID);
    if (!property) return;
    ORV_ASSERT(property==nullptr || property->type!=EntityType::UnknowEntity);
    if (property->type != MeshEntity) return;
    auto node = FindMeshNode(nEntityID);
    CMesh* pMesh = node != m_Meshes.end() ? &node->first : nullptr;
    ORV_ASSERT(pMesh);
    double volume = 0.0;
    // While other work is running the vertices must not be changed under it, so the volume stored
    // earlier is shown, even if the placement has changed since.
    if (ForeignBusy()) {
        volume = pMesh->m_dVolume;
    } else {
        ApplyGLTrans(*pMesh);
        volume = pMesh->GetVolume(true);
        // Taken only now because ApplyGLTrans locks the same mutex itself and std::mutex cannot be
        // locked twice by one thread. The lock keeps MeshWorldBox from reading the vertices while
        // they are put back.
        std::lock_guard<std::mutex> lock(m_TransMutex);
        if (!pMesh->m_OrgVertexes.empty()) pMesh->m_Vertexes = pMesh->m_OrgVertexes;
    }
    // The volume is shown in cubic centimetres.
    Prompt(property->name + " Volumn: " + QString::number(volume * 0.001, 'g', 6) + " cm3", 0);
}

void CDataDoc::SelectEntifyInfo(int nEntityID)
{
    EntityProperty* property = GetEntityProperty(nEntityID);
    if (!property) return;
    Prompt("Select : " + property->name, 0);
}

void CDataDoc::ElementInfo(int nEntityID, int)
{
    (void)GetMeshModel(nEntityID);
}

// Gives the unit normal of a facet before any placement. An unknown mesh, an index out of range
// and a facet without area all give the zero vector, so callers must be ready for a length of 0.
_Point3<double> CDataDoc::GetOriginFacetNormal(int nEntityID, int nFacet)
{
    CMesh* mesh = GetMeshModel(nEntityID);
    // The test for a negative index comes before the cast, which would turn -1 into a huge
    // unsigned number.
    if (!mesh || nFacet < 0 || size_t(nFacet) >= mesh->m_Facets.size()) return _Point3<double>(0, 0, 0);
    const std::vector<_Point3<double>>& v = mesh->m_OrgVertexes.empty() ? mesh->m_Vertexes : mesh->m_OrgVertexes;
    const CFacet& f = mesh->m_Facets[size_t(nFacet)];
    const _Point3<double> a = v[f.m_VertexIdx[0]], b = v[f.m_VertexIdx[1]], c = v[f.m_VertexIdx[2]];
    const _Point3<double> u = b - a, w = c - a;
    // Cross product of two edges, so the corner order decides the side: (0,0,0), (1,0,0), (0,1,0)
    // gives (0,0,1).
    const _Point3<double> n(u.y * w.z - u.z * w.y, u.z * w.x - u.x * w.z, u.x * w.y - u.y * w.x);
    const double len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    // Corners on one line give a length of 0; n is then returned as it is, since dividing would
    // yield NaN.
    return len > 0 ? _Point3<double>(n.x / len, n.y / len, n.z / len) : n;
}

// ---- pause layers -----------------------------------------------------------

void CDataDoc::Pause(int nID, int nLayerIdx)
{
    TogglePauseAt(nID, nLayerIdx);
}

void CDataDoc::TogglePauseAt(int nEntityID, int nLayer)
{
    if (RefuseWhileBusy()) return;
    TextTranslator* lang = &Context().Translator();
    EntityProperty* p = GetEntityProperty(nEntityID);
    if (!p) {
        Warning(lang->Trans_QStr("Error"), lang->Trans_QStr("Can't find the layer model"));
        return;
    }
    // Only layer models carry pause marks; on a mesh the call does nothing and gives no warning.
    if (p->type != PathLayersEntity && p->type != TaskLayersEntity) return;
    // m_LayerPathParams has one entry per layer, so with 100 layers the indexes 0 to 99 are
    // accepted and 100 brings the warning.
    if (nLayer >= 0 && size_t(nLayer) < p->dpu.m_LayerPathParams.size()) {
        p->dpu.SetPauseFlag(nLayer, !p->dpu.GetPauseFlag(nLayer));
        // The flag alone does not reach the view; the renderer works from the map sent here.
        UpdatePauseLayers();
    } else {
        Warning(lang->Trans_QStr("Error"), lang->Trans_QStr("The layer ID is out of range!"));
    }
}

// Builds the map anew from all layer models instead of changing single entries. A model whose last
// mark was cleared is simply left out of it, so this has to run after every change of marks or of
// the list of layer models.
void CDataDoc::UpdatePauseLayers()
{
    std::map<int, IndexVec> pauses;
    for (LayerNode& n : m_LayerModels) {
        std::vector<uint32_t> marks;
        n.second.dpu.GetAllPauseLayer(marks);
        if (!marks.empty()) pauses[n.first.m_nEntityID] = IndexVec(marks.begin(), marks.end());
    }
    Render()->SetPauseLayers(std::move(pauses));
    emit signal_UpdateDataRender();
}
