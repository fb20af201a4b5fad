// Material databases (".fmd": one material a line, the hex of its JSON
// text). Each input is imported twice into a fresh database: as the file
// itself, and with each of its lines hex-encoded first, so that the JSON
// reader meets the mutated text directly. Every material is then selected
// as the material editor selects it, and the database written out and read
// back.
#include <QString>

#include <cstdio>
#include <string>
#include <vector>

#include "app_env.h"
#include "settings/materials/Materials.h"

namespace {

std::string HexLines(const uint8_t* data, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * size + 1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\n') {
            out.push_back('\n');
            continue;
        }
        out.push_back(digits[data[i] >> 4]);
        out.push_back(digits[data[i] & 15]);
    }
    return out;
}

void Import(const std::string& path)
{
    Materials db;
    db.importMaterials(QString::fromStdString(path), false);
    std::vector<int> ids;
    for (const MatEntry& e : db.MatList()) ids.push_back(e.material.ID);
    for (int id : ids) {
        db.selectMaterial(id);
        for (int type : std::vector<int>(db.Printers())) {
            db.selectPrinter(type);
            for (float nozzle : std::vector<float>(db.NozzleDias())) db.selectNozzle(nozzle);
        }
    }
    db.IsHaveSameID();
    const std::string copyPath = orvfuzz::ScratchDir() + "/copy.fmd";
    std::remove(copyPath.c_str());
    const QString copy = QString::fromStdString(copyPath);
    db.exportMaterials(copy, false);
    Materials again;
    again.importMaterials(copy, false);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    orvfuzz::StartApp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Import(orvfuzz::WriteFile("input.fmd", data, size));
    Import(orvfuzz::WriteFile("input_hex.fmd", HexLines(data, size)));
    orvfuzz::Pump();
    return 0;
}
