// Material database files (".fmd"): one material per line, the lower-case hex
// of its compact JSON text.
#include "settings/materials/Materials.h"

#include "files/safefile.h"
#include "util/RegularFile.h"
#include "util/cfutility.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <iostream>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>

namespace {

QString LocalPath(const QString& fileName)
{
    const QUrl url(fileName);
    return url.isLocalFile() ? url.toLocalFile() : fileName;
}

std::string FieldText(const char* field, size_t size)
{
    size_t n = 0;
    while (n < size && field[n] != '\0')
        ++n;
    return std::string(field, n);
}

std::string NameOf(const CPrintMaterial& m)
{
    return FieldText(m.name, sizeof m.name);
}

std::string ManuOf(const CPrintMaterial& m)
{
    return FieldText(m.manufacturer, sizeof m.manufacturer);
}

// The stored name field compared whole, zero bytes included.
using NameKey = std::pair<std::string, std::string>;
NameKey KeyOf(const CPrintMaterial& m)
{
    return {std::string(m.name, sizeof m.name), std::string(m.manufacturer, sizeof m.manufacturer)};
}

} // namespace

void Materials::importMaterials(QString fileName, bool bVendor)
{
    const QString path = LocalPath(fileName);
    std::cout << "importMaterials() Load materials from file: " << path.toStdString()
              << "   bVendor: " << (bVendor ? 1 : 0) << std::endl;

    // Opening for writing creates a missing file (the user files appear this
    // way at the first start); failures are of no concern here. A file that
    // is there is not opened: it may be a FIFO, whose reading would wait.
    if (!QFileInfo::exists(fileName)) {
        QFile touch(fileName);
        if (touch.open(QIODevice::ReadWrite))
            touch.close();
    }

    std::vector<std::string> lines;
    const bool read = ReadFileToString(ConvertQString(path), lines);
    std::cout << "importMaterials() ReadFileToString() nRet: " << (read ? 1 : 0)
              << " vecList size: " << lines.size() << std::endl;

    std::vector<std::string> texts;
    texts.reserve(lines.size());
    for (std::string& line : lines) {
        if (line.size() % 2 == 1)
            line.pop_back();
        texts.push_back(HexToBin(line));
    }
    lines.clear();
    MergeTexts(texts, bVendor);
}

void Materials::MergeTexts(const std::vector<std::string>& texts, bool bVendor)
{
    std::vector<CPrintMaterial> parsed;
    JsonStringToMaterials(texts, parsed, false);

    // The current sets point into records that the merge may replace.
    m_CurSets.clear();
    MergeMaterials(parsed, bVendor);
    std::cout << "importMaterials() Current materials is " << m_MatList.size() << std::endl;
    RemoveDuplicateIDs();

    SetCurMatID(m_CurMatID);
    UpdatePrinters();
    selectPrinter(-1000);
    emit printerChanged();
}

QString Materials::ImportUserDatabase(const QString& fileName)
{
    const QString path = LocalPath(fileName);
    QString why;
    bool damaged = false;  // a regular file whose content is refused
    DatabaseScan scan;     // of a damaged file: what of it can be read
    QFile file(path);
    if (OpenRegularQFile(file, QIODevice::ReadOnly, &why)) {
        // One byte past the bound shows a file that is too large.
        const QByteArray bytes = file.read(kMaxDatabaseBytes + 1);
        if (file.error() != QFileDevice::NoError) {
            why = QStringLiteral("The file cannot be read: ") + file.errorString() + QLatin1Char('.');
        } else if (!bytes.trimmed().isEmpty()) {
            // An empty database (the file the first start makes) is fine.
            damaged = CheckDatabase(bytes, &why) < 0;
            if (damaged && bytes.size() <= kMaxDatabaseBytes)
                scan = ScanDatabase(bytes);
        }
        file.close();
    } else if (why == QStringLiteral("The file does not exist.")) {
        why.clear();  // created empty by the import
    }
    if (why.isEmpty()) {
        importMaterials(fileName, false);
        return QString();
    }
    std::cout << "ImportUserDatabase() Error: " << path.toStdString() << ": " << why.toStdString() << std::endl;
    if (scan.records > 0)
        return ImportPartly(path, scan);
    const QString aside = damaged ? MoveDamagedAside(path) : QString();
    if (aside.isEmpty()) {
        // Left where it is, unread; no export replaces it.
        m_KeptPaths << path;
        return QStringLiteral("The material database %1 cannot be used: %2 It is left out.").arg(path, why);
    }
    // The name is free now: the import makes a fresh empty database there.
    importMaterials(fileName, false);
    return QStringLiteral("The material database %1 cannot be used: %2 It is left out; the damaged file is kept "
                          "as %3.")
        .arg(path, why, aside);
}

QString Materials::ImportPartly(const QString& path, const DatabaseScan& scan)
{
    // The whole file goes aside; what can be read of it is loaded and takes
    // its name alone, so the next start reads it without a word.
    const QString aside = MoveDamagedAside(path);
    QString kept;
    if (aside.isEmpty()) {
        m_KeptPaths << path;
        kept = QStringLiteral(". The file could not be moved aside: it is left as it is, and no save writes over it.");
    } else {
        CSafeFile out;
        bool ok = out.Open(ConvertQString(path));
        if (ok) {
            ok = std::fwrite(scan.readable.constData(), 1, size_t(scan.readable.size()), out.File()) ==
                 size_t(scan.readable.size());
            ok = out.Commit(!ok);
        }
        const QString reason = QString::fromLocal8Bit(out.Reason().c_str());
        kept = ok ? QStringLiteral("; %1 now holds only these.").arg(path)
                  : QStringLiteral("; they could not be written to %1 (%2).")
                        .arg(path, reason.isEmpty() ? QStringLiteral("write error") : reason);
        kept += QStringLiteral(" The damaged file is kept whole as %1.").arg(aside);
    }
    std::vector<std::string> texts;
    for (const QByteArray& line : scan.readable.split('\n'))
        if (!line.isEmpty()) texts.push_back(HexToBin(line.toStdString()));
    std::cout << "ImportUserDatabase() Load the readable materials of " << path.toStdString() << ": "
              << texts.size() << std::endl;
    MergeTexts(texts, false);
    const QString where = scan.dropped == 1 ? QStringLiteral("line %1") : QStringLiteral("the first at line %1");
    QString named;
    if (!scan.idFaults.isEmpty()) {
        named = QStringLiteral(" Left out for their ID: ") + scan.idFaults.join(QStringLiteral("; "));
        const int ids = scan.idFaultCount;
        if (ids > scan.idFaults.size()) named += QStringLiteral("; and %1 more").arg(ids - scan.idFaults.size());
        named += QLatin1Char('.');
    }
    return QStringLiteral("The material database %1 is partly damaged. Records dropped: %2 (%3). Records loaded: %4")
               .arg(path)
               .arg(scan.dropped)
               .arg(where.arg(scan.firstBad))
               .arg(scan.records) +
           kept + named;
}

Materials::DatabaseScan Materials::ScanDatabase(const QByteArray& bytes, bool keepReadable)
{
    DatabaseScan scan;
    auto bad = [&scan](int lineNo, const QString& why) {
        if (scan.dropped++ == 0) {
            scan.firstBad = lineNo;
            scan.firstReason = why;
        }
    };
    std::map<int, int> idLines;  // ID -> the line of the record that holds it
    int lineNo = 0;
    int from = 0;
    while (from < bytes.size()) {
        int end = bytes.indexOf('\n', from);
        if (end < 0) end = bytes.size();
        ++lineNo;
        int last = end;
        if (last > from && bytes[last - 1] == '\r') --last;
        const QByteArray line = bytes.mid(from, last - from);
        from = end + 1;
        if (line.isEmpty()) continue;
        bool hex = line.size() % 2 == 0;
        for (const char c : line) {
            if (!hex) break;
            hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        }
        if (!hex) {
            bad(lineNo, QStringLiteral("Line %1 is not hex-coded text; this is not a material database.").arg(lineNo));
            continue;
        }
        CPrintMaterial m;
        const std::string text = HexToBin(line.toStdString());
        if (m.ReadMatFromJsonString(text.c_str()) <= 0) {
            bad(lineNo, QStringLiteral("Line %1 holds no material record; this is not a material database.").arg(lineNo));
            continue;
        }
        // A slice refuses a material whose ID lies outside its range, and
        // two materials under one ID cannot be told apart: neither is taken.
        std::string fault = CPrintMaterial::JsonIDFault(text.c_str());
        if (fault.empty()) {
            const auto had = idLines.emplace(m.ID, lineNo);
            if (!had.second)
                fault = "its ID " + std::to_string(m.ID) + " is the ID of the material of line " +
                        std::to_string(had.first->second);
        }
        if (!fault.empty()) {
            QString name = QString::fromStdString(NameOf(m));
            for (QChar& c : name)
                if (c.category() == QChar::Other_Control) c = QLatin1Char(' ');
            const QString named = QLatin1Char('"') + name + QLatin1Char('"');
            const QString why = QString::fromStdString(fault);
            bad(lineNo, QStringLiteral("Line %1 holds the material ").arg(lineNo) + named + QStringLiteral("; ") + why +
                            QLatin1Char('.'));
            if (scan.idFaultCount++ < kNamedIDFaults)
                scan.idFaults << QStringLiteral("line %1 %2 (%3)").arg(lineNo).arg(named, why);
            // Each one goes to the log once, from the scan that loads.
            if (keepReadable)
                std::cout << "ScanDatabase() Error: line " << lineNo << ": the material " << named.toStdString()
                          << " is left out: " << fault << std::endl;
            continue;
        }
        ++scan.records;
        if (keepReadable) {
            scan.readable += line;
            scan.readable += '\n';
        }
    }
    return scan;
}

int Materials::CheckDatabase(const QByteArray& bytes, QString* reason)
{
    auto fail = [reason](const QString& why) {
        if (reason) *reason = why;
        return -1;
    };
    if (bytes.size() > kMaxDatabaseBytes)
        return fail(QStringLiteral("The file is larger than %1 MB, more than a material database holds.")
                        .arg(kMaxDatabaseBytes >> 20));
    const DatabaseScan scan = ScanDatabase(bytes, false);
    if (scan.dropped > 0) return fail(scan.firstReason);
    if (scan.records == 0) return fail(QStringLiteral("The file holds no material."));
    return scan.records;
}

void Materials::MergeMaterials(std::vector<CPrintMaterial>& parsed, bool bVendor)
{
    // Position-ordered index of the list by (name, manufacturer) and by ID.
    // The lowest position over both keys is the entry a scan from the front
    // would find first.
    std::vector<std::list<MatEntry>::iterator> pos;
    std::map<NameKey, std::set<size_t>> byName;
    std::unordered_map<int, std::set<size_t>> byID;
    for (auto it = m_MatList.begin(); it != m_MatList.end(); ++it) {
        const size_t p = pos.size();
        pos.push_back(it);
        byName[KeyOf(it->material)].insert(p);
        byID[it->material.ID].insert(p);
    }

    for (CPrintMaterial& rec : parsed) {
        size_t hit = SIZE_MAX;
        auto n = byName.find(KeyOf(rec));
        if (n != byName.end() && !n->second.empty())
            hit = *n->second.begin();
        auto i = byID.find(rec.ID);
        if (i != byID.end() && !i->second.empty())
            hit = std::min(hit, *i->second.begin());

        if (hit != SIZE_MAX) {
            CPrintMaterial& old = pos[hit]->material;
            byName[KeyOf(old)].erase(hit);
            byID[old.ID].erase(hit);
            old = rec;
            byName[KeyOf(old)].insert(hit);
            byID[old.ID].insert(hit);
        } else {
            const size_t p = pos.size();
            m_MatList.push_back(MatEntry{bVendor, rec});
            pos.push_back(std::prev(m_MatList.end()));
            byName[KeyOf(rec)].insert(p);
            byID[rec.ID].insert(p);
        }
        std::cout << "importMaterials() Add Mat: " << NameOf(rec) << " / " << ManuOf(rec) << std::endl;
    }
}

int Materials::JsonStringToMaterials(const std::vector<std::string>& lines, std::vector<CPrintMaterial>& out,
                                     bool bVendor)
{
    int n = 0;
    for (const std::string& text : lines) {
        CPrintMaterial m;
        if (m.ReadMatFromJsonString(text.c_str()) <= 0)
            continue;
        if (bVendor)
            m.m2 = -1000;
        else if (m.m2 == -1000)
            m.m2 = 0;
        out.push_back(m);
        ++n;
    }
    return n;
}

bool Materials::IsHaveSameID()
{
    std::set<int> ids;
    for (const auto& e : m_MatList) {
        if (!ids.insert(e.material.ID).second) {
            std::cout << "IsHaveSameID() Error:" << -1
                      << "   There are same Material ID in the materials, Mat name: " << NameOf(e.material)
                      << "  ID:" << e.material.ID << std::endl;
            return true;
        }
    }
    return false;
}

int Materials::RemoveDuplicateIDs()
{
    // The earlier entry of two with one ID stays; each later one goes with
    // the same error line IsHaveSameID writes.
    std::set<int> ids;
    int removed = 0;
    for (auto it = m_MatList.begin(); it != m_MatList.end();) {
        if (ids.insert(it->material.ID).second) {
            ++it;
            continue;
        }
        std::cout << "IsHaveSameID() Error:" << -1
                  << "   There are same Material ID in the materials, Mat name: " << NameOf(it->material)
                  << "  ID:" << it->material.ID << std::endl;
        it = m_MatList.erase(it);
        ++removed;
    }
    return removed;
}

bool Materials::WriteJsonToFile(const std::string& path, const std::string& text, bool bTruncate)
{
    FILE* f = std::fopen(path.c_str(), bTruncate ? "w+" : "a+");
    if (!f)
        return false;
    bool ok = true;
    if (!text.empty()) {
        const std::string line = BinToHex(text) + "\n";
        ok = std::fwrite(line.data(), 1, line.size(), f) == line.size();
    }
    if (std::fclose(f) != 0)
        ok = false;
    return ok;
}

void Materials::exportMaterials(QString fileName, bool bNoVendor)
{
    if (m_MatList.empty())
        return;
    const QString path = LocalPath(fileName);
    // A failure is told once, in the window: the file and why.
    auto fail = [&](const QString& why) {
        std::cout << "exportMaterials() Error: writing " << path.toStdString() << " failed: " << why.toStdString()
                  << std::endl;
        emit signal_Prompt("Save " + path + " failed! " + why + (why.endsWith('.') ? "" : "."), 3);
    };
    if (m_KeptPaths.contains(path)) {
        fail(QStringLiteral("It was left out at start as it could not be used; it is not written over."));
        return;
    }
    std::cout << "exportMaterials() Export materials to file: " << path.toStdString() << std::endl;

    // The whole database goes to a new file that replaces the old one only
    // once it is written and synced: a failed export leaves the old file.
    CSafeFile file;
    if (!file.Open(ConvertQString(path))) {
        fail(QString::fromLocal8Bit(file.Reason().c_str()));
        return;
    }
    bool ok = true;
    std::string line;
    for (auto& e : m_MatList) {
        if (bNoVendor && e.bVendor)
            continue;
        std::string text;
        e.material.SaveMatToJsonString(text);
        if (!text.empty()) {
            line = BinToHex(text);
            line += '\n';
            if (std::fwrite(line.data(), 1, line.size(), file.File()) != line.size()) {
                ok = false;
                break;
            }
        }
        std::cout << "exportMaterials() Export Mat: " << NameOf(e.material) << " / " << ManuOf(e.material)
                  << std::endl;
    }
    if (!file.Commit(!ok)) {
        const QString why = QString::fromLocal8Bit(file.Reason().c_str());
        fail(why.isEmpty() ? QStringLiteral("The file could not be written.") : why);
    }
}

// The shipped databases need no check of their own: they are read as
// they are at every start.
void Materials::checkVendorMaterials()
{
}

void Materials::importVendorMaterials()
{
    importMaterials(m_DBPath + "/vendor.fmd", false);
}

void Materials::importUserMaterials()
{
    importMaterials(m_DBPath + "/user.fmd", false);
}

void Materials::exportUserMaterials()
{
    exportMaterials(m_DBPath + "/user.fmd", true);
}
