// The model list of the user interface: one map of display values per mesh
// entity and layer model of the current document, the size rows of the
// selected 3D model, the standard purge towers of the menu, the kind of
// object that is selected and the warnings that stand for the models and
// print tasks of the list. Everything comes from the document, its engines,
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

#include <functional>
#include <map>

#include "settings/CurrentView.h"

class CDataDoc;

class CModelTree : public QObject {
    Q_OBJECT
    // Bit 0 a layer model, bit 1 a mesh, bit 2 a sub-model is selected.
    Q_PROPERTY(int selectedType READ selectedType WRITE setSelectedType NOTIFY selectedTypeChanged)
    // The warnings that stand, oldest first, each a map: "text" (the line
    // shown, the model's name first), "model" (the name the list shows),
    // "entityID" (the model's, or what is left of it), and "setting" (the
    // setting that prints what it speaks of, else empty); see CWarningList.
    Q_PROPERTY(QVariantList warnings READ warnings NOTIFY warningsChanged)
public:
    static CModelTree* Instance();
    // Deletes the singleton; the next Instance makes a fresh one.
    static void ReleaseInstance();
    explicit CModelTree(QObject* parent = nullptr);
    ~CModelTree() override;

    // The hub's wiring of the singleton (its relay, the current view):
    // applied at once when the singleton exists, else by Instance when it
    // makes it.
    static void SetWiring(std::function<void(CModelTree*)> wire);
    // The hub's current document and renderer, which the lists are read
    // from.
    void SetView(CurrentView view) { m_CurView = std::move(view); }

    int selectedType() const { return m_nSelectedType; }
    QVariantList warnings() const;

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
    // The user puts the warnings away.
    void dismissWarnings();
    // The document's warnings changed (wired by the hub).
    void WarningsChanged();

signals:
    void selectedTypeChanged(int selectedType);
    void warningsChanged();
    // The window's UI commands ("modeltree update"), relayed by the hub.
    void signal_UICmd(QString cmd);

private:
    // True (and a refresh due when the worker lets go) while another thread
    // holds the current document.
    bool DocHeldByWorker();
    CurrentView m_CurView;
    static std::function<void(CModelTree*)> s_Wiring;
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
