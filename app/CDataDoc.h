// The document: owns the loaded models and print results as entities and
// tells the renderer about every change through its signals.
#pragma once

#include <QObject>
#include <QString>
#include <QVector4D>
#include <QVector>

#include <atomic>
#include <map>
#include <utility>

#include "paramtree.h"

class CLayers;
class CMesh;
class CPickRegion;
class CUIBinder;
class VoxelMesh;

class CDataDoc : public QObject {
    Q_OBJECT
public:
    explicit CDataDoc(QObject* parent = nullptr);
    ~CDataDoc() override;

    // Prepares what the view shows before any model is loaded.
    void InitDoc();

    // The entity's main configuration and its Z-range sub-configuration
    // nIdx, made on first use from the general configuration and from the
    // main configuration; null for an unknown entity.
    ParamTree* GetEntityCurMainConfig(int nEntityID);
    ParamTree* GetEntitySubConfig(int nEntityID, int nIdx);
    // Display height of a 1-based layer of a layer model; -2147483648.0
    // when there is no such layer or entity.
    double GetLayerHeight(int id, int nLayer);

    // Build progress, 0 to 1, written by the build workers.
    std::atomic<double> m_dProgress{0.0};
    // Normal-angle limits in degrees of region growing by picking.
    double m_PickAngles[2] = {10, 30};

    // The hub, set by the hub right after construction.
    CUIBinder* m_pBinder = nullptr;

signals:
    void signal_AddMeshToGL(const CMesh* mesh, int nSelMode);
    void signal_AddLayerToGL(const CLayers* layer, int nSelMode);
    void signal_AddTaskToGL(const void* task, int nEntityID, int nSelMode);
    void signal_AddVoxelToGL(const VoxelMesh* voxel, int nSelMode);
    void signal_SetMeshTypeColor(int nEntityID, int nType, QVector<QVector4D> colors);
    void signal_SetEntitySDataFlags(int nEntityID, QVector<int> bits, QVector<int> values);
    void signal_UpdateMeshGLData(const CMesh* mesh, int nSelMode);
    void signal_UpdateSupportsData(const void* supBuilder);
    void signal_UpdateSupGLData(const void* sup, int nParentID);
    void signal_UpdateLayerGLData(const CLayers* layer, int nSelMode);
    void signal_UpdateTaskGLData(const void* task, int nEntityID, int nSelMode);
    void signal_SetParent(int nParentID, int nChildID);
    void signal_ActionFinish(int nFunc, int nRet);
    void signal_DeleteGLData(QVector<int> nEntityIDs, QString name);
    void signal_UpdateDataRender();
    void signal_ProcessCmd(QString cmd);
    void signal_UpdateModelTreeByRender();
    void signal_UpdatePickRegion(CPickRegion* region);

public slots:
    void SetPickAngle(double a0, double a1);
    void SelectEntifyInfo(int nEntityID);
    void ElementInfo(int nEntityID, int nElementID);
    void PreviewModeChanged();
    void PickRegion(int nEntityID, int nOp, QVector<int> elementSet);
    // The renderer no longer holds records of these IDs: frees the data
    // that was kept for them.
    void ReleaseEntityData(QVector<int> nEntityIDs);

private:
    // Configurations of the entities, until the document holds entities.
    std::map<int, ParamTree> m_MainConfigs;
    std::map<std::pair<int, int>, ParamTree> m_SubConfigs;
};
