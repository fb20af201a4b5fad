// Matching the general configuration's materials to the print sets of the
// material databases, and the small material operations of the model.
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "settings/materials/PrintMaterial.h"
#include "util/cfutility.h"
#include "settings/paramaccess.h"
#include "settings/paramcontrol.h"

// getParamList locks these items while a print set is matched. Apart from Jerk Length,
// ApplyMatchedMatParam writes them all, so a name added there belongs here too, or a user's edit
// would be lost at the next match. Mat Temp and Platform Temp are written as well but are not
// locked by this set.
std::set<std::string> ParamControl::s_FixedMatchedParams = {
    "Profile Width", "Inner Profile Width", "Top Width", "Infill Width", "Bottom Width",
    "Support Width", "Print Speed", "Profile Speed", "Inner Profile Speed", "Infill Speed",
    "Top Speed", "Bottom Speed", "Support Speed", "Support Hatch Speed", "Jerk Hatch Speed",
    "Raft Base Speed", "Raft Speed", "Jump Speed", "Jerk Length", "Profile PrintAcc",
    "Infill PrintAcc", "Support PrintAcc", "Raft PrintAcc", "Profile Temp Tune",
    "Hatch Temp Tune", "Support Temp Tune", "Raft Temp Tune", "Support Bond", "Bottom Extrude",
    "Joint Size", "Profile Overlap", "Bottom Overlap", "Raft Thick", "Raft Width",
    "Raft Base Extrude", "Raft Extrude",
};

namespace {

// x rounded to an even number: 2 x (x / 2 rounded, halves away from zero).
double RoundEven(double x)
{
    // For example 45 gives 46, since 22.5 rounds up to 23, and 42.9 gives 42.
    return 2.0 * std::round(x / 2.0);
}

// The nozzle diameter of an option text such as "0.4mm"; 0 when it is no number.
float DiaOfText(const std::string& text)
{
    // The last two characters are taken as the unit without a look at them, so a shorter text
    // would put the end before the start. A text that is only "mm" leaves no digits and gives 0.
    if (text.size() < 2) return 0.f;
    // The C form of the number whatever the process locale.
    const char* b = text.data();
    const char* end = b + text.size() - 2;
    if (b != end && *b == '+') ++b;
    double v = 0;
    if (std::from_chars(b, end, v).ec != std::errc()) return 0.f;
    return static_cast<float>(v);
}

// Writes straight into slot idx, so the matched material is changed whichever one is selected in
// the list. A missing item or slot is reported and nothing is added.
void SetAt(ParamTree& cfg, const char* name, size_t idx, int v)
{
    ParamItem* it = cfg.GetItem(name);
    if (it && idx < it->nValues.size()) it->nValues[idx] = v;
    else std::printf("ApplyMatchedMatParam() Error: no value %zu of %s\n", idx, name);
}

}  // namespace

bool ParamControl::isHighFlow()
{
    return GetIntParam(m_CfgManager.GetGeneralConfig(), "High Flow", 0) != 0;
}

// Matches the general configuration anew and announces the result, 1 or 0, through
// matchParamChanged. Because it writes values, it has to run before base copies are taken or the
// tree is updated.
void ParamControl::__UpdateMatchStatus()
{
    if (!m_CfgManager.IsCurGeneralConfig()) return;
    ParamTree& cfg = m_CfgManager.GetGeneralConfig();
    // Cleared first, so that a failed search leaves the configuration marked as unmatched;
    // ApplyMatchedMatParam sets it again as its last write.
    cfg.SetItemIntValue("Matched Print Set", 0);

    Materials& mats = isHighFlow() ? m_Materials_h : getNozzleNum() > 1 ? m_Materials_d : m_Materials;
    MatchMat mm;
    int result = FindMatchedMatParam(mm, mats, cfg, 1);
    if (result == 1) {
        if (GetIntParam(cfg, "Extruder 2", 0) == 0) {
            ApplyMatchedMatParam(mm, cfg);
        } else {
            // With extruder 2 on, both searches must succeed before anything is applied. The
            // second one refills mm, so the values applied are those it found.
            result = FindMatchedMatParam(mm, mats, cfg, 2);
            if (result == 1) ApplyMatchedMatParam(mm, cfg);
        }
    }
    m_nMatchParam = result;
    emit matchParamChanged(result);
}

// Returns 1 with the material and its print set in matchMat, or 0 with pMat and pSet left as they
// were. The index and name are filled in either way. The search also moves the selection inside
// mats.
int ParamControl::FindMatchedMatParam(MatchMat& matchMat, Materials& mats, ParamTree& cfg, int nExtruder)
{
    const ParamTree& c = cfg;
    std::string key = nExtruder == 1 ? "E1 Mat" : "E2 Mat";
    // With only extruder 2 on, the first search reads its material too, so the idle extruder's
    // material cannot spoil the match.
    if (GetIntParam(c, "Extruder 1", 0) == 0 && GetIntParam(c, "Extruder 2", 0) != 0) key = "E2 Mat";

    matchMat.nMatIdx = GetIntParam(c, key, 0);
    matchMat.strMatName = GetStrParam(c, key, "Unknow material");
    const ParamItem* ids = c.GetItem("Mat ID");
    if (!ids || matchMat.nMatIdx < 0 || static_cast<size_t>(matchMat.nMatIdx) >= ids->nValues.size())
        return 0;
    int id = ids->nValues[matchMat.nMatIdx];

    mats.selectMaterial(id);
    CPrintMaterial* material = mats.CurMaterial();
    if (!material || material->ID != id) return 0;

    int printer = GetIntParam(c, "Model ID", -1);
    mats.selectPrinter(printer);
    float dia = DiaOfText(GetStrParam(c, "E1 Dia", "0.0mm"));
    mats.selectNozzle(dia);
    float layer = static_cast<float>(GetDoubleParam(c, "Slice Thick", 0.2));
    mats.selectLayerThick(layer);
    // The search is for Normal whatever speed mode is chosen; ApplyMatchedMatParam fetches the
    // other modes or derives them from this set.
    int q = CPrintMaterial::QualityIdx("Normal");
    if (q < 0) return 0;
    mats.selectQuality(q);

    QM_tagMateriPrintSet* set = material->GetSet(printer, dia, layer, q);
    // A set for this very printer is preferred; printer -1 is the second try, so a set stored
    // under it serves printers that have none of their own.
    if (!set) set = material->GetSet(-1, dia, layer, q);
    if (!set) return 0;
    matchMat.pMat = material;
    matchMat.pSet = set;
    return 1;
}

int ParamControl::ApplyMatchedMatParam(MatchMat& matchMat, ParamTree& cfg)
{
    if (!matchMat.pMat || !matchMat.pSet) {
        std::printf("ApplyMatchedMatParam() Error: no print set to apply\n");
        return 0;
    }
    const QM_tagMateriPrintSet& s = *matchMat.pSet;
    auto setD = [&cfg](const char* name, double v) { cfg.SetItemDoubleValue(name, v); };
    auto setI = [&cfg](const char* name, int v) { cfg.SetItemIntValue(name, v); };

    setD("Profile Width", s.p11[0]);
    setD("Inner Profile Width", s.p11[0]);
    setD("Top Width", s.p34);
    setD("Infill Width", s.p11[1]);
    setD("Bottom Width", s.p35);
    setD("Support Width", s.p11[2]);

    // r1 scales the profile speed and r2 the infill and support speeds, for modes the material has
    // no set for. With Fast, a profile speed of 60 becomes 72 and an infill speed of 80 becomes
    // 104.
    static const struct {
        const char* name;
        double r1, r2;
    } kModes[] = {{"Fine", 0.6, 0.7}, {"Normal", 1.0, 1.0}, {"Fast", 1.2, 1.3}, {"Turbo", 1.4, 1.6}};

    const ParamItem* speed = static_cast<const ParamTree&>(cfg).GetItem("Print Speed");
    if (!speed) {
        std::printf("ApplyMatchedMatParam() Error: no item Print Speed\n");
    } else {
        const std::vector<std::string> modes = speed->strValues;
        int normal = 0;
        for (size_t i = 0; i < modes.size(); ++i)
            if (modes[i] == "Normal") {
                normal = static_cast<int>(i);
                break;
            }
        for (size_t i = 0; i < modes.size(); ++i) {
            const auto* mode = std::find_if(std::begin(kModes), std::end(kModes),
                                            [&](const auto& m) { return modes[i] == m.name; });
            if (mode == std::end(kModes)) continue;
            // Selecting the mode first makes the speeds written below go to that mode. After the
            // loop Normal is selected again, or the first mode if there is no Normal.
            setI("Print Speed", static_cast<int>(i));
            int mq = CPrintMaterial::QualityIdx(mode->name);
            QM_tagMateriPrintSet* s2 = matchMat.pMat->GetSet(s.p1, s.p2, s.p3, mq);
            if (!s2) s2 = matchMat.pMat->GetSet(-1, s.p2, s.p3, mq);
            double profileAcc;
            if (s2) {
                setD("Profile Speed", s2->p12[0]);
                setD("Inner Profile Speed", s2->p29);
                setD("Infill Speed", s2->p12[1]);
                setD("Top Speed", s2->p30);
                setD("Bottom Speed", s2->p31);
                setD("Support Speed", s2->p32);
                setD("Support Hatch Speed", s2->p12[2]);
                setD("Jerk Hatch Speed", s2->p33);
                profileAcc = s2->p15[0];
                setD("Infill PrintAcc", s2->p15[1]);
                setD("Support PrintAcc", s2->p15[2]);
            } else {
                double P = RoundEven(mode->r1 * s.p12[0]);
                double I = RoundEven(mode->r2 * s.p12[1]);
                double S = RoundEven(mode->r2 * s.p12[2]);
                setD("Profile Speed", P);
                setD("Inner Profile Speed", P);
                setD("Infill Speed", I);
                setD("Top Speed", I);
                setD("Bottom Speed", I);
                setD("Support Speed", S);
                setD("Support Hatch Speed", S);
                setD("Jerk Hatch Speed", 0.6 * I);
                profileAcc = s.p15[0];
                setD("Infill PrintAcc", s.p15[1]);
                setD("Support PrintAcc", s.p15[2]);
            }
            setD("Profile PrintAcc", profileAcc);
            setD("Raft Base Speed", s.p36);
            setD("Raft Speed", s.p28);
            setD("Jump Speed", s.p17);
            setD("Raft PrintAcc", 0.5 * profileAcc);
        }
        setI("Print Speed", normal);
    }

    if (matchMat.nMatIdx >= 0) {
        SetAt(cfg, "Mat Temp", static_cast<size_t>(matchMat.nMatIdx), s.p6);
        SetAt(cfg, "Platform Temp", static_cast<size_t>(matchMat.nMatIdx), s.p8);
    }

    setI("Profile Temp Tune", s.p14[0]);
    setI("Hatch Temp Tune", s.p14[1]);
    setI("Support Temp Tune", s.p14[2]);
    // Kept as the difference from the Mat Temp written above: 215 against 210 gives 5.
    setI("Raft Temp Tune", s.p7 - s.p6);
    setI("Support Bond", s.p10);

    double topExtrude = GetDoubleParam(cfg, "Top Extrude", 1.0);
    setD("Bottom Extrude", s.p21);
    setI("Joint Size", 80);
    setD("Profile Overlap", s.p16);
    setD("Bottom Overlap", s.p16);

    double matDia = GetDoubleParam(cfg, "Mat Dia", 1.7);
    // 2.89 is 1.7 squared, so f is the ratio of filament cross-sections: 1 at a Mat Dia of 1.7 and
    // about 0.36 at 2.85. Thicker filament thus gets smaller raft extrusion values. Mat Dia must
    // not be 0.
    double f = 2.89 / matDia / matDia;
    setD("Raft Thick", s.p23);
    setD("Raft Width", s.p24);
    setD("Raft Base Extrude", s.p38 * f);
    setD("Raft Extrude", s.p25 * f);

    // With two or more nozzles these replace the Bottom Extrude and Support Bond written above, so
    // the block has to come after them.
    if (getNozzleNum() >= 2) {
        setD("Bottom Extrude", topExtrude);
        setI("Support Bond", 100);
    }
    setI("Matched Print Set", 1);

    QString text = QString("Set matched parameter: Material:%1(%5), Printer:%2, Dia:%3, Layer:%4, Speed: Normal")
                       .arg(ConvertStdString(matchMat.strMatName), QString::number(s.p1),
                            QString::number(static_cast<double>(s.p2), 'f', 2),
                            QString::number(static_cast<double>(s.p3), 'g', 6),
                            QString::number(matchMat.pMat->ID));
    Prompt(text, 0);
    return 1;
}

int ParamControl::getMaterialID(QString key, QString matName)
{
    const ParamTree cfg = m_CfgManager.GetCurConfig();
    std::string k = key.toUtf8().toStdString();
    int idx = GetIntParam(cfg, k, 0);
    std::string name = GetStrParam(cfg, k, "Unknow material");
    const ParamItem* ids = cfg.GetItem("Mat ID");
    if (!ids || idx < 0 || static_cast<size_t>(idx) >= ids->nValues.size()) return 0;
    // The name must agree with the selected one, so that no ID is returned for a material other
    // than the one asked about.
    if (name != matName.toUtf8().toStdString()) return 0;
    return ids->nValues[idx];
}

// Gives one map per name in Mat Name. Where another item has fewer values than there are names,
// the gap reads as 0. The keys include those the map overload of copyItemSet takes.
QVariantList ParamControl::getMatList()
{
    QVariantList list;
    const ParamTree& cfg = m_CfgManager.GetGeneralConfig();
    const ParamItem* names = cfg.GetItem("Mat Name");
    if (!names) {
        std::printf("getMatList() Error: no item Mat Name\n");
        return list;
    }
    auto intAt = [&cfg](const char* n, size_t i) {
        const ParamItem* it = cfg.GetItem(n);
        return it && i < it->nValues.size() ? it->nValues[i] : 0;
    };
    auto realAt = [&cfg](const char* n, size_t i) {
        const ParamItem* it = cfg.GetItem(n);
        return it && i < it->dValues.size() ? it->dValues[i] : 0.0;
    };
    for (size_t i = 0; i < names->strValues.size(); ++i) {
        QVariantMap m;
        m["Mat Name"] = QString::fromUtf8(names->strValues[i].c_str());
        for (const char* n : {"Mat ID", "Mat Temp", "Platform Temp"}) m[n] = intAt(n, i);
        for (const char* n : {"Shrink X", "Shrink Y", "Shrink Z", "Mat Density", "Mat Speed Ratio"})
            m[n] = realAt(n, i);
        list.append(m);
    }
    return list;
}

QString ParamControl::GetMatDefine()
{
    QByteArray text = QJsonDocument(QJsonArray::fromVariantList(getMatList())).toJson(QJsonDocument::Compact);
    int nul = text.indexOf('\0');
    if (nul >= 0) text.truncate(nul);
    return QString::fromUtf8(text);
}

// Draws IDs until one is not used in the general configuration. It reseeds std::rand on the way,
// which affects other users of that generator in the process.
int ParamControl::NewMatID(std::string name)
{
    std::set<int> used;
    if (const ParamItem* ids = static_cast<const ParamTree&>(m_CfgManager.GetGeneralConfig()).GetItem("Mat ID"))
        used.insert(ids->nValues.begin(), ids->nValues.end());
    int id;
    unsigned attempt = 0;   // a drawn ID that is taken changes the next seed
    do {
        int r0 = std::rand();
        std::srand(static_cast<unsigned>(std::time(nullptr)) + static_cast<unsigned>(r0) + attempt++);
        int a = std::rand();
        long s = std::rand() % 1073741823L;
        // The cast gives the same sum on platforms where char is unsigned; bytes above 127, as in
        // UTF-8 names, count as negative.
        for (char c : name) s += static_cast<signed char>(c);
        int d = std::rand();
        std::srand(static_cast<unsigned>(s));
        int e = std::rand();
        // The parts never overlap: the low ones add at most 48896 + 255 to 0x1FF4000, which makes
        // 0x1FFFFFF, and a adds whole steps of 0x1000000. IDs thus lie between 33505280 and
        // 150994943 and fit a 32-bit int.
        id = (a % 8) * (1 << 24) + (d % 192) * 256 + (e % 256) + 0x1FF4000;
    } while (used.count(id));
    return id;
}
