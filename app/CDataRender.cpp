/*
 * Answers the renderer's interface with fixed results: queries give an identity matrix, a null
 * record, an empty selection or a preset box, and the drawing and input slots leave everything as
 * it was. The constructor initialises the shared colour definitions. Deletion is the one request
 * that produces a signal, sent from within the call itself.
 */
#include "CDataRender.h"

#include "ColorDef.h"

CDataRender::CDataRender() : CRenderBase(nullptr)
{
    ColorDef::Instance()->Init();
}

CDataRender::~CDataRender() = default;

QMatrix4x4 CDataRender::GetEntityCurMat(int)
{
    // A default-constructed QMatrix4x4 is the identity, so a caller that multiplies by it leaves
    // its points where they are.
    return QMatrix4x4();
}

CDataRender::ShaderData* CDataRender::GetShaderDataByID(int)
{
    // Callers have to test the result before using it, since null is the answer for every ID.
    return nullptr;
}

std::vector<int> CDataRender::GetSelectedIDs(int, bool)
{
    return {};
}

bool CDataRender::GetEntitiesBox(int, QVector3D& min, QVector3D& max, bool, bool)
{
    // The box is filled in even though the result is false, so a caller that ignores the result
    // works with a 100-unit cube at the origin rather than with uninitialised values.
    min = QVector3D(0, 0, 0);
    max = QVector3D(100, 100, 100);
    return false;
}

void CDataRender::GetEntitiesBox(std::vector<int>, QVector3D& min, QVector3D& max)
{
    // An inverted box, min above max, stands for "nothing enclosed". It is also the right start
    // for growing: adding a point at x = 5 gives min(1e10, 5) = 5 and max(-1e10, 5) = 5. Test for
    // min > max before taking a size or centre from it.
    min = QVector3D(1e10f, 1e10f, 1e10f);
    max = QVector3D(-1e10f, -1e10f, -1e10f);
}

bool CDataRender::UpdateEntityBox(int, QVector3D, QVector3D)
{
    return false;
}

void CDataRender::SetEntityFlag(int, unsigned, BitOperate) {}
void CDataRender::_MoveSelectedEntities(QVector3D, std::vector<int>, bool) {}
void CDataRender::_RotateSelectedEntities(QVector3D, std::vector<int>, bool) {}
void CDataRender::SetPauseLayers(std::map<int, IndexVec>) {}

QVector3D CDataRender::GetTextureTransVector()
{
    return QVector3D();
}

void CDataRender::SetPrevConfig(QString) {}

void CDataRender::paint() {}

void CDataRender::mousePressed(qreal, qreal, int, int, int) {}
void CDataRender::mouseMove(qreal, qreal, int, int, int) {}
void CDataRender::mouseRelease(qreal, qreal, int, int, int) {}
void CDataRender::mouseWheel(int, int, int) {}

void CDataRender::layerPos(int, int, int) {}

void CDataRender::AddMeshGLData(const CMesh*, int) {}
void CDataRender::AddLayerGLData(const CLayers*, int) {}
void CDataRender::AddTaskGLData(const void*, int, int) {}
void CDataRender::AddVoxelGLData(const VoxelMesh*, int) {}
void CDataRender::UpdateMeshGLData(const CMesh*, int) {}
void CDataRender::UpdateLayersGLData(const CLayers*, int) {}
void CDataRender::UpdateTaskGLData(const void*, int, int) {}
void CDataRender::UpdateSupportsData(const void*) {}
void CDataRender::UpdateSupportData(const void*, int) {}
void CDataRender::SetEntityTypeColor(int, int, QVector<QVector4D>) {}
void CDataRender::SetEntitySDataFlags(int, QVector<int>, QVector<int>) {}
void CDataRender::SetParent(int, int) {}
void CDataRender::ActionFinish(int, int) {}

void CDataRender::DelEntityData(QVector<int> nEntityIDs, QString)
{
    // The IDs go back unchanged, unknown and repeated ones included. With a direct connection the
    // receivers run before this call returns.
    emit signal_EntityDataReleased(nEntityIDs);
}

void CDataRender::UpdateModelTreeByRender() {}
void CDataRender::UpdatePickRegion(CPickRegion*) {}
