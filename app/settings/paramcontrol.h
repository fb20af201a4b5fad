// The parameter model: the one object through which the QML reaches the
// print settings and materials and through which the application finds its
// folders. A process-wide singleton (ParamControl::Instance), published to
// the QML as the context property "paramControl".
#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "files/workfolder.h"
#include "settings/ConfigManager.h"
#include "settings/CurrentView.h"
#include "settings/PrinterMaterials.h"
#include "util/TaskFolder.h"
#include "settings/materials/Materials.h"
#include "render/ViewFlags.h"

class CPrintMaterial;
class PrinterClient;
struct QM_tagMateriPrintSet;

// The print set found for one extruder's material (see FindMatchedMatParam).
struct MatchMat {
    int nMatIdx = -1;
    std::string strMatName;
    CPrintMaterial* pMat = nullptr;
    QM_tagMateriPrintSet* pSet = nullptr;
};


class ParamControl : public QObject {
    Q_OBJECT
    Q_PROPERTY(int editMode READ editMode NOTIFY editModeChanged)
    Q_PROPERTY(QString unit READ unit WRITE setUnit)
    Q_PROPERTY(int show3D READ show3D WRITE setShow3D NOTIFY show3DChanged)
    Q_PROPERTY(int show2D READ show2D WRITE setShow2D NOTIFY show2DChanged)
    Q_PROPERTY(int showPickParam READ showPickParam WRITE setShowPickParam NOTIFY showPickParamChanged)
    Q_PROPERTY(int matchParam READ matchParam WRITE setMatchParam NOTIFY matchParamChanged)

public:
    // Codes of the settings panel's operations (configOperate and
    // importOrExportOperation).
    enum OperatValueType {
        OPT_Replace = 1,
        OPT_Merge = 2,
        OPT_ExportSlice = 4,
        OPT_ExportPrint = 5,
        OPT_ExportMachine = 6,
        OPT_ExportMaterial = 7,
        OPT_ExportAll = 8,
        OK = 10,
        Cancel = 11,
        Reset = 12,
        Apply = 13,
    };

    explicit ParamControl(QObject* parent = nullptr);
    ~ParamControl() override;

    // The singleton, created and initialised on first use.
    static ParamControl* Instance();
    // Whether the singleton has been made, without making it.
    static bool Exists() { return m_Instance != nullptr; }
    // Deletes the singleton; the next Instance makes and reads a fresh one
    // (a test that starts as a new process would).
    static void ReleaseInstance();
    // The hub's wiring of the singleton (its relays, the current view):
    // applied at once when the singleton exists, else by Instance when it
    // makes it, before the start-up reading, whose prompts it then relays.
    static void SetWiring(std::function<void(ParamControl*)> wire);
    // The hub's current document and renderer, handed over when it wires
    // the model; the configuration manager reaches the document through it.
    void SetView(CurrentView view);
    // The printer-connection client the printer functions ask (not owned;
    // without one no application runs and no printer is listed).
    void SetPrinterClient(PrinterClient* client) { m_pPrinterClient = client; }

    void InitDir();
    void InitMatDef();
    // m_Dirs[key], or "" without inserting the key.
    QString GetDir(const QString& key) const;
    // The work folder of AMF archives ("AMF"), kept open while the program
    // runs and made again on use when it was removed.
    CWorkFolder& AmfWorkFolder() { return m_AmfFolder; }

    int editMode() const;
    QString unit() const { return m_strUnit; }
    // The view flags are the ones the hub hands to its renderers; the
    // properties below publish them to the QML.
    CViewFlags* ViewFlags() { return &m_View; }
    int show3D() const { return m_View.Show3D(); }
    int show2D() const { return m_View.Show2D(); }
    // The advanced interface, in which both views may show together.
    bool IsAdvancedUI() const { return m_View.Advanced(); }
    int showPickParam() const { return m_View.ShowPickParam(); }
    int matchParam() const { return m_nMatchParam; }

    // ---- Settings panel lists and values ----
    Q_INVOKABLE QVariantList getParamList(int nSection, QString sTab, int nPrior, bool bOnlyModified);
    Q_INVOKABLE QVariantList getHeaderParamList();
    Q_INVOKABLE QVariantList getAllHeaderParamList(int bOnline, int bManage);
    Q_INVOKABLE QVariantList getAllHeaderParamList(int bOnline) { return getAllHeaderParamList(bOnline, 1); }
    Q_INVOKABLE QVariantList getGenConfigList();
    Q_INVOKABLE int checkPrinterConnect(QString sn);
    Q_INVOKABLE bool toveLaunched();
    Q_INVOKABLE bool setItemIntValue(QString key, int nValue);
    Q_INVOKABLE bool setGeneralItemIntValue(QString key, int nValue);
    Q_INVOKABLE int getItemIntValue(QString key);
    Q_INVOKABLE bool setItemDoubleValue(QString key, double fValue);
    Q_INVOKABLE bool setItemStrValue(QString key, QString strValue);
    Q_INVOKABLE bool removeItemSet(QString des, int nIdx);
    Q_INVOKABLE bool copyItemSet(QString copyName, QString newName, QString des);
    Q_INVOKABLE int importOrExportOperation(int optIndex, QString path);
    Q_INVOKABLE int configOperate(int type);
    Q_INVOKABLE int saveCurConfig(QString fileName);
    Q_INVOKABLE void setTovePath(QString path);
    Q_INVOKABLE void setPurgeTowerPath(QString path);
    Q_INVOKABLE void setGeneralConfig(QString cfgName);
    Q_INVOKABLE QString getCurGenConfigKey();
    Q_INVOKABLE int copyConfig(QString cfgKey, QString newKey, QString desc);
    Q_INVOKABLE int importConfig(QString filePath, QString newKey, QString desc);
    Q_INVOKABLE int deleteConfig(QString cfgKey);
    Q_INVOKABLE int exportConfig(QString cfgKey, QString filePath);
    Q_INVOKABLE int getSelectedID();
    Q_INVOKABLE QVariantList getPrinterList();
    Q_INVOKABLE QVariantMap getCurPrinterInfo();
    Q_INVOKABLE int isEnablePurgeTower();
    Q_INVOKABLE void enablePurgeTower(int nEnable);
    Q_INVOKABLE void setCurPrinter(QString sn);
    Q_INVOKABLE void setUIModel(int nAdvanced);
    Q_INVOKABLE uint getCurlangIdx();
    Q_INVOKABLE void setLangIdx(uint idx);
    Q_INVOKABLE QString trans_QStr(QString qstr);
    Q_INVOKABLE void qml_Debug(QString qstr);
    Q_INVOKABLE QString buildDateTime();
    Q_INVOKABLE void setCurConfig(int nEntityID, int nIdx);
    Q_INVOKABLE void saveGeneralConfig();
    Q_INVOKABLE void setMatchParamByUI(int bMatchParam) { setMatchParam(bMatchParam); }
    Q_INVOKABLE QVariantMap getEntityBoundBox();
    Q_INVOKABLE bool isMultiNozzle() { return getNozzleNum() > 1; }
    Q_INVOKABLE int getNozzleNum();
    Q_INVOKABLE bool isHighFlow();
    Q_INVOKABLE void setEntityColor(int nEntityID, QColor color);
    Q_INVOKABLE int getProgress();
    Q_INVOKABLE QString setLayerRange(int from, int to);
    Q_INVOKABLE QString setPickAngleRange(int from, int to);
    Q_INVOKABLE QString getGradualColor(int nSize);
    Q_INVOKABLE void setLayerPrevMode(QString str);
    Q_INVOKABLE int getMaterialID(QString key, QString matName);
    Q_INVOKABLE QVariantMap getCurrentMaterialInfo(QString key);

    // ---- Used by the rest of the application ----
    QVariantMap getParamItem(const ParamItem* item);
    bool IsItemChanged(const ParamItem* item, int type);
    static int getItemSaveValueType(int type);
    bool IsHeadParam(const QString& key) const;
    void __UpdateMatchStatus();
    // The general configuration was replaced by a file's: everything that
    // shows or follows it is brought up to date.
    void GeneralConfigReplaced();
    int FindMatchedMatParam(MatchMat& matchMat, Materials& mats, ParamTree& cfg, int nExtruder);
    int ApplyMatchedMatParam(MatchMat& matchMat, ParamTree& cfg);
    QVariantList getMatList();
    QString GetMatDefine();
    int NewMatID(std::string name);
    QString GetCurPrinterSN();
    // Adds the materials printer sn reports that the list lacks, within
    // what a printer may add (see PrinterMaterialBook).
    void InsterPrinterMaterials(QList<QVariant> mats, QString sn = QString());
    // Which materials printers added, and the file that keeps it.
    PrinterMaterialBook& PrinterMaterials() { return m_PrinterMats; }
    QString PrinterMaterialsPath() const;
    void UpdateCurPrinterInfoIntValue(QString key, QString listKey, int nValue);
    void UpdateCurPrinterInfoStrValue(QString key, QString listKey, QString strValue);
    bool ImportParam(bool bMerge, std::string path, int& nAdded);
    bool ExportParam(OperatValueType type, std::string path);
    bool copyItemSet(QString copyName, QString newName, QString des, QMap<QString, QVariant> values);
    int getNozzleNumOfCfg(const ParamTree& cfg);
    QString PurgeTowerPath();
    void SetDir(const QString& name, QString path);
    std::map<int, std::string> GetPrinterTypes();

    ConfigManager& CfgManager() { return m_CfgManager; }
    // The user's files that could not be used at start (material databases,
    // print configurations), one sentence each for the start-up message.
    QStringList StartProblems() const;
    Materials& MaterialsOf(int which)
    {
        return which == 2 ? m_Materials_h : which == 1 ? m_Materials_d : m_Materials;
    }

    // Header rows: item, icon, enabling item.
    static std::vector<std::vector<std::string>> s_HeadParamDef;
    // Settings that a matched material print set fixes.
    static std::set<std::string> s_FixedMatchedParams;

public slots:
    void setUnit(QString unit) { m_strUnit = unit; }
    void setShow3D(int show3D);
    void setShow2D(int show2D);
    void setShowPickParam(int bShowPickParam);
    void setMatchParam(int bMatchParam);

signals:
    // Lines for the user (text, level 0 information .. 3 error) and the
    // window's UI commands ("paramtree update", "setmachine", ...), which
    // the hub relays to the window from whichever thread emits them.
    void signal_Prompt(QString prompt, int nType);
    void signal_UICmd(QString cmd);
    void editModeChanged(int editMode);
    void show3DChanged(int show3D);
    void show2DChanged(int show2D);
    void showPickParamChanged(int showPickParam);
    void matchParamChanged(int matchParam);

public:
    std::map<QString, QString> m_Dirs;
    std::map<QString, QString> m_UserDirs;

private:
    // Claims the work folder m_Dirs[key] as folder (made when missing),
    // in the folder its path names or in the work folder parent, when it is
    // the program's own; else a fresh private one takes its place in the
    // map, and a log line says why. The open folder, or -1 when none could
    // be had.
    int ClaimWorkFolder(const char* key, CWorkFolder& folder, CWorkFolder* parent);
    // The item of the configuration with that name; prints a diagnostic and
    // gives null when it has none.
    static ParamItem* FindItem(ParamTree& cfg, const QString& key, const char* caller);
    bool OnGuiThread() const;
    void Prompt(const QString& text, int level = 0) { emit signal_Prompt(text, level); }
    void UICmd(const QString& cmd) { emit signal_UICmd(cmd); }
    // The current document and renderer; each asserts that there is one.
    CDataDoc* CurDoc() const;
    CRenderBase* CurRender() const;

    CurrentView m_CurView;

    ConfigManager m_CfgManager;
    // Why the last ImportParam could not read its file.
    QString m_ImportError;
    Materials m_Materials;
    Materials m_Materials_d;
    Materials m_Materials_h;
    QStringList m_MatProblems;
    // Held while the program runs: the task folder is in use.
    CTaskFolderLock m_TaskFolder;
    // The temporary folder and the work folder of AMF archives, which lives
    // in it or in the task folder.
    CWorkFolder m_TempFolder;
    CWorkFolder m_AmfFolder;
    QString m_strUnit = "mm";
    CViewFlags m_View;
    int m_nMatchParam = 0;
    QString m_strCurPrinterSN;
    PrinterClient* m_pPrinterClient = nullptr;
    PrinterMaterialBook m_PrinterMats;
    // The file the book was read from.
    QString m_PrinterMatsFile;

    static ParamControl* m_Instance;
    static int m_InstanceCount;
    static std::function<void(ParamControl*)> s_Wiring;
};

// The build date and time text of the about box from the compiler's date
// ("MMM dd yyyy", day padded with a space) and time ("hh:mm:ss").
QString BuildDateTimeText(const QString& date, const QString& time);
