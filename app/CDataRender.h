// The renderer of the 3D view: render records of the document's entities,
// drawn with OpenGL under the QML scene.
#pragma once

#include <QOpenGLFunctions>
#include <QSize>
#include <QString>
#include <QVector3D>
#include <QVector4D>
#include <QVector>

#include <vector>

#include "CRenderBase.h"

// CRenderBase has to stay the first base, because moc expects the QObject side first.
// QOpenGLFunctions is a protected base, so GL calls can be written as plain member calls here but
// not from outside; Qt requires initializeOpenGLFunctions() with a current context before the
// first of them.
class CDataRender : public CRenderBase, protected QOpenGLFunctions {
    Q_OBJECT
public:
    CDataRender();
    ~CDataRender() override;

    QMatrix4x4 GetEntityCurMat(int nEntityID) override;
    // The pointer is a plain observer that may be null; the caller must not delete it.
    ShaderData* GetShaderDataByID(int nEntityID) override;
    std::vector<int> GetSelectedIDs(int typeMask, bool onlyVisible) override;
    // The box comes back through min and max and the validity through the result, so check the
    // result first: the two are set independently.
    bool GetEntitiesBox(int typeMask, QVector3D& min, QVector3D& max, bool onlySelected,
                        bool onlyVisible) override;
    // This overload has no result to report an empty box; the caller recognises one by min being
    // greater than max.
    void GetEntitiesBox(std::vector<int> ids, QVector3D& min, QVector3D& max) override;
    bool UpdateEntityBox(int nEntityID, QVector3D min, QVector3D max) override;
    // The op values are those of BitOperate: 0 clears, 1 sets and 2 flips, so repeating a call
    // with 2 undoes it.
    void SetEntityFlag(int nEntityID, unsigned bit, BitOperate op) override;
    void _MoveSelectedEntities(QVector3D offset, std::vector<int> ids, bool flag) override;
    void _RotateSelectedEntities(QVector3D angles, std::vector<int> ids, bool bRefresh) override;
    void SetPauseLayers(std::map<int, IndexVec> pauseLayers) override;
    QVector3D GetTextureTransVector() override;
    void SetPrevConfig(QString json) override;

public slots:
    void paint() override;
    void mousePressed(qreal x, qreal y, int button, int buttons, int modifiers) override;
    void mouseMove(qreal x, qreal y, int button, int buttons, int modifiers) override;
    void mouseRelease(qreal x, qreal y, int button, int buttons, int modifiers) override;
    void mouseWheel(int x, int y, int modifiers) override;
    void layerPos(int nStart, int nEnd, int nSpace) override;

    // From here to the end, the argument lists match those of the document's signals, for example
    // signal_AddMeshToGL(const CMesh*, int). Change a signal and its slot together, or a
    // connection between them no longer fits. The pointers are borrowed, so over a queued
    // connection the object must outlive the delivery.
    void AddMeshGLData(const CMesh* mesh, int nSelMode) override;
    void AddLayerGLData(const CLayers* layers, int nSelMode) override;
    void AddTaskGLData(const void* task, int nEntityID, int nSelMode) override;
    void AddVoxelGLData(const VoxelMesh* voxel, int nSelMode) override;
    void UpdateMeshGLData(const CMesh* mesh, int nSelMode) override;
    void UpdateLayersGLData(const CLayers* layers, int nSelMode) override;
    void UpdateTaskGLData(const void* task, int nEntityID, int nSelMode) override;
    void UpdateSupportsData(const void* builder) override;
    void UpdateSupportData(const void* support, int nParentID) override;
    void SetEntityTypeColor(int nEntityID, int nType, QVector<QVector4D> colors) override;
    void SetEntitySDataFlags(int nEntityID, QVector<int> bits, QVector<int> values) override;
    void SetParent(int nParentID, int nChildID) override;
    void ActionFinish(int nFunc, int nRet) override;
    // The released IDs are reported through signal_EntityDataReleased; the name plays no part in
    // that.
    void DelEntityData(QVector<int> nEntityIDs, QString name) override;
    void UpdateModelTreeByRender() override;
    void UpdatePickRegion(CPickRegion* region) override;
};
