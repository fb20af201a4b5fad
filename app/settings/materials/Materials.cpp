// Material database: selection cursor and parameter descriptors.
#include "settings/materials/Materials.h"

#include "settings/materials/MaterialFields.h"
#include "util/TLanguage.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QVariantMap>

#include <cmath>
#include <iostream>

namespace {

// Plain-data form of a SetItem, so that the defaults can stand in a constant table; the
// constructor copies it field by field, and a new member needs a line there too.
struct RowDef
{
    // Key that ReadParamValue searches by. It equals the row's position for rows 0 to 17 but not
    // after that: ID 46 sits at position 18.
    int id;
    const char* name;
    const char* unit;
    int type;
    int state;
    double value, min, max, aux1, aux2, aux3, aux4;
};

// The descriptor rows a new database starts with. Rows 0 to 8 show the
// record's basic data, rows 9 onward the current print sets.
const RowDef kRows[] = {
    {0, "Print Temp", "\u2103", 4, 1, 210, 0, 500, 300, 1, 1, 50},
    {1, "Platfrom Temp", "\u2103", 4, 1, 90, 0, 150, 100, 5, 1, 25},
    {2, "unused", "\u2103", -1, 1, 0, 0, 500, 300, 10, 1, 20},
    {3, "Fila Dia", "mm", 7, 1, 1.7, 0, 5, 3, 0.01, 0.1, 0.5},
    {4, "Fila Density", "g/\u33A4", 2, 1, 1.05, 0, 3, 1.5, 0.01, 0.1, 0.2},
    {5, "unused", "\u2103", -1, 1, 0, 0, 400, 300, 10, 1, 20},
    {6, "Shrink of X", "%", 2, 1, 0.1, -2, 2, 0.3, 0.01, 0.01, 0.2},
    {7, "Shrink of Y", "%", 2, 1, 0.1, -2, 2, 0.3, 0.01, 0.01, 0.2},
    {8, "Shrink of Z", "%", 2, 1, 0.1, -2, 2, 0.3, 0.01, 0.01, 0.2},
    {9, "Basic Temp", "\u2103", 4, 1, 0, 0, 500, 300, 1, 1, 50},
    {10, "Platform Temp", "\u2103", 4, 1, 0, 0, 150, 100, 5, 1, 25},
    {11, "unused", "\u2103", -1, 1, 0, 0, 500, 300, 10, 1, 20},
    {12, "Contour Bias", "\u2103", 4, 0, 0, -20, 20, 20, 1, 1, 5},
    {13, "Infill Bias", "\u2103", 4, 1, 0, -20, 20, 20, 1, 1, 5},
    {14, "Support Bias", "\u2103", 4, 1, 0, -20, 20, 20, 1, 1, 5},
    {15, "Contour Speed", "mm/s", 5, 1, 40, 0, 1000, 100, 5, 100, 100},
    {16, "Infill Speed", "mm/s", 5, 1, 50, 0, 1000, 100, 5, 100, 100},
    {17, "Support Speed", "mm/s", 5, 1, 60, 0, 1000, 100, 5, 100, 100},
    {46, "Inner Contour Speed", "mm/s", 5, 1, 40, 0, 1000, 300, 5, 100, 100},
    {47, "Top Speed", "mm/s", 5, 1, 50, 0, 1000, 300, 5, 100, 100},
    {48, "Bottom Speed", "mm/s", 5, 1, 60, 0, 1000, 300, 5, 100, 100},
    {49, "Support Top Speed", "mm/s", 5, 1, 50, 0, 1000, 300, 5, 100, 100},
    {50, "Jerk Speed", "mm/s", 5, 1, 60, 0, 1000, 200, 5, 100, 100},
    {44, "Jump Speed", "mm/s", 5, 1, 150, 0, 2000, 600, 20, 100, 200},
    {18, "Contour Acc", "mm/s\u00B2", 6, 1, 1000, 0, 20000, 2000, 500, 1000, 2000},
    {19, "Infill Acc", "mm/s\u00B2", 6, 1, 1200, 0, 20000, 2000, 500, 1000, 2000},
    {20, "Support Acc", "mm/s\u00B2", 6, 1, 1500, 0, 20000, 2000, 500, 1000, 2000},
    {21, "Contour Extrude", "%", 1, 1, 100, 50, 200, 120, 1, 1, 10},
    {22, "Infill Extrude", "%", 1, 1, 105, 50, 200, 120, 1, 1, 10},
    {23, "Support Extrude", "%", 1, 1, 90, 50, 200, 120, 1, 1, 10},
    {24, "Contour Width", "mm", 7, 1, 0.4, 0, 5, 1, 0.01, 0.1, 0.5},
    {25, "Infill Width", "mm", 7, 1, 0.5, 0, 5, 1, 0.01, 0.1, 0.4},
    {26, "Support Width", "mm", 7, 1, 0.6, 0, 5, 1, 0.01, 0.01, 0.2},
    {52, "Top Width", "mm", 7, 1, 0.4, 0, 5, 1, 0.01, 0.1, 0.5},
    {53, "Bottom Width", "mm", 7, 1, 0.4, 0, 5, 1, 0.01, 0.1, 0.4},
    {31, "Bottom Feed", "%", 1, 1, 123, 50, 200, 120, 1, 1, 10},
    {54, "Raft Width", "mm", 7, 1, 0.5, 0, 5, 1, 0.01, 0.1, 0.4},
    {27, "Raft Speed", "mm/s", 5, 1, 10, 0, 100, 30, 1, 5, 10},
    {28, "Raft Temp", "\u2103", 4, 1, 222, 0, 500, 300, 1, 1, 50},
    {55, "Raft Base Width", "mm", 7, 1, 0.6, 0, 5, 1, 0.01, 0.1, 0.4},
    {56, "Raft Base Speed", "mm/s", 5, 1, 10, 0, 100, 30, 1, 5, 10},
    {57, "Raft Base Feed", "", 2, 1, 0, 1, 5, 4, 0.01, 0.01, 10},
    {33, "Overlap", "%", 1, 1, 11, 0, 100, 60, 1, 1, 10},
    {34, "Joint Size", "%", 1, 1, 66, 0, 200, 130, 1, 1, 10},
    {35, "unused", "\u2103", -1, 1, 0, 0, 400, 300, 10, 1, 20},
    {36, "Offset Times", "", 1, 1, 1, 1, 100, 6, 1, 1, 10},
    {37, "Tolerance", "mm", 2, 1, 0, -1, 1, 1, 0.01, 0.01, 10},
    {38, "unused", "\u2103", -1, 1, 0, 0, 400, 300, 10, 1, 20},
    {39, "Corner Radiu", "mm", 2, 1, 0.2, 0, 1, 0.6, 0.01, 0.01, 20},
    {40, "Corner Angle", "\u00B0", 1, 1, 30, 5, 60, 60, 5, 5, 20},
    {41, "unused", "\u2103", -1, 1, 0, 0, 400, 300, 10, 1, 20},
    {42, "Withdraw", "mm", 1, 1, 33, 0, 200, 30, 1, 1, 20},
    {43, "Peel ratio", "%", 1, 1, 20, 0, 100, 60, 1, 1, 20},
    {45, "unused", "\u2103", -1, 1, 0, 0, 400, 300, 10, 1, 20},
};
// Stops the build when a row is added or dropped by accident. The constructor reserves the same
// number, and the code that fills the basic rows relies on their positions.
static_assert(sizeof(kRows) / sizeof(kRows[0]) == 54, "54 descriptor rows");

// First row of the print-set rows.
constexpr int kFirstSetRow = 9;

void Diag(const char* func, const QString& text)
{
    std::cout << func << "() " << text.toStdString() << std::endl;
}

// Folder of the sandboxed edition's databases. Only computed; the sandbox
// operations read and write there.
QString SandboxDBPath()
{
    // A default QSettings finds its store by the organization and application names, so these must
    // be set before a Materials object is built.
    QSettings settings;
    const QString bundle =
        settings.value(QStringLiteral("SandboxBundleID"), QStringLiteral("com.quillmar.orvvavira3")).toString();
    return QDir::homePath() + "/Library/Containers/" + bundle +
           "/Data/Library/Application Support/Quillmar/DB";
}

// Reads a fixed-size char field as UTF-8 up to its first zero byte. The size bound matters when
// text fills the whole field and leaves no terminator; callers pass sizeof of the array itself.
QString FieldQString(const char* field, size_t size)
{
    size_t n = 0;
    while (n < size && field[n] != '\0')
        ++n;
    return QString::fromUtf8(field, static_cast<int>(n));
}

} // namespace

Materials::Materials(QObject* parent) : QObject(parent)
{
    m_Items.reserve(54);
    // Position in m_Items follows the order of kRows. ReadBasicInfo addresses the first nine rows
    // by position, so that order has to be kept here.
    for (const RowDef& r : kRows) {
        SetItem it;
        it.id = r.id;
        it.type = r.type;
        it.state = r.state;
        it.value = r.value;
        it.name = QString::fromUtf8(r.name);
        it.unit = QString::fromUtf8(r.unit);
        it.min = r.min;
        it.max = r.max;
        it.aux1 = r.aux1;
        it.aux2 = r.aux2;
        it.aux3 = r.aux3;
        it.aux4 = r.aux4;
        m_Items.push_back(it);
    }

    const QString dataPath = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    Diag("Materials", "data path: " + dataPath);
    // Creates the application data folder when it is missing. A failure is logged and construction
    // goes on.
    if (!QDir(dataPath).exists()) {
        const bool ok = QDir().mkpath(dataPath);
        Diag("Materials", "Create path: " + dataPath + (ok ? "  Success" : "  failed"));
    }
    // This path differs from the folder created above; the constructor stores and logs it without
    // creating anything there.
    m_DBPath = SandboxDBPath();
    Diag("Materials", "data path of OrvStudio: " + m_DBPath);
}

Materials::~Materials() = default;

// Looks the material up by ID on each call instead of keeping a pointer, so a change of the list
// cannot leave a stale one behind. Returns null when no entry has the current ID, for example with
// an empty list, and callers have to test for that.
CPrintMaterial* Materials::CurMaterial()
{
    for (auto& e : m_MatList)
        if (e.material.ID == m_CurMatID)
            return &e.material;
    return nullptr;
}

const CPrintMaterial* Materials::CurMaterial() const
{
    for (const auto& e : m_MatList)
        if (e.material.ID == m_CurMatID)
            return &e.material;
    return nullptr;
}

QString Materials::curMaterial() const
{
    const CPrintMaterial* m = CurMaterial();
    // Without a current material the button text is a translated placeholder instead of "name (
    // manufacturer )".
    if (!m)
        return LangTrans::Instance()->Trans_QStr("Material ");
    return QString("%1 ( %2 )").arg(FieldQString(m->name, sizeof m->name),
                                    FieldQString(m->manufacturer, sizeof m->manufacturer));
}

QString Materials::curMatName() const
{
    const CPrintMaterial* m = CurMaterial();
    return m ? FieldQString(m->name, sizeof m->name) : QString("");
}

QString Materials::curManu() const
{
    const CPrintMaterial* m = CurMaterial();
    return m ? FieldQString(m->manufacturer, sizeof m->manufacturer) : QString("");
}

QString Materials::curPrinter() const
{
    // -1000 marks "no printer chosen"; selectMaterial sets it. The nozzle, layer and quality steps
    // use a negative value for the same purpose.
    if (m_CurPrinterType == -1000)
        return LangTrans::Instance()->Trans_QStr("-3D Printer-");
    return QString::fromStdString(CPrintMaterial::PrinterTypeName(m_CurPrinterType));
}

QString Materials::curNozzle() const
{
    // Each of these texts has three stages: dashes while the step before it is still open, a
    // prompt once this step can be chosen, then the value. With a printer chosen and no nozzle,
    // for instance, the prompt appears.
    if (m_CurPrinterType == -1000)
        return QStringLiteral("----");
    if (m_CurNozzle < 0)
        return LangTrans::Instance()->Trans_QStr("-Nozzle-");
    // The template is translated before the number goes in, so one dictionary entry serves all
    // diameters; 0.4 is filled in as 0.40.
    return LangTrans::Instance()->Trans_QStr("Dia: %1 ").arg(QString::number(m_CurNozzle, 'f', 2));
}

QString Materials::curLayerThick() const
{
    // Depends on the nozzle alone: choosing a printer resets the nozzle to -1, which brings the
    // dashes back here as well.
    if (m_CurNozzle < 0)
        return QStringLiteral("----");
    if (m_CurLayerThick < 0)
        return LangTrans::Instance()->Trans_QStr("-Layer Thick-");
    return LangTrans::Instance()->Trans_QStr("Layer: %1 ").arg(QString::number(m_CurLayerThick, 'f', 2));
}

QString Materials::curQuality() const
{
    if (m_CurLayerThick < 0)
        return QStringLiteral("----");
    if (m_CurQuality < 0)
        return LangTrans::Instance()->Trans_QStr("-Quality-");
    return LangTrans::Instance()->Trans_QStr(QString::fromStdString(CPrintMaterial::QualityName(m_CurQuality)));
}

QVariantList Materials::mats() const
{
    // Builds a fresh list of maps on each call. "current" is worked out at that moment, so a list
    // fetched earlier does not follow a later selection.
    QVariantList out;
    for (const auto& e : m_MatList) {
        QVariantMap m;
        m["name"] = FieldQString(e.material.name, sizeof e.material.name);
        m["manufacturer"] = FieldQString(e.material.manufacturer, sizeof e.material.manufacturer);
        m["current"] = e.material.ID == m_CurMatID;
        m["ID"] = e.material.ID;
        out.push_back(m);
    }
    return out;
}

bool Materials::SetItemAt(int index, const SetItem& item)
{
    if (index < 0 || index >= m_Items.size())
        return false;
    SetItem& row = m_Items[index];
    if (row.type == item.type && row.name == item.name)
        return false;
    row = item;
    return true;
}

// Rebuilds the printer choices of the current material and leaves the selection alone. Passing
// through a std::set gives them in ascending order without duplicates; no material gives an empty
// list.
void Materials::UpdatePrinters()
{
    m_Printers.clear();
    if (CPrintMaterial* m = CurMaterial()) {
        std::set<int> types;
        m->GetPrintTypes(types);
        m_Printers.assign(types.begin(), types.end());
    }
}

void Materials::UpdateNozzleDias()
{
    m_NozzleDias.clear();
    if (CPrintMaterial* m = CurMaterial())
        m->GetNozzleDias(m_CurPrinterType, m_NozzleDias);
}

void Materials::UpdateLayerThicks()
{
    m_LayerThicks.clear();
    if (CPrintMaterial* m = CurMaterial())
        m->GetLayerThicks(m_CurPrinterType, m_CurNozzle, m_LayerThicks);
}

// Uses the printer, nozzle and layer thickness as they stand, so all three must be set before the
// call. selectLayerThick stores its value first for this reason.
void Materials::UpdateQualities()
{
    m_Qualities.clear();
    if (CPrintMaterial* m = CurMaterial()) {
        std::set<int> q;
        m->GetQualitys(m_CurPrinterType, m_CurNozzle, m_CurLayerThick, q);
        m_Qualities.assign(q.begin(), q.end());
    }
}

// Makes nID current, or the first material of the list when nID is unknown, or -1 when the list is
// empty. It touches neither the printer choices nor the print sets; selectMaterial does that
// afterwards.
void Materials::SetCurMatID(int nID)
{
    const int fallback = m_MatList.empty() ? -1 : m_MatList.front().material.ID;
    m_bMatLocked = true;
    bool found = false;
    for (const auto& e : m_MatList) {
        if (e.material.ID == nID) {
            found = true;
            // A material counts as locked as soon as its lock code field is not empty; the code
            // itself is not compared here.
            m_bMatLocked = e.material.lockCode[0] != '\0';
            break;
        }
    }
    m_CurMatID = found ? nID : fallback;
    // Has to follow the two assignments above it, because it reads the current material and the
    // lock flag. The signals come last, so that their receivers find the rows already filled.
    ReadBasicInfo();
    emit curMaterialChanged(curMaterial());
    emit matChanged();
    emit bMatLockedChanged(m_bMatLocked ? 1 : 0);
}

// Starts the chain of resets: printer, nozzle, layer thickness and quality each store their value,
// rebuild the choices of the next step and reset that step. The chain ends in selectQuality, which
// loads the print sets. A new selection step must join this chain, or it would keep a choice made
// for the previous material.
void Materials::selectMaterial(int nID)
{
    SetCurMatID(nID);
    UpdatePrinters();
    selectPrinter(-1000);
    emit printerChanged();
}

void Materials::selectPrinter(int typeID)
{
    m_CurPrinterType = typeID;
    emit curPrinterChanged(curPrinter());
    m_NozzleDias.clear();
    if (CPrintMaterial* m = CurMaterial())
        m->GetNozzleDias(typeID, m_NozzleDias);
    // Resetting the nozzle runs the rest of the chain before nozzleChanged goes out. The signals
    // for the lists therefore arrive from the innermost step outward: quality, layer thickness,
    // nozzle, and printer last when selectMaterial started it.
    selectNozzle(-1);
    emit nozzleChanged();
}

void Materials::selectNozzle(float nozzleDia)
{
    m_CurNozzle = nozzleDia;
    emit curNozzleChanged(curNozzle());
    // Cleared first, so that without a current material no thicknesses of an earlier one remain on
    // offer.
    m_LayerThicks.clear();
    if (CPrintMaterial* m = CurMaterial())
        m->GetLayerThicks(m_CurPrinterType, m_CurNozzle, m_LayerThicks);
    selectLayerThick(-1);
    emit layerThickChanged();
}

void Materials::selectLayerThick(float layerThick)
{
    m_CurLayerThick = layerThick;
    emit curLayerThickChanged(curLayerThick());
    UpdateQualities();
    selectQuality(-1);
    emit qualityChanged();
}

// End of the chain, and also the entry when the user picks just a quality. It fetches the print
// sets for the whole selection, where steps still open pass their negative markers, and then
// refreshes the rows from those sets.
void Materials::selectQuality(int quality)
{
    m_CurQuality = quality;
    emit curQualityChanged(curQuality());
    if (CPrintMaterial* m = CurMaterial())
        m_CurSets = m->GetMatchedSets(m_CurPrinterType, m_CurNozzle, m_CurLayerThick, m_CurQuality);
    else
        m_CurSets.clear();
    // Reads m_CurSets, so it must come after the assignment above and before matChanged announces
    // the new values.
    ReadPrintParams();
    emit matChanged();
    OutputCurrentSelects();
}

// Fills the basic rows from the current material. Without one they show -1 with state 2, which has
// bit 0 clear.
void Materials::ReadBasicInfo()
{
    const CPrintMaterial* m = CurMaterial();
    if (!m) {
        for (int i = 0; i < kFirstSetRow && i < m_Items.size(); ++i) {
            m_Items[i].value = -1;
            m_Items[i].state = 2;
        }
        return;
    }
    // Gives 1 for an unlocked material and 3 for a locked one: bit 1 carries the lock, and bit 0
    // is the one ReadParamValue clears when sets disagree.
    const int state = 1 + 2 * (m_bMatLocked ? 1 : 0);
    for (int i = 0; i < kFirstSetRow && i < m_Items.size(); ++i)
        m_Items[i].state = state;
    // The fixed positions below reach up to row 8, so a shorter list must leave here.
    if (m_Items.size() < kFirstSetRow)
        return;
    // Positions 2 and 5 are the "unused" rows and keep their values.
    m_Items[0].value = m->printTemp;
    m_Items[1].value = m->platTemp;
    m_Items[3].value = m->filaDia;
    m_Items[4].value = m->density;
    // Shrink is stored as a fraction and shown in percent: 0.002 appears as about 0.2 in rows 6 to
    // 8.
    for (int k = 0; k < 3; ++k)
        m_Items[6 + k].value = static_cast<double>(m->shrink[k] * 100.0f);
}

// Merges the matched print sets into one value per row. Every row is first marked as unread, then
// each set is folded in field by field. Rows without a print-set field, such as ID 11, keep the
// marker, and so do all of them when no set matches.
void Materials::ReadPrintParams()
{
    const int state = 1 + 2 * (m_bMatLocked ? 1 : 0);
    for (int i = kFirstSetRow; i < m_Items.size(); ++i) {
        // The marker lies far below the -100000 limit that ReadParamValue tests, so a row holding
        // it counts as not yet read.
        m_Items[i].value = -1e10;
        m_Items[i].state = state;
    }
    for (const QM_tagMateriPrintSet* s : m_CurSets)
        for (const matfield::Field& f : matfield::PrintSetFields())
            ReadParamValue(f.id, matfield::ReadShown(*s, f));
}

// Folds one set's value into the row with this ID. The first value is taken over; a later one that
// differs by more than 0.001 clears bit 0 and leaves the value. With speeds 40 and 50 the row
// keeps 40 and an unlocked state goes from 1 to 0; a third set with 40 does not bring the bit
// back.
void Materials::ReadParamValue(int nID, double value)
{
    for (int i = m_Items.size() - 1; i >= 0; --i) {
        SetItem& row = m_Items[i];
        if (row.id != nID)
            continue;
        if (row.value < -100000) {
            row.value = value;
            row.state |= 1;
        } else if (std::fabs(row.value - value) > 0.001) {
            // Clears bit 0 alone, so a locked row goes from 3 to 2 and still counts as locked.
            row.state &= ~1;
        }
        return;
    }
}

// Traces the selection to the console at the end of each chain; without a current material it
// prints nothing.
void Materials::OutputCurrentSelects()
{
    const CPrintMaterial* m = CurMaterial();
    if (!m)
        return;
    std::cout << "Cur MatID: " << m_CurMatID << std::endl;
    std::cout << "Current Material:" << m->ID << " name: " << FieldQString(m->name, sizeof m->name).toStdString()
              << std::endl;
    std::cout << "Current Printer: " << m_CurPrinterType << " Name: " << curPrinter().toStdString() << std::endl;
    std::cout << "Current Nozzle: " << m_CurNozzle << curNozzle().toStdString() << std::endl;
    std::cout << "Current Layer Thick" << m_CurLayerThick << curLayerThick().toStdString() << std::endl;
    std::cout << "Current Quality" << m_CurQuality << " Name: " << CPrintMaterial::QualityName(m_CurQuality)
              << std::endl;
}

bool Materials::isFileExist(QString path)
{
    // True for a folder as well as for a file.
    return QFileInfo(path).exists();
}

// Switches the translator for later lookups. No signal goes out from here, so texts already
// fetched stay in the old language until they are asked for again.
void Materials::modifyLanguage(int idx)
{
    m_CurLanguage = idx;
    LangTrans::Instance()->SetLanguage(static_cast<unsigned>(idx));
    std::cout << " set language  idx: " << idx << std::endl;
}
