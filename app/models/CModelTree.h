// The model list of the user interface: one map of display values per mesh
// entity and layer model of the current document, the size rows of the
// selected 3D model, the standard purge towers of the menu and the kind of
// object that is selected. Everything comes from the document, its engines,
// the parameter model and the renderer's records; this class only formats.
//
// One instance (context property "modelTree"), used on the GUI thread.
//
// While a worker (a build, a support design) holds the document, its lists
// and entities change under the worker's hands: the model list then keeps
// what it last read and asks the window to read it again ("modeltree
// update") once the worker has let go.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <map>

class CDataDoc;

class CModelTree : public QObject {
    Q_OBJECT
    // Bit 0 a layer model, bit 1 a mesh, bit 2 a sub-model is selected.
    Q_PROPERTY(int selectedType READ selectedType WRITE setSelectedType NOTIFY selectedTypeChanged)
public:
    static CModelTree* Instance();
    explicit CModelTree(QObject* parent = nullptr);
    ~CModelTree() override;

    int selectedType() const { return m_nSelectedType; }

    static CModelTree* m_Instance;
    static int m_InstanceCount;

public slots:
    // nModelType 1 lists mesh entities only, 2 layer models only, anything
    // else both, meshes first.
    QVariantList getModelList(int nModelType);
    QVariantList getModelList();
    QVariantList getSelected3DModelSize();
    QVariantList getStandardPurgeTowers();
    QVariantMap getModelBasicInfo(int nEntityID);
    QVariantList getSubModels(int nEntityID);
    QVariantList getConfigs(int nEntityID);
    void setSelectedType(int selectedType);

signals:
    void selectedTypeChanged(int selectedType);

private:
    // True (and a refresh due when the worker lets go) while another thread
    // holds the current document.
    bool DocHeldByWorker();
    std::map<int, QVariantList> m_LastLists;
    // The document whose end of work brings the due refresh.
    QPointer<CDataDoc> m_pWatchedDoc;
    QMetaObject::Connection m_BusyEnded;
    bool m_bRefreshDue = false;
    int m_nSelectedType = 0;
    // The kind gathered while a list is built.
    int m_nGathering = 0;
    QVariantList m_SizeRows;
    QVariantList m_PurgeTowers;
};
