// Refusals reach the user with their reason: a setting outside its range, a
// model larger than the printer, a garbage configuration or project file.
// Each names the file or the setting and leaves the user's files as they
// were.
#include <QDirIterator>
#include <functional>
#include <QUrl>

#include "printfixture.h"
#include "settings/paramcheck.h"

namespace {

class RefusalTest : public PrintTest {
protected:
    // The level-3 prompts since the last clear.
    QStringList Level3() const
    {
        QStringList out;
        for (const auto& p : orvtest::Env().prompts)
            if (p.second == 3) out << p.first;
        return out;
    }
    // Every file below dir with its bytes.
    static std::map<QString, QByteArray> Snapshot(const QString& dir)
    {
        std::map<QString, QByteArray> files;
        QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString f = it.next();
            files[f] = orvtest::ReadBytes(f);
        }
        return files;
    }
    std::string GeneralText()
    {
        std::string text;
        General().WriteToText(text);
        return text;
    }
};

TEST_F(RefusalTest, ASettingOutsideItsRangeIsNamedInThePrompt)
{
    StartAll();
    ASSERT_TRUE(General().SetItemIntValue("Raft Layer", 9));
    const int id = PlacedCube("ranged.stl");
    R->SelectEntities(true, {id});
    Prompts().clear();
    P->ProcessCmd("slice");
    WaitBuild();
    const QStringList shown = Level3();
    ASSERT_EQ(shown.size(), 1) << shown.join("|").toStdString();
    EXPECT_TRUE(shown[0].startsWith("[ -5 ] A setting lies outside its range. : ranged.stl")) << shown[0].toStdString();
    EXPECT_TRUE(shown[0].contains("The setting \"Raft Layer\" is 9, outside its range 0 to 4."))
        << shown[0].toStdString();
    EXPECT_TRUE(QDir(taskDir).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(RefusalTest, AModelLargerThanThePrinterGetsBothSizes)
{
    StartAll();
    const int id = PlacedCube("huge.stl", 2000);
    ASSERT_GE(id, 0);
    R->SelectEntities(true, {id});
    Prompts().clear();
    P->ProcessCmd("slice");
    WaitBuild();
    const QStringList shown = Level3();
    ASSERT_EQ(shown.size(), 1) << shown.join("|").toStdString();
    EXPECT_TRUE(shown[0].startsWith("[ -1004 ] The model does not fit into the printer's build volume : huge.stl"))
        << shown[0].toStdString();
    EXPECT_TRUE(shown[0].contains("The model is 2000.00 x 2000.00 x 2000.00 mm, larger than the printer's build "
                                  "volume of "))
        << shown[0].toStdString();
    EXPECT_TRUE(QDir(taskDir).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(RefusalTest, GarbageConfigurationsAndProjectsAreRefusedWithTheReason)
{
    StartAll();
    const QString dir = folders.path() + "/files";
    QDir().mkpath(dir);
    QDir().mkpath(dir + "/folder.conf");
    struct Case {
        const char* kind;
        const char* name;
        QByteArray bytes;
        const char* reason;
    };
    QByteArray noise;
    for (int i = 0; i < 5000; ++i) noise.append(char(i * 13 + 1));
    const Case cases[] = {
        {"config", "noise.conf", noise, "It is not a settings file: "},
        {"config", "cut.conf", "{\"1\": {\"Desc\": \"x\", ", "It is not a settings file: "},
        {"config", "empty.conf", "", "It is not a settings file: "},
        {"config", "list.conf", "[1, 2, 3]", "It holds no settings."},
        {"config", "other.conf", "{\"hello\": {\"a\": 1}}", "It holds none of the sections of a print configuration."},
        {"config", "missing.conf", QByteArray(), "The file cannot be opened."},
        {"config", "folder.conf", QByteArray(), "It is not a file."},
        {"project", "noise.prj", noise, "It is not a project file: "},
        {"project", "empty.prj", "", "It is not a project file: "},
        {"project", "object.prj", "{}", "It is not a project file: it names no models."},
        {"project", "list.prj", "[{\"entities\": []}]", "It is not a project file: it names no models."},
        {"project", "outside.prj", "{\"entities\": [{\"mesh_main\": \"../x.stl\"}]}",
         "The project's model \"../x.stl\" is missing, is not in the project's folder"},
        {"project", "missing.prj", QByteArray(), "The file does not exist."},
    };
    const std::string general = GeneralText();
    const auto before = Snapshot(userData);
    const auto exeBefore = Snapshot(exeData);
    for (const Case& c : cases) {
        const QString path = dir + "/" + c.name;
        if (!QString(c.name).startsWith("missing") && !QString(c.name).startsWith("folder"))
            ASSERT_TRUE(orvtest::WriteBytes(path, c.bytes));
        Prompts().clear();
        P->ProcessCmd(QString("open %1 ").arg(c.kind) + QUrl::fromLocalFile(path).toString());
        Pump();
        const QStringList shown = Level3();
        ASSERT_EQ(shown.size(), 1) << c.name << ": " << shown.join("|").toStdString();
        EXPECT_TRUE(shown[0].startsWith("Can't open file:" + path + " : ")) << shown[0].toStdString();
        EXPECT_TRUE(shown[0].contains(c.reason)) << shown[0].toStdString();
        EXPECT_TRUE(doc->m_Meshes.empty()) << c.name;
        EXPECT_EQ(GeneralText(), general) << c.name;
    }
    EXPECT_EQ(Snapshot(userData), before);
    EXPECT_EQ(Snapshot(exeData), exeBefore);
}

TEST_F(RefusalTest, AProjectConfigurationThatCannotBeReadIsNamed)
{
    StartAll();
    const QString dir = folders.path() + "/prj";
    QDir().mkpath(dir);
    ASSERT_TRUE(QFile::copy(Cube("part.stl"), dir + "/part.stl"));
    ASSERT_TRUE(orvtest::WriteBytes(dir + "/part.cfg", "{ not json"));
    ASSERT_TRUE(orvtest::WriteBytes(
        dir + "/p.prj", "{\"entities\": [{\"mesh_main\": \"part.stl\", \"config_main\": \"part.cfg\"}]}"));
    Prompts().clear();
    P->ProcessCmd("open project " + dir + "/p.prj");
    Pump();
    // The model loads with the current settings; the configuration file is
    // named with the reason.
    EXPECT_EQ(doc->m_Meshes.size(), 1u);
    EXPECT_TRUE(Level3().isEmpty()) << Level3().join("|").toStdString();
    int named = 0;
    for (const auto& p : Prompts())
        named += p.second == 2 && p.first.startsWith("Can't open file:" + dir + "/part.cfg : It is not a settings file: ") &&
                 p.first.endsWith("The model keeps the current settings.");
    EXPECT_EQ(named, 1);
}

TEST_F(RefusalTest, EveryRoadOfOpeningAFileNamesItAndTheReason)
{
    StartAll();
    const int parent = PlacedCube("parent.stl");
    ASSERT_GE(parent, 0);
    P->m_nParentID = parent;
    P->m_nSubType = SMT_Union;
    const QString dir = folders.path() + "/noise";
    QDir().mkpath(dir);
    // The same kind of bytes for every road: what a user might pick by
    // mistake (a picture, a document, random data).
    QByteArray noise;
    unsigned x = 12345;
    for (int i = 0; i < 4000; ++i) {
        x = x * 1103515245u + 12345u;
        noise.append(char(x >> 16));
    }
    struct Case {
        const char* name;
        std::function<void(const QString& url)> open;
    };
    auto command = [this](const QString& kind) {
        return [this, kind](const QString& url) { P->ProcessCmd("open " + kind + " " + url); };
    };
    const Case cases[] = {
        {"noise.stl", command("entity")},   {"noise.obj", command("entity")},
        {"noise.amf", command("entity")},   {"noise.orv3", command("entity")},
        {"noise.msh", command("entity")},   {"noise.tsk", command("entity")},
        {"noise.tsg", command("entity")},   {"noise.gcode", command("entity")},
        {"sub.stl", command("submodel")},   {"sub.obj", command("submodel")},
        {"tower.stl", command("purgetower")}, {"tower.orv3", command("purgetower")},
        {"noise.conf", command("config")},  {"noise.prj", command("project")},
        {"noise.fmd", command("fmds")},     {"double.fmd", command("fmdd")},
        {"import.conf", [this](const QString& url) { pc->importConfig(url, "imported", "d"); }},
        {"replace.conf", [this](const QString& url) { pc->importOrExportOperation(ParamControl::OPT_Replace, url); }},
        {"merge.conf", [this](const QString& url) { pc->importOrExportOperation(ParamControl::OPT_Merge, url); }},
    };
    const std::string general = GeneralText();
    const auto before = Snapshot(userData);
    const auto exeBefore = Snapshot(exeData);
    const size_t meshes = doc->m_Meshes.size(), layers = doc->m_LayerModels.size();
    const QVariantList configs = pc->getGenConfigList();
    for (const Case& c : cases) {
        const QString path = dir + "/" + c.name;
        ASSERT_TRUE(orvtest::WriteBytes(path, noise));
        Prompts().clear();
        c.open(QUrl::fromLocalFile(path).toString());
        Pump();
        const QStringList shown = Level3();
        ASSERT_EQ(shown.size(), 1) << c.name << ": " << shown.join("|").toStdString();
        EXPECT_TRUE(shown[0].startsWith("Can't open file:" + path + " : ")) << shown[0].toStdString();
        EXPECT_GT(shown[0].size(), QString("Can't open file:" + path + " : ").size() + 10) << shown[0].toStdString();
        EXPECT_EQ(doc->m_Meshes.size(), meshes) << c.name;
        EXPECT_EQ(doc->m_LayerModels.size(), layers) << c.name;
        EXPECT_EQ(GeneralText(), general) << c.name;
        EXPECT_EQ(orvtest::ReadBytes(path), noise) << c.name;
    }
    EXPECT_EQ(pc->getGenConfigList(), configs);
    EXPECT_EQ(Snapshot(userData), before);
    EXPECT_EQ(Snapshot(exeData), exeBefore);
}

}  // namespace

// Every door through which a configuration comes in ("open config", the
// settings panel's Replace and Merge) runs the check of a build: a file
// with a value no slice takes is refused with the setting named, and the
// configuration stays byte for byte as it was. An ID takes no default, so
// one that is no whole number is refused too, in every material, not only
// the chosen one. What the program saved and every default configuration
// it shipped are taken.
TEST_F(RefusalTest, EveryDoorOfTheConfigurationRefusesWhatNoSliceTakes)
{
    StartAll();
    const QString dir = folders.path() + "/doors";
    QDir().mkpath(dir);
    std::string base;
    ASSERT_EQ(General().WriteToText(base), 0);
    // The configuration's text with one value of a setting (the current
    // set's, or set `set`) replaced by token, as a hand-written file gives it.
    auto withValue = [&](const std::string& name, int set, const std::string& token) {
        const ParamItem* item = static_cast<const ParamTree&>(General()).GetItem(name);
        EXPECT_NE(item, nullptr) << name;
        std::string json = base;
        const size_t desc = json.find("\"Desc\": \"" + name + "\"");
        EXPECT_NE(desc, std::string::npos) << name;
        const size_t ints = json.find("\"integer\": [", desc), floats = json.find("\"float\": [", desc);
        size_t at = json.find('"', json.find('[', std::min(ints, floats)));
        const size_t k = set >= 0 ? size_t(set) : item->GetIndex();
        for (size_t j = 0; j < k; ++j) at = json.find('"', json.find('"', at + 1) + 1);
        json.replace(at, json.find('"', at + 1) - at + 1, "\"" + token + "\"");
        return json;
    };
    struct Case {
        const char* name;
        int set;
        const char* token;
        const char* said;
    };
    const Case cases[] = {
        {"Mat ID", -1, "0", "The setting \"Mat ID\" is 0, outside its range 1 to 2147483647."},
        {"Mat ID", -1, "-1", "The setting \"Mat ID\" is -1, outside its range 1 to 2147483647."},
        {"Mat ID", -1, "2147483648", "The setting \"Mat ID\" is 2147483648, outside its range 1 to 2147483647."},
        {"Mat ID", -1, "9223372036854775808", "The setting \"Mat ID\" is 9223372036854775808, outside its range 1 to 2147483647."},
        {"Mat ID", -1, "1.5", "The setting \"Mat ID\" of \"PLA\" is 1.5, not a whole number; an ID takes no default."},
        {"Mat ID", -1, "abc", "The setting \"Mat ID\" of \"PLA\" is not a number; an ID takes no default."},
        {"Mat ID", -1, "1e3", "The setting \"Mat ID\" of \"PLA\" is 1000 written in another form than digits"},
        {"Mat ID", 2, "0", "The setting \"Mat ID\" of \"PETG\" is 0, outside its range 1 to 2147483647;"},
        {"Model ID", -1, "0", "The setting \"Model ID\" is 0, outside its range 1 to 2147483647."},
        {"Raft Layer", -1, "9", "The setting \"Raft Layer\" is 9, outside its range 0 to 4."},
        {"Mat Density", -1, "-5", "The setting \"Mat Density\" is -5, outside its range 0.1 to 20."},
    };
    struct Door {
        const char* name;
        std::function<void(const QString& url)> open;
    };
    const Door doors[] = {
        {"open config", [this](const QString& url) { P->ProcessCmd("open config " + url); }},
        {"replace", [this](const QString& url) { pc->importOrExportOperation(ParamControl::OPT_Replace, url); }},
        {"merge", [this](const QString& url) { pc->importOrExportOperation(ParamControl::OPT_Merge, url); }},
    };
    const QString before = dir + "/before.conf", after = dir + "/after.conf";
    P->ProcessCmd("save config " + QUrl::fromLocalFile(before).toString());
    Pump();
    const QByteArray saved = orvtest::ReadBytes(before);
    ASSERT_GT(saved.size(), 1000);
    int n = 0;
    for (const Case& c : cases) {
        const QString path = dir + QString("/in%1.conf").arg(n++);
        ASSERT_TRUE(orvtest::WriteBytes(path, QByteArray::fromStdString(withValue(c.name, c.set, c.token))));
        for (const Door& d : doors) {
            SCOPED_TRACE(std::string(d.name) + " " + c.name + " " + c.token);
            Prompts().clear();
            d.open(QUrl::fromLocalFile(path).toString());
            Pump();
            const QStringList shown = Level3();
            ASSERT_EQ(shown.size(), 1) << shown.join("|").toStdString();
            EXPECT_TRUE(shown[0].startsWith("Can't open file:" + path + " : ")) << shown[0].toStdString();
            EXPECT_TRUE(shown[0].contains(c.said)) << shown[0].toStdString();
            QFile::remove(after);
            P->ProcessCmd("save config " + QUrl::fromLocalFile(after).toString());
            Pump();
            EXPECT_TRUE(orvtest::ReadBytes(after) == saved);
        }
    }

    // Taken: the file the program saved, and each default configuration
    // shipped so far (Data/default.conf as each version left it).
    QStringList taken{before, QString(ORV_DATA_DIR) + "/default.conf"};
    const QDir history(QString(ORV_TEST_DATA_DIR) + "/configs");
    for (const QString& f : history.entryList({"default-*.conf"}, QDir::Files, QDir::Name))
        taken << history.filePath(f);
    ASSERT_GE(taken.size(), 9);
    for (const QString& path : taken) {
        for (const Door& d : doors) {
            SCOPED_TRACE(std::string(d.name) + " " + path.toStdString());
            Prompts().clear();
            d.open(QUrl::fromLocalFile(path).toString());
            Pump();
            EXPECT_TRUE(Level3().isEmpty()) << Level3().join("|").toStdString();
            // What is taken slices: the configuration passes the check of
            // a build as it stands.
            ParamTree now = General();
            std::vector<std::string> lines;
            EXPECT_EQ(CheckSettings(now, &lines), 0) << SettingsLinesText(lines);
        }
    }
}
