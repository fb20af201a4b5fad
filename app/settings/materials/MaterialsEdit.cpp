// Material database: operations of a material editor (copying, removing,
// writing values back, naming and locking, print sets of the selection and
// the printer tables).
#include "settings/materials/Materials.h"
#include "util/RegularFile.h"

#include "settings/materials/MaterialFields.h"
#include "settings/materials/MaterialLocks.h"
#include "util/TLanguage.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTime>

#include <climits>
#include <cmath>
#include <cstring>
#include <iostream>

namespace {

// Copies share one counter across every database of the process.
int g_CopyCounter = 0;

constexpr int kMaxIDTries = 1000;

// Drops the fraction toward zero and clamps to the range of int: 215.9 gives 215, -3.7 gives -3,
// 3e9 gives INT_MAX. Casting a NaN or an out-of-range double straight to int is undefined
// behaviour, so both are dealt with before the cast.
int TruncToInt(double v)
{
    if (std::isnan(v))
        return 0;
    const double t = std::trunc(v);
    if (t > INT_MAX)
        return INT_MAX;
    if (t < INT_MIN)
        return INT_MIN;
    return static_cast<int>(t);
}

// The field is a fixed-size char array that may be filled to its last byte with no terminator, so
// the scan stops at size as well as at the first zero byte.
std::string FieldText(const char* field, size_t size)
{
    size_t n = 0;
    while (n < size && field[n] != '\0')
        ++n;
    return std::string(field, n);
}

} // namespace

// ---- Descriptor rows --------------------------------------------------------

void Materials::appendItem()
{
    emit preItemAppended();
    // The row keeps the default id of -1, and type 1 protects it from removeCompletedItems, which
    // takes out rows of type 0.
    SetItem it;
    it.type = 1;
    it.name = QStringLiteral("Add new");
    m_Items.push_back(it);
    emit postItemAppended();
}

void Materials::removeCompletedItems()
{
    // The index advances only past a row that stays. After a removal the next row has moved into
    // position i and must be tested there, or one of two adjacent type 0 rows would be skipped.
    for (int i = 0; i < m_Items.size();) {
        if (m_Items[i].type != 0) {
            ++i;
            continue;
        }
        emit preItemRemoved(i);
        m_Items.removeAt(i);
        emit postItemRemoved();
    }
}

// ---- Copying and removing materials ------------------------------------------

bool Materials::IsIDUsedByOther(int id, const CPrintMaterial* self) const
{
    for (const auto& e : m_MatList)
        if (&e.material != self && e.material.ID == id)
            return true;
    return false;
}

// Turns dst into an unlocked, renamed duplicate of src and returns its new ID, or -1 when no free
// one was found. By then dst is already overwritten, so a caller that gets -1 has to discard it.
int Materials::CopyMaterial(const CPrintMaterial& src, CPrintMaterial& dst)
{
    dst = src;
    // Without a lock code the copy can be opened by anyone, and the first code handed to
    // setMatNameAndManu becomes its own.
    std::memset(dst.lockCode, 0, sizeof dst.lockCode);
    const QDateTime epoch(QDate(2000, 1, 1), QTime(0, 0), Qt::LocalTime);
    // Whole days between the start of 2000, local time, and now: ten and a half days give 10. The
    // absolute value keeps the result from going negative even with a clock set before 2000, so it
    // can't equal -1000, the mark that JsonStringToMaterials sets or resets.
    dst.m2 = static_cast<int32_t>(std::llabs(epoch.secsTo(QDateTime::currentDateTime())) / 86400);
    ++g_CopyCounter;
    // A source named "PLA" gives "PLA_Copy1" for the first copy of the process. The number also
    // rises when the copy later fails for want of an ID, so it can have gaps.
    const std::string copyName = FieldText(src.name, sizeof src.name) + "_Copy" + std::to_string(g_CopyCounter);
    dst.SetMatNameMFR(copyName.c_str(), "Manufacturer");
    dst.typeFallback = 0;

    // The new ID is tested against the other entries only. The ID space of a
    // brand and class is small, so the retries are bounded.
    for (int tries = 0; tries < kMaxIDTries; ++tries) {
        const int id = dst.CreateMatID();
        if (!IsIDUsedByOther(id, &dst))
            return id;
    }
    std::cout << "CopyMaterial() Error: no free material ID after " << kMaxIDTries << " tries" << std::endl;
    return -1;
}

void Materials::addCopyMaterial(int nID)
{
    const CPrintMaterial* src = nullptr;
    for (const auto& e : m_MatList)
        if (e.material.ID == nID) {
            src = &e.material;
            break;
        }
    if (!src)
        return;
    MatEntry entry;
    // A copy counts as the user's own even when its source is a vendor entry, so
    // exportUserMaterials, which skips vendor entries, writes it.
    entry.bVendor = false;
    const int newID = CopyMaterial(*src, entry.material);
    if (newID < 0)
        return;
    m_MatList.push_back(entry);
    // The copy must be in the list before its ID is made current. The printer level is then
    // rebuilt and reset to -1000, the value m_CurPrinterType starts with, as after an import.
    SetCurMatID(newID);
    UpdatePrinters();
    selectPrinter(-1000);
    emit printerChanged();
}

// Removes the first entry with this ID; an unknown ID changes nothing. When the current material
// goes, the selection moves to the entry after it, or to -1 if it was the last in the list.
void Materials::removeMaterial(int nID)
{
    auto it = m_MatList.begin();
    while (it != m_MatList.end() && it->material.ID != nID)
        ++it;
    if (it == m_MatList.end())
        return;
    // Erasing a node of a std::list leaves the other nodes where they are, so the pointers in
    // m_CurSets to the current material stay valid and the selection needs no renewal.
    if (nID != m_CurMatID) {
        m_MatList.erase(it);
        emit matChanged();
        return;
    }
    // The current sets belong to the record that goes.
    m_CurSets.clear();
    auto next = m_MatList.erase(it);
    const int nextID = next == m_MatList.end() ? -1 : next->material.ID;
    SetCurMatID(nextID);
    UpdatePrinters();
    selectPrinter(-1000);
    emit printerChanged();
}

// ---- Writing values ----------------------------------------------------------

void Materials::setParameter(int nID, double value)
{
    std::cout << "setParameter() Set print parameter ID: " << nID << " value: " << value << std::endl;
    if (m_bMatLocked) {
        std::cout << "setParameter() Material is locked, can't edit!" << std::endl;
        return;
    }
    // The descriptor row only mirrors the value for the editor; the record itself is changed by
    // the save calls below.
    for (SetItem& row : m_Items)
        if (row.id == nID) {
            row.value = value;
            break;
        }
    // IDs above 8 are parameters of the print sets, the lower ones belong to the material as a
    // whole.
    if (nID > 8)
        SavePrintParams(nID, value);
    else
        SaveBasicInfo(nID, value);
    emit matChanged();
}

void Materials::SaveBasicInfo(int nID, double value)
{
    // The lock is tested here as well as in setParameter because this method is public and can be
    // called directly.
    if (m_bMatLocked)
        return;
    CPrintMaterial* m = CurMaterial();
    if (!m) {
        std::cout << "SaveBasicInfo() The Current Material is NULL!!" << std::endl;
        return;
    }
    switch (nID) {
    case 0:
        m->printTemp = TruncToInt(value);
        break;
    case 1:
        m->platTemp = TruncToInt(value);
        break;
    case 3:
        m->filaDia = static_cast<float>(value);
        break;
    case 4:
        m->density = static_cast<float>(value);
        break;
    // The editor gives shrinkage in percent and the record holds a fraction: ID 7 with 0.4 stores
    // 0.004 in shrink[1].
    case 6:
    case 7:
    case 8:
        m->shrink[nID - 6] = static_cast<float>(value / 100);
        break;
    default:
        break;
    }
}

// Writes one value into every print set of the current selection, so a single edit made at the
// printer level can reach the sets of several nozzles, layers and qualities.
void Materials::SavePrintParams(int nID, double value)
{
    if (m_bMatLocked || m_CurSets.empty())
        return;
    if (const matfield::Field* f = matfield::FindField(nID))
        for (QM_tagMateriPrintSet* s : m_CurSets)
            matfield::WriteShown(*s, *f, value);
    for (SetItem& row : m_Items)
        if (row.id == nID) {
            // The sets now share one value, which is what bit 0 states. OR leaves the read-only
            // bit alone: state 2 becomes 3.
            row.state |= 1;
            break;
        }
}

// ---- Name, manufacturer and edit lock -------------------------------------------

int Materials::setMatNameAndManu(QString name, QString manu, QString pwMD5)
{
    std::cout << "setMatNameAndManu() Set material name and manufacturer: " << name.toStdString() << " / "
              << manu.toStdString() << std::endl;
    CPrintMaterial* m = CurMaterial();
    if (!m)
        return -1;

    // A lock code is 32 lower-case hex digits; any other non-empty code can
    // never open a lock, so it is refused like a wrong one.
    const std::string code = pwMD5.toStdString();
    if (!code.empty() && !matlock::IsLockCodeText(code))
        return 254;
    // A record that has a code demands the same one, so an empty pwMD5 is refused here. A record
    // without a code adopts the one given, or is unlocked without one if pwMD5 is empty.
    if (m->lockCode[0] != '\0') {
        const QString own = QString::fromLatin1(m->lockCode).toLower();
        if (own != pwMD5)
            return 254;
    } else if (!code.empty()) {
        std::memset(m->lockCode, 0, sizeof m->lockCode);
        std::memcpy(m->lockCode, code.data(), 32);
    }
    m_bMatLocked = false;

    // Names are stored as UTF-8, the encoding every reader decodes.
    m->SetMatNameMFR(name.toUtf8().constData(), manu.toUtf8().constData());

    ReadBasicInfo();
    ReadPrintParams();
    emit curMaterialChanged(curMaterial());
    emit matChanged();
    emit bMatLockedChanged(m_bMatLocked ? 1 : 0);
    return 0;
}

// Takes the new ID negated; a positive number is refused. Bits 16 to 23 of the ID are the brand:
// -131077 means ID 131077, hex 20005, brand 2. All checks come before the first write, so a
// refused change leaves the record as it was.
void Materials::modifyMatID(int nID)
{
    std::cout << "modifyMatID() Modify material ID: " << nID << std::endl;
    CPrintMaterial* m = CurMaterial();
    if (nID > 0 || !m || m_bMatLocked) {
        std::cout << "modifyMatID() Modify material failed!  mat locked or MatID>0,  ID: " << nID << std::endl;
        return;
    }
    // Widened before negating because the negative of INT_MIN does not fit an int. That one value
    // gives brand 0 and is refused below, so the later narrowing casts lose nothing.
    const long long newID = -static_cast<long long>(nID);
    const int brand = static_cast<int>((newID >> 16) & 0xFF);
    std::cout << "modifyMatID() Material vender ID: " << brand << std::endl;
    if (brand < 1 || brand > 3) {
        std::cout << "modifyMatID() Modify material failed! vender Error: " << brand << std::endl;
        return;
    }
    // Two entries with one ID would make one of them unreachable.
    if (IsIDUsedByOther(static_cast<int>(newID), m)) {
        std::cout << "modifyMatID() Modify material failed! ID in use: " << newID << std::endl;
        return;
    }
    m->ID = static_cast<int32_t>(newID);
    const std::string code = matlock::BrandLockCode(brand);
    std::memset(m->lockCode, 0, sizeof m->lockCode);
    std::memcpy(m->lockCode, code.data(), code.size() < 32 ? code.size() : 32);
    // Must follow the record's ID at once: removeMaterial compares against m_CurMatID to tell
    // whether the entry that goes is the current one.
    m_CurMatID = m->ID;
    std::cout << "modifyMatID() Modify material success! new ID: " << nID << std::endl;
    emit curMatIDChanged(m_CurMatID);
}

// ---- Print sets of the selection ---------------------------------------------------

int Materials::DeepestLevel() const
{
    if (m_CurQuality >= 0)
        return 3;
    if (m_CurLayerThick > 0)
        return 2;
    if (m_CurNozzle > 0)
        return 1;
    return 0;
}

std::vector<int> Materials::UnusedPrinterType()
{
    std::vector<int> out;
    CPrintMaterial* m = CurMaterial();
    if (!m)
        return out;
    std::set<int> used;
    m->GetPrintTypes(used);
    for (int t : CPrintMaterial::AllPrinterType())
        if (!used.count(t))
            out.push_back(t);
    return out;
}

std::vector<double> Materials::UnusedNozzle()
{
    std::vector<double> out;
    CPrintMaterial* m = CurMaterial();
    if (!m)
        return out;
    std::vector<float> used;
    m->GetNozzleDias(m_CurPrinterType, used);
    for (double d : CPrintMaterial::AllNozzleDia(m_CurPrinterType)) {
        bool taken = false;
        // The record holds floats and the table doubles, and 0.4f is not equal to 0.4, so an exact
        // comparison would offer a diameter already in use.
        for (float u : used)
            if (std::fabs(d - u) < 0.01)
                taken = true;
        if (!taken)
            out.push_back(d);
    }
    return out;
}

std::vector<double> Materials::UnusedLayerThick()
{
    std::vector<double> out;
    CPrintMaterial* m = CurMaterial();
    if (!m)
        return out;
    std::vector<float> used;
    m->GetLayerThicks(m_CurPrinterType, m_CurNozzle, used);
    for (double t : CPrintMaterial::AllLayerThick(m_CurPrinterType, m_CurNozzle)) {
        bool taken = false;
        for (float u : used)
            if (std::fabs(t - u) < 0.001)
                taken = true;
        if (!taken)
            out.push_back(t);
    }
    return out;
}

std::vector<int> Materials::UnusedQuality()
{
    std::vector<int> out;
    CPrintMaterial* m = CurMaterial();
    if (!m)
        return out;
    std::set<int> used;
    m->GetQualitys(m_CurPrinterType, m_CurNozzle, m_CurLayerThick, used);
    for (int q : CPrintMaterial::AllQuality())
        if (!used.count(q))
            out.push_back(q);
    return out;
}

// Lists what the deepest chosen level could still be copied to, and keeps the same values in that
// level's m_Unused list. The position of a text between the bars is the index copyCurSets expects,
// so this must be read again after the selection or the sets change.
QString Materials::availNewSet()
{
    QString text;
    switch (DeepestLevel()) {
    case 3:
        m_UnusedQuality = UnusedQuality();
        for (int q : m_UnusedQuality)
            text += LangTrans::Instance()->Trans_QStr(QString::fromStdString(CPrintMaterial::QualityName(q))) + "|";
        break;
    case 2:
        m_UnusedLayerThick = UnusedLayerThick();
        for (double t : m_UnusedLayerThick)
            text += "Layer: " + QString::number(t, 'f', 2) + "mm|";
        break;
    case 1:
        m_UnusedNozzle = UnusedNozzle();
        for (double d : m_UnusedNozzle)
            text += "Dia: " + QString::number(d, 'f', 2) + "mm|";
        break;
    default:
        m_UnusedPrinterType = UnusedPrinterType();
        for (int t : m_UnusedPrinterType)
            text += QString::fromStdString(CPrintMaterial::PrinterTypeName(t)) + "|";
        break;
    }
    // The last bar becomes a blank so that splitting at '|' yields no extra empty entry: "Dia:
    // 0.20mm|Dia: 0.60mm ".
    if (!text.isEmpty())
        text[text.size() - 1] = QChar(' ');
    return text;
}

// Duplicates the current sets with one field changed, that of the deepest chosen level, then
// selects the new value. With layer 0.2 chosen and three qualities under it, copying to 0.3 adds
// three sets with those qualities. Returns how many were added, 0 when locked or when the index is
// out of range.
int Materials::copyCurSets(int index)
{
    CPrintMaterial* m = CurMaterial();
    if (!m || index < 0 || m_bMatLocked)
        return 0;
    const int level = DeepestLevel();
    const size_t i = static_cast<size_t>(index);
    // The free lists are those the last read of availNewSet filled.
    const size_t available = level == 3   ? m_UnusedQuality.size()
                             : level == 2 ? m_UnusedLayerThick.size()
                             : level == 1 ? m_UnusedNozzle.size()
                                          : m_UnusedPrinterType.size();
    if (i >= available)
        return 0;

    // Copied by value first, so the loop that adds to the record reads nothing through the
    // m_CurSets pointers while the record's sets change.
    std::vector<QM_tagMateriPrintSet> copies;
    copies.reserve(m_CurSets.size());
    for (const QM_tagMateriPrintSet* s : m_CurSets)
        copies.push_back(*s);
    int added = 0;
    for (QM_tagMateriPrintSet& c : copies) {
        switch (level) {
        case 3:
            c.p4 = m_UnusedQuality[i];
            break;
        case 2:
            c.p3 = static_cast<float>(m_UnusedLayerThick[i]);
            break;
        case 1:
            c.p2 = static_cast<float>(m_UnusedNozzle[i]);
            break;
        default:
            c.p1 = m_UnusedPrinterType[i];
            break;
        }
        if (m->AddOrUpdatePrintSet(c, m->lockCode) == 1)
            ++added;
    }

    // The option list of the changed level is rebuilt and announced before the new value is
    // selected from it.
    switch (level) {
    case 3:
        UpdateQualities();
        emit qualityChanged();
        selectQuality(m_UnusedQuality[i]);
        break;
    case 2:
        UpdateLayerThicks();
        emit layerThickChanged();
        selectLayerThick(static_cast<float>(m_UnusedLayerThick[i]));
        break;
    case 1:
        UpdateNozzleDias();
        emit nozzleChanged();
        selectNozzle(static_cast<float>(m_UnusedNozzle[i]));
        break;
    default: {
        const int type = m_UnusedPrinterType[i];
        UpdatePrinters();
        emit printerChanged();
        selectPrinter(type);
        break;
    }
    }
    return added;
}

int Materials::removeCurSets()
{
    CPrintMaterial* m = CurMaterial();
    if (!m || m_bMatLocked)
        return 0;
    const int n = m->RemoveSet(m_CurPrinterType, m_CurNozzle, m_CurLayerThick, m_CurQuality, m->lockCode);
    std::cout << "removeCurSets() Remove " << n << " print sets" << std::endl;
    if (n > 0) {
        // These pointers refer to sets that have just been removed, so they are dropped before any
        // selection code runs.
        m_CurSets.clear();
        // Steps back by one level, testing from the shallowest: the deepest level that was chosen
        // is reset and those above it stay. With nozzle 0.4, layer 0.2 and no quality, only the
        // layer is reset.
        if (m_CurNozzle < 0) {
            UpdatePrinters();
            emit printerChanged();
            selectPrinter(-1000);
        } else if (m_CurLayerThick < 0) {
            selectNozzle(-1);
        } else if (m_CurQuality < 0) {
            selectLayerThick(-1);
        } else {
            selectQuality(-1);
        }
    }
    return n;
}

// ---- Tables -----------------------------------------------------------------

void Materials::updatePrinterOptions(QString filename)
{
    QFile file(filename);
    if (!OpenRegularQFile(file, QIODevice::ReadOnly))
        return;
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    file.close();

    if (root.contains("printer") && root.value("printer").isArray()) {
        for (const QJsonValue& v : root.value("printer").toArray()) {
            const QJsonObject p = v.toObject();
            const int id = p.value("ID").toInt();
            CPrintMaterial::s_PrinterTypeNames[id] = p.value("name").toString().toStdString();
            // Each subID is mapped to the printer that lists it: ID 5 with subID [6, 7] puts both
            // 6 and 7 in group 5.
            for (const QJsonValue& s : p.value("subID").toArray())
                CPrintMaterial::s_PrinterTypeGroup[s.toInt()] = id;
        }
    }
    // Unlike the printer names, which are added to or overwritten by ID, the three lists below are
    // replaced whole; a key absent from the file leaves its list empty.
    CPrintMaterial::s_NozzleDia.clear();
    for (const QJsonValue& v : root.value("NozzleDia").toArray())
        CPrintMaterial::s_NozzleDia.push_back(v.toDouble());
    CPrintMaterial::s_LayerThick.clear();
    for (const QJsonValue& v : root.value("LayerThick").toArray())
        CPrintMaterial::s_LayerThick.push_back(v.toDouble());
    CPrintMaterial::s_QualityStr.clear();
    for (const QJsonValue& v : root.value("Quality").toArray())
        CPrintMaterial::s_QualityStr.push_back(v.toString().toStdString());
}
