// The renderer of the 3D view: render records of the document's entities,
// drawn with OpenGL under the QML scene.
#pragma once

#include <QObject>
#include <QOpenGLFunctions>
#include <QSize>
#include <QString>
#include <QVector3D>
#include <QVector4D>
#include <QVector>

#include <vector>

class CLayers;
class CMesh;
class CPickRegion;
class QQuickWindow;
class VoxelMesh;

// Kind bits of a render record.
enum RenderType : int {
    T_Mesh = 1,
    T_Layers = 2,
};

class CDataRender : public QObject, protected QOpenGLFunctions {
    Q_OBJECT
public:
    CDataRender();
    ~CDataRender() override;

    // Stores the viewport size in device pixels.
    void setViewportSize(const QSize& size);
    QSize ViewportSize() const { return m_ViewportSize; }

    // Target of repaint requests; may be null.
    QQuickWindow* m_pWindow = nullptr;

    // Entity IDs of the selected records whose kind bits share a bit with
    // the mask (visible ones only with onlyVisible), in record order.
    std::vector<int> GetSelectedIDs(int typeMask, bool onlyVisible);
    // Union box of the matching records; false and (0,0,0)-(100,100,100)
    // when none matches.
    bool GetEntitiesBox(int typeMask, QVector3D& min, QVector3D& max, bool onlySelected,
                        bool onlyVisible);
    // Layer-preview settings as JSON text.
    void SetPrevConfig(QString json);

    // Edit mode: 0 none, 1 support editing, 2 texture placement, 3 region
    // picking.
    int m_EditMode = 0;
    // First and last layer (0-based) the layer view shows.
    int m_nShowLayer[2] = {0, 0};

signals:
    void signal_SetLayerPos(int layer1, int layer2, int layerBottom, int layerTop);
    void signal_SetOrient(int nEntityID, int nElementID);
    void signal_TransmitCmd(QString cmd);
    void signal_SetCurSupIdx(int nEntityID);
    void signal_SelectEntity(int nEntityID);
    void signal_ElementInfo(int nEntityID, int nElementID);
    void signal_PreviewModeChanged();
    void signal_PickRegion(int nEntityID, int nOp, QVector<int> elementSet);

public slots:
    void paint();
    void mousePressed(qreal x, qreal y, int button, int buttons, int modifiers);
    void mouseMove(qreal x, qreal y, int button, int buttons, int modifiers);
    void mouseRelease(qreal x, qreal y, int button, int buttons, int modifiers);
    void mouseWheel(int x, int y, int modifiers);
    // Re-emits the line as signal_TransmitCmd, behind the render data queued
    // before it.
    void TransmitCmd(QString cmd);
    void layerPos(int nStart, int nEnd, int nSpace);

    void AddMeshGLData(const CMesh* mesh, int nSelMode);
    void AddLayerGLData(const CLayers* layers, int nSelMode);
    void AddTaskGLData(const void* task, int nEntityID, int nSelMode);
    void AddVoxelGLData(const VoxelMesh* voxel, int nSelMode);
    void UpdateMeshGLData(const CMesh* mesh, int nSelMode);
    void UpdateLayersGLData(const CLayers* layers, int nSelMode);
    void UpdateTaskGLData(const void* task, int nEntityID, int nSelMode);
    void UpdateSupportsData(const void* builder);
    void UpdateSupportData(const void* support, int nParentID);
    void SetEntityTypeColor(int nEntityID, int nType, QVector<QVector4D> colors);
    void SetEntitySDataFlags(int nEntityID, QVector<int> bits, QVector<int> values);
    void SetParent(int nParentID, int nChildID);
    void ActionFinish(int nFunc, int nRet);
    void DelEntityData(QVector<int> nEntityIDs, QString name);
    void UpdateModelTreeByRender();
    void UpdatePickRegion(CPickRegion* region);

private:
    QSize m_ViewportSize;
};
