// Cost of the engine's per-layer settings trees: a tree of 800 items copied
// 3,000 times (one copy per layer height), as plain copies, as copies that
// each get their own "Layer Thick", and as deep copies for comparison.
#include <cstdio>
#include <map>
#include <string>

#include <malloc.h>

#include "benchutil.h"
#include "settings/paramaccess.h"
#include "settings/paramtree.h"

namespace {

constexpr int kSections = 8;
constexpr int kItemsPerSection = 100;   // tab + groups + values
constexpr int kCopies = 3000;

// Heap bytes in use, in MB.
double HeapInUseMB()
{
    struct mallinfo2 mi = mallinfo2();
    return double(mi.uordblks + mi.hblkhd) / (1024.0 * 1024.0);
}

ParamTree MakeTree()
{
    ParamTree t;
    int n = 0;
    for (int s = 0; s < kSections; ++s) {
        ParamItem& sec = t.m_Root[1 << s];
        sec.key = "Section" + std::to_string(s);
        sec.Desc = sec.key + " Settings";
        sec.Tip = "Settings of section " + std::to_string(s) + " for the current printer and nozzle";
        sec.Type = ParamType::Section;
        ++n;
        sec.SubItems.emplace_back();
        ParamItem& tab = sec.SubItems.back();
        tab.key = tab.Desc = "Tab_" + std::to_string(s);
        tab.Type = ParamType::Tab;
        ++n;
        ParamItem* group = nullptr;
        for (int i = 2; i < kItemsPerSection; ++i, ++n) {
            if (i % 10 == 2) {
                tab.SubItems.emplace_back();
                group = &tab.SubItems.back();
                group->key = group->Desc = "Group " + std::to_string(n);
                group->Type = ParamType::Group;
                continue;
            }
            group->SubItems.emplace_back();
            ParamItem& it = group->SubItems.back();
            it.key = it.Desc = (n == 10) ? std::string("Layer Thick") : "Setting " + std::to_string(n);
            it.Tip = "Explains what " + it.Desc + " does to the printed part and when to change it";
            it.Hyperlink = "https://help.example.invalid/settings/" + std::to_string(n);
            switch (n % 4) {
            case 0: it.Type = ParamType::Double; it.dValues = {0.2}; it.Range = {0, 10}; break;
            case 1: it.Type = ParamType::Int; it.nValues = {3}; it.Range = {0, 100}; break;
            case 2: it.Type = ParamType::List; it.nValues = {1};
                    it.strValues = {"Lines", "Grid", "Triangles", "Gyriod", "Honeycomb"}; break;
            default: it.Type = ParamType::Text; it.strValues = {"G28 ; home all axes\nG1 Z5 F3000"}; break;
            }
            if (n == 10) { it.Type = ParamType::Double; it.dValues = {0.2}; }
        }
    }
    t.UpdateParentPointer();
    std::printf("tree of %d items\n", n);
    return t;
}

void Run(const char* name, const ParamTree& base, bool setThick)
{
    double rss0 = HeapInUseMB();
    bench::Stage stage(name);
    std::map<double, ParamTree> layers;
    for (int i = 0; i < kCopies; ++i) {
        double h = 0.2 * (i + 1);
        ParamTree& t = layers.emplace(h, base).first->second;
        if (setThick) t.SetItemDoubleValue("Layer Thick", 0.2 + 0.0001 * i);
    }
    double sum = 0;
    for (const auto& kv : layers) sum += GetDoubleParam(kv.second, "Layer Thick", 0);
    stage.Report();
    std::printf("  %d copies: +%.1f MB heap (check %.3f)\n", kCopies, HeapInUseMB() - rss0, sum);
}

}  // namespace

int main()
{
    // A tree made by hand holds sections handed out through m_Root[]; its
    // copy shares like a tree read from a file.
    ParamTree built = MakeTree();
    ParamTree base(built);
    (void)GetDoubleParam(base, "Layer Thick", 0);   // index built before copying
    Run("plain copies", base, false);
    Run("copies with own Layer Thick", base, true);

    // Handing out mutable access marks every section as not shareable, so
    // copies of this tree are deep: the cost without sharing.
    ParamTree handedOut(base);
    for (auto& kv : handedOut.m_Root) (void)kv.second;
    Run("deep copies (for comparison)", handedOut, false);

    // The shipped default configuration, when present.
    ParamTree conf;
    const std::string path = std::string(ORV_DATA_DIR) + "/default.conf";
    if (conf.ParseFile(path) > 0) {
        std::printf("%s:\n", path.c_str());
        Run("default.conf plain copies", conf, false);
        Run("default.conf own Layer Thick", conf, true);
    }
    return 0;
}
