// Engine code built under the engine's settings rules (orvengine_key_rules).
// Built with ORV_KEY_PROBE_keys it reads and writes through listed keys and
// must compile; built with any other ORV_KEY_PROBE_<form> it reaches a
// setting by name in that form and must fail with the rule's message.
#include <string>
#include <vector>

#include "pipeline/dpu.h"
#include "settings/paramaccess.h"
#include "settings/paramtree.h"
#include "settings/setting_keys.h"

double Probe(ParamTree& tree)
{
    std::vector<std::string> lines;
    (void)lines;
#if defined(ORV_KEY_PROBE_keys)
    const ParamTree& ro = tree;
    SetSetting(tree, kLayerPause, 1);
    DPU::GetScriptCode(tree, kEnablePathStartScript, kPathStartScript, lines);
    return GetSetting(tree, kRaftID) + GetSetting(tree, kSliceThick, 0.99) +
           double(GetSetting(tree, kE1Dia).size()) + GetWidth(tree, kSupportWidth) +
           (FindSetting(ro, kMatName) ? 1 : 0);
#elif defined(ORV_KEY_PROBE_get_param)
    return GetIntParam(tree, "Raft ID", 3000);
#elif defined(ORV_KEY_PROBE_get_item_value)
    int v = 0;
    return GetItemIntValue(tree, "Raft ID", v) ? v : 0;
#elif defined(ORV_KEY_PROBE_tree_get_item)
    const ParamTree& ro = tree;
    return ro.GetItem("Raft ID") ? 1 : 0;
#elif defined(ORV_KEY_PROBE_tree_set_item)
    return tree.SetItemIntValue("Layer Pause", 1) ? 1 : 0;
#elif defined(ORV_KEY_PROBE_get_width)
    return GetWidth(tree, "Support Width");
#elif defined(ORV_KEY_PROBE_script_code)
    DPU::GetScriptCode(tree, "", "Path Start Script", lines);
    return double(lines.size());
#else
#error "no probe chosen"
#endif
}
