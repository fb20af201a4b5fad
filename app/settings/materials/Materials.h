// One database of material profiles: the list of materials with their print
// sets, a selection cursor (material, then printer type, nozzle, layer
// thickness and quality, each level narrowing the next) and a table of
// parameter descriptors that mirrors the values of the current selection for
// a material editor. Lives on the GUI thread; not registered with QML.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVector>

#include <list>
#include <string>
#include <vector>

#include "settings/materials/PrintMaterial.h"

// One parameter descriptor row.
struct SetItem
{
    int id = -1;
    int type = 0;
    int state = 1;       // bit 0: one agreed value; bit 1: read-only
    double value = 0;
    QString name = QStringLiteral("undefined Item");
    QString unit = QStringLiteral("mm");
    double min = -2147483648.0;
    double max = -2147483648.0;
    double aux1 = 0;
    double aux2 = 0;
    double aux3 = 0;
    double aux4 = 0;
};

// One element of the database.
struct MatEntry
{
    bool bVendor = false;
    CPrintMaterial material;
};

class Materials : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString curMaterial READ curMaterial NOTIFY curMaterialChanged)
    Q_PROPERTY(QString curMatName READ curMatName)
    Q_PROPERTY(QString curManu READ curManu)
    Q_PROPERTY(QString curPrinter READ curPrinter NOTIFY curPrinterChanged)
    Q_PROPERTY(QString curNozzle READ curNozzle NOTIFY curNozzleChanged)
    Q_PROPERTY(QString curLayerThick READ curLayerThick NOTIFY curLayerThickChanged)
    Q_PROPERTY(QString curQuality READ curQuality NOTIFY curQualityChanged)
    Q_PROPERTY(int curSetNumber READ curSetNumber)
    Q_PROPERTY(int bMatLocked READ bMatLocked NOTIFY bMatLockedChanged)
    Q_PROPERTY(QString availNewSet READ availNewSet)
    Q_PROPERTY(int curMatID READ curMatID WRITE modifyMatID NOTIFY curMatIDChanged)
    Q_PROPERTY(int curLanguage READ curLanguage WRITE modifyLanguage)

public:
    explicit Materials(QObject* parent = nullptr);
    ~Materials() override;

    // Property reads.
    QString curMaterial() const;
    QString curMatName() const;
    QString curManu() const;
    QString curPrinter() const;
    QString curNozzle() const;
    QString curLayerThick() const;
    QString curQuality() const;
    int curSetNumber() const { return static_cast<int>(m_CurSets.size()); }
    int bMatLocked() const { return m_bMatLocked ? 1 : 0; }
    QString availNewSet();
    int curMatID() const { return m_CurMatID; }
    int curLanguage() const { return m_CurLanguage; }

    // Property writes.
    void modifyMatID(int nID);
    void modifyLanguage(int idx);

    CPrintMaterial* CurMaterial();
    const CPrintMaterial* CurMaterial() const;
    const QVector<SetItem>& items() const { return m_Items; }
    QVariantList mats() const;
    bool SetItemAt(int index, const SetItem& item);

    void UpdatePrinters();
    void UpdateNozzleDias();
    void UpdateLayerThicks();
    void UpdateQualities();
    void SetCurMatID(int nID);
    void ReadBasicInfo();
    void ReadPrintParams();
    void ReadParamValue(int nID, double value);
    void OutputCurrentSelects();

    // Database files.
    int JsonStringToMaterials(const std::vector<std::string>& lines, std::vector<CPrintMaterial>& out,
                              bool bVendor);
    bool IsHaveSameID();
    bool WriteJsonToFile(const std::string& path, const std::string& text, bool bTruncate);
    // Whether bytes are a material database this program reads: lines of
    // hex digits, each the text of one material record whose ID a slice
    // accepts (1 to 2147483647) and no other record of the file has, at
    // least one record and at most kMaxDatabaseBytes. Returns the number of records, or -1
    // with a sentence saying what is wrong in reason.
    static constexpr qint64 kMaxDatabaseBytes = qint64(64) << 20;
    static int CheckDatabase(const QByteArray& bytes, QString* reason);
    // What of a database's bytes can be read, line by line (the record lines
    // are kept in readable only when asked).
    struct DatabaseScan
    {
        int records = 0;      // lines that hold a material record
        int dropped = 0;      // other lines that are not empty
        int firstBad = 0;     // the first of those (from 1); 0 when none
        QString firstReason;  // the sentence saying what is wrong with it
        QByteArray readable;  // the record lines as they are, each ended by a line feed
        // Records dropped for their ID (outside the range, or another
        // record's), each named: line, material name and why; the first
        // kNamedIDFaults only.
        QStringList idFaults;
        int idFaultCount = 0;  // all of them
    };
    static constexpr int kNamedIDFaults = 8;
    static DatabaseScan ScanDatabase(const QByteArray& bytes, bool keepReadable = true);
    // Reads the user's own database at start, after the shipped ones. A file
    // that CheckDatabase refuses is moved aside to the first free name of
    // "<file>.damaged", "<file>.damaged.1" ... (no copy kept earlier is
    // replaced), so the user's bytes stay on disk where no save reaches them.
    // When some of its lines hold material records (and it is not too large)
    // those are loaded, and written back alone under the file's name;
    // otherwise nothing of it is loaded and a fresh empty file takes the
    // name, as importMaterials makes a missing one. A file that is there but
    // cannot be read, or cannot be moved, stays in place (the records of a
    // partly damaged one are loaded all the same), and exportMaterials never
    // writes over it. Returns the sentence for the start-up message, or an
    // empty string when the file was fine (an empty or missing file is fine).
    QString ImportUserDatabase(const QString& path);

    // Editing.
    int CopyMaterial(const CPrintMaterial& src, CPrintMaterial& dst);
    void SaveBasicInfo(int nID, double value);
    void SavePrintParams(int nID, double value);
    std::vector<int> UnusedPrinterType();
    std::vector<double> UnusedNozzle();
    std::vector<double> UnusedLayerThick();
    std::vector<int> UnusedQuality();

    // Read access for callers and tests.
    const std::list<MatEntry>& MatList() const { return m_MatList; }
    const std::vector<int>& Printers() const { return m_Printers; }
    const std::vector<float>& NozzleDias() const { return m_NozzleDias; }
    const std::vector<float>& LayerThicks() const { return m_LayerThicks; }
    const std::vector<int>& Qualities() const { return m_Qualities; }
    const std::vector<QM_tagMateriPrintSet*>& CurSets() const { return m_CurSets; }
    int CurPrinterType() const { return m_CurPrinterType; }
    float CurNozzle() const { return m_CurNozzle; }
    float CurLayerThick() const { return m_CurLayerThick; }
    int CurQuality() const { return m_CurQuality; }
    const QString& DBPath() const { return m_DBPath; }

signals:
    void preItemAppended();
    void postItemAppended();
    void preItemRemoved(int nIndex);
    void postItemRemoved();
    void matChanged();
    void basicInfoChanged();
    void printSetsChanged();
    void printerChanged();
    void nozzleChanged();
    void layerThickChanged();
    void qualityChanged();
    void curMaterialChanged(QString mat);
    void curPrinterChanged(QString mat);
    void curNozzleChanged(QString mat);
    void curLayerThickChanged(QString mat);
    void curQualityChanged(QString mat);
    void addSetPromptChanged(QString mat);
    void removeSetPromptChanged(QString mat);
    void bMatLockedChanged(int block);
    void curMatIDChanged(int nID);
    // A message for the window (the hub's prompt levels): a failed export.
    void signal_Prompt(QString prompt, int nType);

public slots:
    void appendItem();
    void removeCompletedItems();
    void importMaterials(QString fileName, bool bVendor);
    void exportMaterials(QString fileName, bool bNoVendor);
    void checkVendorMaterials();
    void importVendorMaterials();
    void importUserMaterials();
    void exportUserMaterials();
    void updatePrinterOptions(QString filename);
    bool isFileExist(QString path);
    void selectMaterial(int nID);
    void addCopyMaterial(int nID);
    void removeMaterial(int nID);
    void selectPrinter(int typeID);
    void selectNozzle(float nozzleDia);
    void selectLayerThick(float layerThick);
    void selectQuality(int quality);
    void setParameter(int nID, double value);
    int setMatNameAndManu(QString name, QString manu, QString pwMD5);
    int removeCurSets();
    int copyCurSets(int index);

private:
    friend struct MaterialsTestAccess;

    // Merges parsed records into the list: a record replaces the first entry
    // with its name and manufacturer or its ID, else it is appended.
    void MergeMaterials(std::vector<CPrintMaterial>& parsed, bool bVendor);
    // Parses the decoded texts, merges the records into the list and renews
    // the selection (the end of importMaterials).
    void MergeTexts(const std::vector<std::string>& texts, bool bVendor);
    // The part of ImportUserDatabase for a damaged file some of whose lines
    // hold records.
    QString ImportPartly(const QString& path, const DatabaseScan& scan);
    // Removes the later of two entries with one ID; returns how many went.
    int RemoveDuplicateIDs();
    // Whether an entry other than `self` holds the ID.
    bool IsIDUsedByOther(int id, const CPrintMaterial* self) const;
    // The deepest chosen level: 3 quality, 2 layer, 1 nozzle, 0 printer.
    int DeepestLevel() const;

    std::vector<int> m_Printers;
    std::vector<float> m_NozzleDias;
    std::vector<float> m_LayerThicks;
    std::vector<int> m_Qualities;
    QVector<SetItem> m_Items;
    int m_CurLanguage = 0;
    std::list<MatEntry> m_MatList;
    bool m_bMatLocked = true;
    int m_CurMatID = -1;
    int m_CurPrinterType = -1000;
    float m_CurNozzle = -1.0f;
    float m_CurLayerThick = -1.0f;
    int m_CurQuality = -1;
    std::vector<int> m_UnusedPrinterType;
    std::vector<double> m_UnusedNozzle;
    std::vector<double> m_UnusedLayerThick;
    std::vector<int> m_UnusedQuality;
    std::vector<QM_tagMateriPrintSet*> m_CurSets;
    QString m_DBPath;
    // Local paths of user databases that were left out unread and not moved
    // aside: exportMaterials does not replace them.
    QStringList m_KeptPaths;
};
