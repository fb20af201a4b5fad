// The declared ranges of the shipped configuration against the values the
// program itself gives its settings: every set of the shipped settings, the
// IDs of the materials it makes and of those material databases and
// printers report, the printer models it knows, the defaults the engine
// falls back on, every print set of the shipped material databases as
// material matching writes it, and an imported configuration. A range keeps nonsense out of a slice; none
// may refuse what the program made, took in or heard of itself.
#include <QTemporaryDir>
#include <QUrl>
#include <QVariantMap>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "settings/engine_names.h"
#include "settings/materials/PrintMaterial.h"
#include "settings/paramcheck.h"
#include "settings/setting_keys.h"
#include "pcfixture.h"

namespace {

// The declared ranges, each value the program gives a setting held against
// its range as it is given.
class Ranges {
public:
    Ranges()
    {
        std::vector<const ParamItem*> items;
        ShippedSettings().BuildItemVec(items);
        for (const ParamItem* it : items)
            if ((it->Type == ParamType::Int || it->Type == ParamType::Double) && it->Range.IsValid())
                m_Ranges[it->Desc] = {it->Range, 0};
    }
    void Give(const std::string& setting, double value, const std::string& from)
    {
        const auto r = m_Ranges.find(setting);
        if (r == m_Ranges.end()) return;
        ++r->second.given;
        const ParamRange& range = r->second.range;
        if (value >= range.min && value <= range.max) return;
        m_Outside.push_back("\"" + setting + "\" " + std::to_string(value) + " from " + from + " lies outside " +
                            std::to_string(range.min) + " to " + std::to_string(range.max));
    }
    // Every number of every set of the number items of tree.
    void GiveTree(const ParamTree& tree, const std::string& from)
    {
        std::vector<const ParamItem*> items;
        tree.BuildItemVec(items);
        for (const ParamItem* it : items) {
            if (it->Type == ParamType::Int)
                for (int v : it->nValues) Give(it->Desc, v, from);
            else if (it->Type == ParamType::Double)
                for (double v : it->dValues) Give(it->Desc, v, from);
        }
    }
    size_t Count() const { return m_Ranges.size(); }
    // The ranges no value was held against.
    std::vector<std::string> Unused() const
    {
        std::vector<std::string> names;
        for (const auto& r : m_Ranges)
            if (r.second.given == 0) names.push_back(r.first);
        return names;
    }
    const std::vector<std::string>& Outside() const { return m_Outside; }

private:
    struct Declared {
        ParamRange range;
        size_t given;
    };
    std::map<std::string, Declared> m_Ranges;
    std::vector<std::string> m_Outside;
};

// A material named name, made by manufacturer mfr, with an ID of its own.
int CreatedID(const char* name, const char* mfr)
{
    CPrintMaterial m;
    m.SetMatNameMFR(name, mfr);
    return m.CreateMatID();
}

}  // namespace

TEST_F(PcTest, EveryDeclaredRangeAdmitsTheValuesTheProgramGives)
{
    Ranges ranges;
    ASSERT_GT(ranges.Count(), 100u);
    ranges.GiveTree(ShippedSettings(), "the shipped configuration");

    // Materials the user makes: the IDs NewMatID gives lie from 0x1FF4000
    // to 0x8FFFFFF.
    for (int id : {0x1FF4000, 0x8FFFFFF}) ranges.Give("Mat ID", id, "a bound of the IDs of the user's materials");
    for (int i = 0; i < 20; ++i) ranges.Give("Mat ID", pc->NewMatID("Mine " + std::to_string(i)), "NewMatID");
    // Material databases hold IDs the material editor gives: a brand of its
    // own from 0x10000, any other manufacturer up to 0x64FFFFFF.
    for (int id : {0x10000, 0x64FFFFFF}) ranges.Give("Mat ID", id, "a bound of the IDs of database materials");
    ranges.Give("Mat ID", CreatedID("PETG", "Quillmar"), "CreateMatID of a brand");
    ranges.Give("Mat ID", CreatedID("Stone", "Anyone"), "CreateMatID of another manufacturer");

    // The printer models the program knows by ID.
    for (const auto& group : s_PrinterModelGroups) {
        ranges.Give("Model ID", group.first, "the printer-model groups");
        for (int id : group.second) ranges.Give("Model ID", id, "the printer-model groups");
    }
    for (const auto& type : CPrintMaterial::s_PrinterTypeGroup) {
        ranges.Give("Model ID", type.first, "the printer types of print sets");
        ranges.Give("Model ID", type.second, "the printer types of print sets");
    }

    // What the engine falls back on when a setting holds no value; "Model
    // ID" falls back on -1, no model, which making a task refuses itself.
    for (const SettingInfo& s : kEngineSettings) {
        if (s.kind == SettingKind::Str || std::strcmp(s.name, "Model ID") == 0) continue;
        ranges.Give(s.name, s.kind == SettingKind::Int ? s.intDefault : s.doubleDefault, "the engine's default");
    }

    // Every print set of the shipped databases as matching writes it, each
    // database with the nozzles it serves (one, two, one high-flow); and the
    // print set of a set read without values, with one nozzle and with two.
    const char* dbs[] = {"vendor.fmd", "vendor_d.fmd", "vendor_h.fmd"};
    int applied = 0;
    for (int nozzles : {1, 2}) {
        SetInt("Extruder 2", nozzles - 1);
        for (int db = 0; db < 3; ++db) {
            if ((db == 1) != (nozzles == 2)) continue;
            // Each print set writes every setting the one before it wrote.
            ParamTree cfg = General();
            for (const MatEntry& e : pc->MaterialsOf(db).MatList()) {
                if (!e.bVendor) continue;
                CPrintMaterial mat = e.material;
                const QVariantList listed = pc->getMatList();
                int index = -1;
                for (int i = 0; i < listed.size(); ++i)
                    if (listed[i].toMap()["Mat ID"].toInt() == mat.ID) index = i;
                EXPECT_GE(index, 0) << mat.ID;
                ranges.Give("Mat ID", mat.ID, dbs[db]);
                for (QM_tagMateriPrintSet* s = mat.GetHeadSet(); s; s = mat.GetNextSet()) {
                    MatchMat mm;
                    mm.nMatIdx = index;
                    mm.strMatName = mat.name;
                    mm.pMat = &mat;
                    mm.pSet = s;
                    ASSERT_EQ(pc->ApplyMatchedMatParam(mm, cfg), 1);
                    ++applied;
                    ranges.GiveTree(cfg, std::string("a print set of ") + mat.name + " in " + dbs[db] +
                                             " (printer " + std::to_string(s->p1) + ", nozzle " +
                                             std::to_string(s->p2) + ", layer " + std::to_string(s->p3) +
                                             ", quality " + std::to_string(s->p4) + ")");
                }
            }
        }
        CPrintMaterial blank;
        blank.ID = 66024;
        QM_tagMateriPrintSet s = DefaultPrintSet();
        s.VerifyNewParam();
        ASSERT_EQ(blank.AddOrUpdatePrintSet(s, nullptr), 1);
        ParamTree cfg = General();
        MatchMat mm;
        mm.nMatIdx = 0;
        mm.pMat = &blank;
        mm.pSet = blank.GetHeadSet();
        ASSERT_EQ(pc->ApplyMatchedMatParam(mm, cfg), 1);
        ranges.GiveTree(cfg, "the print set of a set read without values");
    }
    SetInt("Extruder 2", 0);
    EXPECT_GT(applied, 1000);   // 432 sets in each database

    // Printers report the materials they hold, the user's own among them:
    // a shipped material under an ID the program made, and one of the
    // printer's own at the far end of the 32-bit IDs.
    QVariantMap mine = pc->getMatList()[2].toMap(), theirs = mine;
    mine["Mat ID"] = 0x2FF5001;
    mine["Mat Name"] = "Mine PETG";
    theirs["Mat ID"] = 2147483647;
    theirs["Mat Name"] = "Their PETG";
    pc->InsterPrinterMaterials({mine, theirs}, "A1");
    ASSERT_EQ(pc->getMatList().last().toMap()["Mat ID"].toInt(), 2147483647);
    ranges.GiveTree(General(), "the configuration after a printer's report");

    // A configuration made for a printer the program does not ship, with
    // these materials, imported and made current: a printer names its model
    // by a 32-bit number, and the configuration lists it under that number.
    {
        ParamTree made = General();
        ParamItem* models = made.GetItem("Model Name");
        ASSERT_TRUE(models && models->CopySet(models->strValues[0], "Orv Far"));
        made.GetItem("Model ID")->nValues.back() = 2147483647;
        ASSERT_TRUE(models->SetCurIntValue(int(models->strValues.size()) - 1));
        QTemporaryDir dir;
        const QString file = dir.filePath("far.conf");
        ASSERT_EQ(made.WriteToFile(file.toStdString()), 0);
        ASSERT_EQ(pc->importConfig(QUrl::fromLocalFile(file).toString(), "Far", ""), 0);
        pc->setGeneralConfig("Far");
        EXPECT_EQ(GetIntParam(General(), "Model ID", -1), 2147483647);
        ranges.GiveTree(General(), "an imported configuration");
        pc->setGeneralConfig("default");
        EXPECT_EQ(pc->deleteConfig("Far"), 0);
    }

    // Every declared range saw values, and none lay outside.
    EXPECT_TRUE(ranges.Unused().empty()) << ranges.Unused().front();
    const std::vector<std::string>& outside = ranges.Outside();
    std::string shown;
    for (size_t i = 0; i < outside.size() && i < 40; ++i) shown += "\n" + outside[i];
    EXPECT_TRUE(outside.empty()) << outside.size() << " values outside their ranges, the first:" << shown;
}
