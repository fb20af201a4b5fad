// Item maps of the settings panel and the header bar, and the value setters.
#include <QVariantMap>

#include <climits>
#include <cstdio>

#include "util/TLanguage.h"
#include "util/cfutility.h"
#include "pipeline/dpu.h"
#include "settings/paramaccess.h"
#include "settings/paramcontrol.h"

// Each row holds an item's name, the prefix sent with it, and the switch that must be on for the
// row to appear; an empty switch means there is no such condition. The nozzle row is not constant:
// getHeaderParamList rewrites its name, and IsHeadParam reads the same table.
std::vector<std::vector<std::string>> ParamControl::s_HeadParamDef = {
    {"Model Name", "device", ""},
    {"E1 Dia", "nozzle", ""},
    {"E1 Mat", "material1", "Extruder 1"},
    {"E2 Mat", "material2", "Extruder 2"},
    {"Slice Quality", "thickness", ""},
};

namespace {

QString Utf8(const std::string& s)
{
    return QString::fromUtf8(s.data(), static_cast<int>(s.size()));
}

bool IsExtruderSwitch(const QString& key)
{
    return IsInFamily(key, QString("Extruder 1"), QString("Extruder 2"), QString("Extruder 3"));
}

// Current value of a per-set item at the set index idx instead of its
// parent's selection.
bool IntAt(const ParamItem& it, size_t idx, int& v)
{
    // When there is no value at idx, v keeps what the caller put in it, so the callers' starting
    // values serve as fallbacks.
    if (idx >= it.nValues.size()) return false;
    v = it.nValues[idx];
    return true;
}

}  // namespace

// Sorts the item types by how IsItemChanged compares them: 0 as int, 1 as double, 3 as text. Types
// that give -1 are never reported as changed.
int ParamControl::getItemSaveValueType(int type)
{
    switch (type) {
    case 2: case 4: case 6: case 9: return 0;
    case 3: return 1;
    case 5: case 7: case 8: return 3;
    default: return -1;
    }
}

bool ParamControl::IsHeadParam(const QString& key) const
{
    std::string k = key.toUtf8().toStdString();
    for (const auto& row : s_HeadParamDef)
        if (row[0] == k) return true;
    return false;
}

// Tells whether the item's current value differs from the one in the base configuration. When
// nothing can be compared, because the base is empty, lacks the item or no set is chosen, the
// answer is false.
bool ParamControl::IsItemChanged(const ParamItem* item, int type)
{
    const ParamTree& base = m_CfgManager.GetBaseConfig();
    if (base.m_Root.empty()) {
        Prompt(
            QString("The base config isn't exist! the parameter %1 is not changed.").arg(Utf8(item->Desc)), 2);
        return false;
    }
    const ParamItem* b = base.GetItem(item->Desc);
    if (!b) {
        std::printf("IsItemChanged() the base config has no item %s\n", item->Desc.c_str());
        return false;
    }
    // Per-set items compare the values of the set the edited configuration
    // selects, in both copies.
    bool perSet = item->Parent && item->Parent->Type == ParamType::List &&
                  b->Inherit == PARAM_INHERIT_PER_SET && b->Parent;
    // By default the base copy's own index is used; a per-set item takes the index of the edited
    // configuration for both. If the base selects set 0 and the panel now selects set 2, the two
    // copies of set 2 are compared, so changing the selection alone does not mark the set's values
    // as modified.
    size_t idx = b->GetIndex();
    if (perSet) {
        int baseSel = -1, curSel = -1;
        b->Parent->GetCurIntValue(baseSel);
        item->Parent->GetCurIntValue(curSel);
        if (baseSel < 0 || curSel < 0) {
            std::printf("IsItemChanged() no set chosen for %s\n", item->Desc.c_str());
            return false;
        }
        idx = static_cast<size_t>(curSel);
    }

    switch (getItemSaveValueType(type)) {
    case 3: {
        std::string cur, old;
        item->GetCurStrValue(cur);
        // A list stores an index, so the name it points to is compared, which keeps a choice
        // unchanged when only the order of the options differs. A negative index reads the first
        // name; one past the end leaves old empty.
        if (b->Type == ParamType::List) {
            int k = 0;
            IntAt(*b, idx, k);
            size_t kk = k < 0 ? 0 : static_cast<size_t>(k);
            if (kk < b->strValues.size()) old = b->strValues[kk];
        } else if (idx < b->strValues.size()) {
            old = b->strValues[idx];
        }
        return cur != old;
    }
    case 1: {
        // Both sides start at -1, so a value missing on both counts as unchanged. The comparison
        // below is exact, without a tolerance.
        double cur = -1, old = -1;
        item->GetCurDoubleValue(cur);
        if (b->Type == ParamType::Double) {
            if (idx < b->dValues.size()) old = b->dValues[idx];
        } else if (b->Type == ParamType::Int) {
            int n;
            if (IntAt(*b, idx, n)) old = n;
        }
        return cur != old;
    }
    case 0: {
        int cur = -1, old = -1;
        item->GetCurIntValue(cur);
        IntAt(*b, idx, old);
        return cur != old;
    }
    default:
        return false;
    }
}

QVariantMap ParamControl::getParamItem(const ParamItem* item)
{
    QVariantMap m;
    LangTrans* lang = LangTrans::Instance();
    m["label"] = lang->Trans_QStr(Utf8(item->key));
    m["tip"] = lang->Trans_QStr(Utf8(item->Tip));
    // The panel gets the untranslated Desc as the key, because items are looked up by it; the
    // label above is translated and serves display only.
    m["key"] = Utf8(item->Desc);
    m["hyperlink"] = ConvertStdString(item->Hyperlink);
    m["type"] = item->Type;
    m["prior"] = item->Prior;
    m["inherit"] = item->Inherit;

    int n;
    if (item->GetCurIntValue(n)) m["nValue"] = n;
    double f;
    bool hasF = (item->Type == ParamType::Double || item->Type == ParamType::Int) &&
                item->GetCurDoubleValue(f);
    if (hasF) m["fValue"] = f;
    std::string s;
    if (item->GetCurStrValue(s)) m["strValue"] = Utf8(s);

    QVariantList options;
    if (item->Type == ParamType::List) {
        for (const std::string& o : item->strValues) {
            QVariantMap e;
            e["ntype"] = 1;
            e["txt"] = Utf8(o);
            options.append(e);
        }
    }
    m["stringList"] = options;

    // A -1 in either bound stands for no limit, so an item cannot have a real bound of -1: a range
    // of -1 to 5 is sent as unranged, with the wide limits below.
    bool ranged = hasF && item->Range.min != -1 && item->Range.max != -1;
    m["bRange"] = ranged;
    m["min"] = ranged ? item->Range.min : -10000000.0;
    m["max"] = ranged ? item->Range.max : 10000000.0;
    m["bHasChild"] = !item->SubItems.empty();
    m["bGeneralCfg"] = m_CfgManager.IsCurGeneralConfig();
    m["bModified"] = item->Desc.empty() ? 0 : (IsItemChanged(item, item->Type) ? 1 : 0);
    return m;
}

// Builds the panel's list in three steps: collect the items of a section, of one tab in it, or of
// the whole tree when nSection is below 1; drop those that do not belong in this view; mark the
// rest editable or read-only. An unknown section or tab gives an empty list.
QVariantList ParamControl::getParamList(int nSection, QString sTab, int nPrior, bool bOnlyModified)
{
    QVariantList list;
    const ParamTree& cfg = m_CfgManager.GetCurConfig();
    if (cfg.m_Root.empty()) return list;

    int matched = 0;
    if (const ParamItem* m = cfg.GetItem("Matched Print Set")) m->GetCurIntValue(matched);
    const int nozzles = getNozzleNum();
    const bool connected = !GetCurPrinterSN().isEmpty();
    const bool general = m_CfgManager.IsCurGeneralConfig();
    const bool sub = m_CfgManager.IsCurSubConfig();

    std::vector<const ParamItem*> items;
    if (nSection < 1) {
        cfg.BuildItemVec(items);
    } else {
        const ParamItem* sec = cfg.m_Root.Get(nSection);
        if (!sec) {
            std::printf("getParamList() Error: no section %d\n", nSection);
            return list;
        }
        const ParamItem* scope = sec;
        if (!sTab.isEmpty()) {
            std::string tab = sTab.toUtf8().toStdString();
            scope = nullptr;
            for (const ParamItem& c : sec->SubItems)
                if (c.Desc == tab && c.Type == ParamType::Tab) {
                    scope = &c;
                    break;
                }
            if (!scope) {
                std::printf("getParamList() Error: no tab %s in section %d\n", tab.c_str(), nSection);
                return list;
            }
        }
        cfg.BuildItemVec(items, scope);
    }

    for (const ParamItem* item : items) {
        const std::string& desc = item->Desc;
        // Filters that need no item map come first: most items of a low
        // panel level are never listed.
        if (!bOnlyModified && (item->Prior > nPrior + 1 || item->Type < 2)) continue;
        // The normal list reaches one level above nPrior, and that extra level is made read-only
        // below: with nPrior 1, Prior 2 is shown locked and Prior 3 is dropped. The list of
        // changes reaches much further, up to Prior 100 in the same case.
        if (bOnlyModified && item->Prior >= nPrior + 100) continue;
        if (sub && DPU::IsGlobalParam(desc)) continue;
        if (!general) {
            const ParamItem* tab = item->GetParentTab();
            if (tab && (tab->Desc == "Tab_Machine" || tab->Desc == "Tab_MaterialLib" ||
                        (connected && tab->Desc == "Tab_Extruder")))
                continue;
        }
        if (desc == "Material Mix" || (item->Parent && item->Parent->Desc == "Material Mix")) continue;

        QVariantMap m = getParamItem(item);
        if (bOnlyModified && !m["bModified"].toInt()) continue;

        bool ro = false;
        if (connected && IsInFamily(desc, std::string("Model Name"), std::string("Extruder 1"),
                                    std::string("Extruder 2"), std::string("Extruder 3")))
            ro = true;
        if (item->Prior > nPrior) ro = true;
        // While a print set is matched, the values it governs are locked in the general
        // configuration, since ApplyMatchedMatParam would overwrite an edit at the next match.
        if (general && matched && s_FixedMatchedParams.count(desc)) ro = true;
        if (nozzles <= 1 && IsInFamily(desc, std::string("Purge Tower"), std::string("Purge Profile"),
                                       std::string("Purge Density")))
            ro = true;
        if (item->Parent && item->Parent->Type == ParamType::Check) {
            int v = 0;
            item->Parent->GetCurIntValue(v);
            if (v == 0) ro = true;
        }
        m["bReadOnly"] = ro;
        list.append(m);
    }
    return list;
}

bool ParamControl::setItemIntValue(QString key, int nValue)
{
    ParamTree& cfg = m_CfgManager.GetCurConfig();
    ParamItem* item = FindItem(cfg, key, "setItemIntValue");
    if (!item) return false;
    const bool extruder = IsExtruderSwitch(key);
    // The last active extruder cannot be switched off. The refusal comes before anything is
    // changed and shows no message, only false.
    if (nValue == 0 && extruder && getNozzleNumOfCfg(cfg) == 1) return false;

    int old = INT_MIN;
    item->GetCurIntValue(old);
    bool ok = item->SetCurIntValue(nValue);
    const bool general = m_CfgManager.IsCurGeneralConfig();
    if (!general) item->Link = false;
    const bool changed = ok && old != nValue;

    // Of the items set here, only those named in this test start the match again, and only on a
    // real change. It runs before the tree update so that the panel reads the values it has
    // written.
    if (changed && general && (IsHeadParam(key) || extruder || key == "High Flow")) __UpdateMatchStatus();
    if (changed && extruder) UICmd("setmachine");
    UICmd("paramtree update");
    if (key == "Model Name") UICmd("setmachine");
    if (!ok) Prompt(LangTrans::Instance()->Trans_QStr("Parameter modification failed"), 3);
    return ok;
}

bool ParamControl::setGeneralItemIntValue(QString key, int nValue)
{
    ParamItem* item = FindItem(m_CfgManager.GetGeneralConfig(), key, "setGeneralItemIntValue");
    if (!item) return false;
    int old = INT_MIN;
    item->GetCurIntValue(old);
    bool ok = item->SetCurIntValue(nValue);

    if (ok && old != nValue && IsHeadParam(key)) {
        // Matching first lets the Apply that follows save the matched values along with the new
        // choice.
        __UpdateMatchStatus();
        configOperate(Apply);
    }
    UICmd("modeltree update");
    UICmd("paramtree update");
    if (key == "Model Name") UICmd("setmachine");
    return ok;
}

int ParamControl::getItemIntValue(QString key)
{
    const ParamTree& cfg = m_CfgManager.GetGeneralConfig();
    const ParamItem* item = cfg.GetItem(key.toUtf8().toStdString());
    // INT_MIN comes back both for an unknown key and for an item without a readable integer.
    int v = INT_MIN;
    if (!item) {
        std::printf("getItemIntValue() Error: no item %s\n", key.toUtf8().constData());
        return v;
    }
    item->GetCurIntValue(v);
    return v;
}

bool ParamControl::setItemDoubleValue(QString key, double fValue)
{
    ParamItem* item = FindItem(m_CfgManager.GetCurConfig(), key, "setItemDoubleValue");
    if (!item) return false;
    bool ok = item->SetCurDoubleValue(fValue);
    if (!m_CfgManager.IsCurGeneralConfig()) item->Link = false;
    UICmd("paramtree update");
    return ok;
}

bool ParamControl::setItemStrValue(QString key, QString strValue)
{
    ParamItem* item = FindItem(m_CfgManager.GetCurConfig(), key, "setItemStrValue");
    if (!item) return false;
    bool ok = item->SetCurStrValue(strValue.toUtf8().toStdString());
    if (!m_CfgManager.IsCurGeneralConfig()) item->Link = false;
    UICmd("paramtree update");
    return ok;
}

// ---- Header bar ----------------------------------------------------------

QVariantList ParamControl::getHeaderParamList()
{
    QVariantList list;
    const ParamTree& cfg = m_CfgManager.GetGeneralConfig();
    int e1 = 0;
    if (const ParamItem* it = cfg.GetItem("Extruder 1")) it->GetCurIntValue(e1);
    // The header has a single nozzle row, which shows extruder 1 when it is on and extruder 2
    // otherwise. The name is written to the shared table, so IsHeadParam recognises the nozzle
    // shown last.
    s_HeadParamDef[1][0] = e1 ? "E1 Dia" : "E2 Dia";
    for (const auto& row : s_HeadParamDef) {
        if (!row[2].empty()) {
            int on = 0;
            if (const ParamItem* it = cfg.GetItem(row[2])) it->GetCurIntValue(on);
            if (!on) continue;
        }
        const ParamItem* item = cfg.GetItem(row[0]);
        if (!item) {
            std::printf("getHeaderParamList() Error: no item %s\n", row[0].c_str());
            continue;
        }
        QVariantMap m = getParamItem(item);
        m["prefix"] = QString::fromStdString(row[1]);
        list.append(m);
    }
    return list;
}

// Puts the printers in front of the models in the Model Name list, so that one list offers both,
// and moves the selection to match. The index in nValue then counts printers first and is not the
// model's own index.
QVariantList ParamControl::getAllHeaderParamList(int bOnline, int bManage)
{
    QVariantList list = getHeaderParamList();
    if (list.isEmpty()) return list;
    QVariantMap first = list[0].toMap();
    if (first["key"].toString() != "Model Name") return list;

    QVariantList printers;
    if (bOnline) printers = getPrinterList();
    QVariantList listed;
    for (const QVariant& v : printers)
        if (!v.toMap()["sn"].toString().isEmpty()) listed.append(v);

    QVariantList options = first["stringList"].toList();
    // Every printer in front shifts the model: with model 3 selected and two printers listed, the
    // start value is 5. The loop replaces it if the current printer's serial is found.
    int sel = first["nValue"].toInt() + listed.size();
    const QString cur = GetCurPrinterSN();
    // Going backwards while prepending keeps the printers in their order, so printer i ends up at
    // position i and sel can simply take i.
    for (int i = listed.size() - 1; i >= 0; --i) {
        QVariantMap p = listed[i].toMap();
        QString sn = p["sn"].toString();
        QVariantMap e;
        e["typeID"] = p["typeID"].toInt();
        e["ntype"] = 0;
        e["blink"] = p["bLink"].toInt();
        e["accessCtrl"] = p["accessCtrl"].toInt();
        e["sn"] = sn;
        QString txt = p["name"].toString();
        if (p["bPrinting"].toBool()) txt += QString("  ") + QChar(0x224B);
        e["txt"] = txt;
        e["typeConnect"] = p["typeConnect"].toInt();
        e["img"] = p["typeConnect"].toInt() == 2 ? "wifi" : "usb";
        options.prepend(e);
        if (!cur.isEmpty() && cur == sn) sel = i;
    }
    if (bManage) {
        QVariantMap e;
        e["ntype"] = -1;
        e["txt"] = LangTrans::Instance()->Trans_QStr("Printer Manage");
        options.append(e);
    }
    first["stringList"] = options;
    first["nValue"] = sel;
    list[0] = first;
    return list;
}
