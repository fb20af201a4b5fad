// Model of the support editor panels: the supports of the entity being
// edited, the supports listed in the editor (the selection), the supports of
// the selection that pass the filter, which parts the view shows, and the
// editor's own small command language.
//
// A support is named by its index in the main support builder of the edited
// entity's engine object. Everything here runs on the GUI thread; the list
// builder reads a snapshot taken there, never the support records.
#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "base/tpoint.h"
#include "settings/CurrentView.h"

class CDataDoc;
class CDataRender;
class CSupport;
class CSupportBuilder;

class CSupModifier : public QObject {
    Q_OBJECT
public:
    static CSupModifier* Instance();
    // Deletes the singleton; the next Instance makes a fresh one.
    static void ReleaseInstance();
    ~CSupModifier() override;
    // The hub's wiring of the singleton (its relay, the current view):
    // applied at once when the singleton exists, else by Instance when it
    // makes it.
    static void SetWiring(std::function<void(CSupModifier*)> wire);
    // The hub's current document and renderer, whose supports are edited.
    void SetView(CurrentView view) { m_CurView = std::move(view); }

    // Sets the mesh entity whose supports are edited and empties the
    // selection; an ID that is no mesh entity of the current document
    // leaves no part set.
    void SetPartID(int id);
    int PartID() const { return m_PartEntityID; }

    // The listed fields of one support, as the list builder reads them.
    struct SupInfo {
        int index = 0;
        int type = 0;
        double height = 0.0;   // minimum z of the top surface (mm)
        double area = 0.0;     // projected area of the top surface (mm²)
        double len = -1.0;     // hanging-edge length of an edge support
        bool enabled = false;
        bool shown = false;
        _BoundBox3 box;        // of the top surface; empty without vertices
    };

    // Indices of the set in list order under the current sort.
    std::vector<int> GetSortedSupVec(const std::map<int, int>& set);
    // The supports of the selection that pass the filter (also stored as the
    // filter set).
    std::map<int, int> ApplyFilter();
    const std::map<int, int>& CurSupSet() const { return m_CurSupSet; }
    const std::map<int, int>& FilterSupSet() const { return m_FilterSupSet; }
    int ShowFlags() const { return m_nSupShowFlags; }
    int SortType() const { return m_nSortType; }
    bool SortAscending() const { return m_bSortAscending; }
    int FilterType() const { return m_nFilterType; }
    int FilterStatus() const { return m_nFilterStatus; }
    double FilterAreaMin() const { return m_dFilterAreaMin; }
    double FilterAreaMax() const { return m_dFilterAreaMax; }
    const _BoundBox3& FilterBox() const { return m_FilterBox; }

    static const char* const s_SupTypeName[4];
    static const char* const s_ShowParam[5];
    static const char* const s_ShowTip[5];

    Q_INVOKABLE int processCmd(QString cmdStr);
    Q_INVOKABLE void selectSup(int index);
    Q_INVOKABLE QVariantList getCurSupList();
    Q_INVOKABLE QVariantList getFilterSupList();
    Q_INVOKABLE int getTotalSupNumber();
    Q_INVOKABLE int getCurSupNumber();
    Q_INVOKABLE int getFilterSupNumber();
    Q_INVOKABLE QVariantList getSupMainParams();
    Q_INVOKABLE QVariantList getShowStatus();
    Q_INVOKABLE QVariantList getSupFilterRange();

signals:
    void signal_UpdateCurSupList();
    void signal_UpdateFilterSupList();
    void signal_CurSupIdxChanged(int index);
    // The window's UI commands ("sup filter", "sup initialized", the latter
    // from the design worker's thread), relayed by the hub.
    void signal_UICmd(QString cmd);

public slots:
    void Show(QString param);
    void ShowFlag(QString param);
    void Enable(QString param);
    void Remove(QString param);
    void Filter(QString param);
    void RecalSupport(QString param);
    void SortSup(QString param);
    void ApplyCurSel(QString param);
    void EditSup(QString param);
    void AddSupPath(QString param);
    void SetSupStatus(QString param);
    // The renderer's picked support record: emits its row in the list.
    void SetCurSupIdx(int nEntityID);

private:
    explicit CSupModifier(QObject* parent = nullptr);
    typedef void (CSupModifier::*Handler)(QString);
    void InitCmdMap();

    // The current document when it exists and no other thread holds it.
    CDataDoc* Doc() const;
    CDataRender* Render() const;
    // The edited entity's support builder, or null when no part is set, the
    // part is gone or a worker is rebuilding the supports.
    CSupportBuilder* Builder() const;
    CSupport* Support(int index) const;

    std::vector<int> GetGroupIDs(const QString& selector);
    bool FilterSup(int index);
    void ResetSupSet(bool bInit);
    void SetMeshShowStatus(const std::map<int, int>& set, bool bShowOthers);
    void RefreshSelection();
    void FilterPreview();
    // Listed fields of the valid indices of the set.
    std::vector<SupInfo> Snapshot(const std::map<int, int>& set);
    static std::vector<int> SortInfos(std::vector<SupInfo> infos, int sortType, bool ascending);
    QVariantList GenSupList(const std::map<int, int>& set);
    static QVariantMap GenSupItem(const SupInfo& info);
    int CountValid(const std::map<int, int>& set) const;

    static int m_InstanceCount;
    static CSupModifier* s_Made;
    static std::function<void(CSupModifier*)> s_Wiring;

    CurrentView m_CurView;

    int m_PartEntityID = -1;
    std::map<QString, Handler> m_CmdSignalMap;
    std::map<int, int> m_CurSupSet;
    std::map<int, int> m_FilterSupSet;
    int m_nSupShowFlags = 15;
    int m_nSortType = 0;
    bool m_bSortAscending = true;
    // Before the first range reset the filter lets everything pass.
    int m_nFilterType = -1;
    int m_nFilterStatus = -1;
    double m_dFilterAreaMin = 0.0;
    double m_dFilterAreaMax = 1e300;
    _BoundBox3 m_FilterBox;
};
