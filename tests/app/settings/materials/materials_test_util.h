// Builders of material records and ".fmd" files for the database tests.
#pragma once

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "settings/materials/Materials.h"
#include "settings/materials/PrintMaterial.h"

// Reaches the database list to set up states the public operations never
// produce (a list holding two entries with one ID, a crowded ID space).
struct MaterialsTestAccess
{
    static std::list<MatEntry>& List(Materials& m) { return m.m_MatList; }
};

namespace mattest {

struct SetSpec
{
    int type;
    float nozzle;
    float layer;
    int quality;
};

inline CPrintMaterial Mat(const std::string& name, const std::string& manu, int id,
                          const std::vector<SetSpec>& sets = {{-1, 0.4f, 0.2f, 0}})
{
    CPrintMaterial m;
    m.SetMatNameMFR(name.c_str(), manu.c_str());
    m.ID = id;
    for (const SetSpec& s : sets) {
        QM_tagMateriPrintSet p = DefaultPrintSet();
        p.VerifyNewParam();
        p.p1 = s.type;
        p.p2 = s.nozzle;
        p.p3 = s.layer;
        p.p4 = s.quality;
        m.AddOrUpdatePrintSet(p, m.lockCode);
    }
    return m;
}

inline std::string Hex(const std::string& bytes, bool upper = false)
{
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// The file line of a record (without its line feed).
inline std::string Line(CPrintMaterial m, bool upper = false)
{
    std::string text;
    m.SaveMatToJsonString(text);
    return Hex(text, upper);
}

inline void WriteFile(const std::string& path, const std::string& content)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << content;
}

inline std::string ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline std::string NameOf(const CPrintMaterial& m)
{
    return std::string(m.name, strnlen(m.name, sizeof m.name));
}

}  // namespace mattest
