// Printer-type, quality, nozzle and layer tables of the print sets.
#include "settings/materials/PrintMaterial.h"

// Holds the fixed tables behind the printer, quality, nozzle and layer choices, with the lookups
// and lists made from them. A printer type is first mapped to its group and the group to a name;
// each group maps to itself, so one step is enough. A quality's index is its position in the name
// table, which all quality methods share.
std::map<int, int> CPrintMaterial::s_PrinterTypeGroup = {
    {10001, 10102}, {10002, 10102}, {10006, 10102}, {10102, 10102},
    {10003, 10104}, {10005, 10104}, {10103, 10104}, {10104, 10104},
    {10004, 10105}, {10105, 10105},
    {10007, 10110}, {10008, 10110}, {10107, 10110}, {10108, 10110}, {10109, 10110}, {10110, 10110},
    {10111, 10111}, {10112, 10112}, {10113, 10113}, {10114, 10114}, {10115, 10115},
    {10116, 10116}, {10117, 10117}, {10118, 10118}, {10119, 10119}, {10120, 10120},
    {10135, 10135},
};

// Needs an entry for every group the table above leads to. The key -1 is in no group and is looked
// up as it stands.
std::map<int, std::string> CPrintMaterial::s_PrinterTypeNames = {
    {-1, "Default"},
    {10102, "Orv Vega"},
    {10104, "Orv Lark"},
    {10105, "Orv Plover"},
    {10110, "Orv Vega 2"},
    {10111, "Orv Pellan"},
    {10112, "Orv Lark2"},
    {10113, "Orv Vega 3"},
    {10114, "Orv Plover+"},
    {10115, "Orv Tern"},
    {10116, "Orv Heron"},
    {10117, "Orv Wren"},
    {10118, "Orv Kite"},
    {10119, "Pellan 2"},
    {10120, "Orv Rook"},
    {10135, "Orv Lark3"},
};

// Reordering these names changes what a stored index means.
std::vector<std::string> CPrintMaterial::s_QualityStr = {
    "Normal", "Fine", "Fast", "Turbo", "Custom1", "Custom2", "Custom3",
};

std::vector<double> CPrintMaterial::s_NozzleDia = {0.2, 0.4, 0.5, 0.6, 0.8, 1.0};

// Must stay ascending, because AllLayerThick stops at the first value that is too large.
std::vector<double> CPrintMaterial::s_LayerThick = {0.05, 0.1, 0.15, 0.2, 0.25,
                                                    0.3,  0.35, 0.4, 0.5, 0.6};

// Type 10007 leads to group 10110 and so to "Orv Vega 2".
std::string CPrintMaterial::PrinterTypeName(int type)
{
    auto g = s_PrinterTypeGroup.find(type);
    if (g != s_PrinterTypeGroup.end())
        type = g->second;
    auto n = s_PrinterTypeNames.find(type);
    return n == s_PrinterTypeNames.end() ? std::string("Unknow printer") : n->second;
}

std::string CPrintMaterial::QualityName(int index)
{
    if (index < 0 || static_cast<size_t>(index) >= s_QualityStr.size())
        return "Unknow Quality";
    return s_QualityStr[static_cast<size_t>(index)];
}

// The match is exact, including case; an unlisted name gives -1.
int CPrintMaterial::QualityIdx(const std::string& qname)
{
    for (size_t i = 0; i < s_QualityStr.size(); ++i)
        if (s_QualityStr[i] == qname)
            return static_cast<int>(i);
    return -1;
}

std::vector<int> CPrintMaterial::AllPrinterType()
{
    std::vector<int> out;
    out.reserve(s_PrinterTypeNames.size());
    // Lists groups rather than member types, so 10001 is absent, and -1 comes first by the map's
    // order.
    for (const auto& kv : s_PrinterTypeNames)
        out.push_back(kv.first);
    return out;
}

std::vector<double> CPrintMaterial::AllNozzleDia(int)
{
    return s_NozzleDia;
}

std::vector<double> CPrintMaterial::AllLayerThick(int, double nozzle)
{
    std::vector<double> out;
    for (double t : s_LayerThick) {
        // Layers must be thinner than the nozzle: 0.4 gives 0.05 to 0.35, and 0.05 or less gives
        // an empty list.
        if (!(t < nozzle))
            break;
        out.push_back(t);
    }
    return out;
}

std::vector<int> CPrintMaterial::AllQuality()
{
    std::vector<int> out;
    for (size_t i = 0; i < s_QualityStr.size(); ++i)
        out.push_back(static_cast<int>(i));
    return out;
}
