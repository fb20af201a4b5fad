// Refusals reach the user with their reason: a setting outside its range, a
// model larger than the printer, a garbage configuration or project file.
// Each names the file or the setting and leaves the user's files as they
// were.
#include <QDirIterator>
#include <functional>
#include <QUrl>

#include "printfixture.h"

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
