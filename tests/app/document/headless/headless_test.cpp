// A document on its own: no hub, no parameter model, no translation tables
// and no QML, only a recording renderer wired to it by hand and the
// document's own defaults. It loads a model file, places it, slices it and
// saves G-code, and what would reach the window leaves it as signals.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <iostream>
#include <list>
#include <utility>
#include <vector>

#include "commands/CUIBinder.h"
#include "document/CDataDoc.h"
#include "document/DocContext.h"
#include "recrender.h"
#include "render/ColorDef.h"
#include "settings/paramaccess.h"
#include "settings/paramcontrol.h"
#include "testmesh.h"
#include "workerbuild.h"

namespace {

QCoreApplication& App()
{
    static int argc = 1;
    static char name[] = "test_app_document_headless";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

std::string Str(const QStringList& l)
{
    return l.join(" | ").toStdString();
}

void Pump()
{
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// The document's render-data signals to the renderer, queued as the hub
// wires them, and the renderer's release notices back.
void Wire(CDataDoc& doc, RecRender& r)
{
    const auto Q = Qt::QueuedConnection;
    QObject::connect(&doc, &CDataDoc::signal_AddMeshToGL, &r, &RecRender::AddMeshGLData, Q);
    QObject::connect(&doc, &CDataDoc::signal_AddLayerToGL, &r, &RecRender::AddLayerGLData, Q);
    QObject::connect(&doc, &CDataDoc::signal_AddTaskToGL, &r, &RecRender::AddTaskGLData, Q);
    QObject::connect(&doc, &CDataDoc::signal_UpdateMeshGLData, &r, &RecRender::UpdateMeshGLData, Q);
    QObject::connect(&doc, &CDataDoc::signal_UpdateLayerGLData, &r, &RecRender::UpdateLayersGLData, Q);
    QObject::connect(&doc, &CDataDoc::signal_UpdateTaskGLData, &r, &RecRender::UpdateTaskGLData, Q);
    QObject::connect(&doc, &CDataDoc::signal_SetMeshTypeColor, &r, &RecRender::SetEntityTypeColor, Q);
    QObject::connect(&doc, &CDataDoc::signal_SetEntitySDataFlags, &r, &RecRender::SetEntitySDataFlags, Q);
    QObject::connect(&doc, &CDataDoc::signal_SetParent, &r, &RecRender::SetParent, Q);
    QObject::connect(&doc, &CDataDoc::signal_ActionFinish, &r, &RecRender::ActionFinish, Q);
    QObject::connect(&doc, &CDataDoc::signal_DeleteGLData, &r, &RecRender::DelEntityData, Q);
    QObject::connect(&doc, &CDataDoc::signal_UpdateModelTreeByRender, &r, &RecRender::UpdateModelTreeByRender, Q);
    QObject::connect(&r, &CRenderBase::signal_EntityDataReleased, &doc, &CDataDoc::ReleaseEntityData, Q);
    doc.SetRender(&r);
    r.m_pDoc = &doc;
}

// A renderer drawing with colours of its own, none of them the program's.
class OwnPaletteRender : public RecRender {
public:
    OwnPaletteRender()
    {
        m_Own.m_EntityColors = {{0.11f, 0.12f, 0.13f, 1.0f}, {0.21f, 0.22f, 0.23f, 1.0f}, {0.31f, 0.32f, 0.33f, 1.0f}};
        m_Own.m_ExtruderColors = {{0.41f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.42f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.43f, 1.0f}};
        m_Own.m_SupColor4 = QVector4D(0.51f, 0.52f, 0.53f, 1.0f);
        m_Own.m_SubTypeColor = QVector4D(0.61f, 0.62f, 0.63f, 1.0f);
        m_Own.m_fColorScale = 0.5f;
    }
    const ColorDef& Palette() const override { return m_Own; }

    ColorDef m_Own;
};

// Standard output goes silent when a document is made; it comes back after
// each test.
class HeadlessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        coutBuf = std::cout.rdbuf();
    }
    void TearDown() override
    {
        std::cout.rdbuf(coutBuf);
        std::cout.clear();
    }

    // A 10 mm cube STL standing on z = 0.
    QString Cube()
    {
        CMesh m;
        m.InitStorage(12);
        orvtest::AddBox(m, orvtest::P3(0, 0, 0), orvtest::P3(10, 10, 10));
        const QString path = folders.path() + "/cube.stl";
        EXPECT_EQ(m.SaveSTL(path.toStdString()), 0);
        return path;
    }

    // A 3 mm block with a fin 0.3 mm thin standing 10 mm above it, as an
    // STL file of that name.
    QString FinBlock(const QString& name)
    {
        CMesh m;
        m.InitStorage(24);
        orvtest::AddBox(m, orvtest::P3(0, 0, 0), orvtest::P3(10, 10, 3));
        orvtest::AddBox(m, orvtest::P3(2, 1, 2), orvtest::P3(0.3, 8, 11));
        const QString path = folders.path() + "/" + name;
        EXPECT_EQ(m.SaveSTL(path.toStdString()), 0);
        return path;
    }

    // The shipped data, read only; the user's and the task folder below the
    // test's own.
    void UseFolders(CDocDefaults& context)
    {
        context.SetDir(CDocContext::Dir_ExeData, ORV_DATA_DIR);
        context.SetDir(CDocContext::Dir_UserData, folders.path() + "/user");
        context.SetDir(CDocContext::Dir_Task, folders.path() + "/task");
        QDir().mkpath(folders.path() + "/task");
    }

    QTemporaryDir folders;
    std::streambuf* coutBuf = nullptr;
};

TEST_F(HeadlessTest, LoadPlaceSliceAndSaveGCodeWithoutTheWindow)
{
    // The shipped data is only read; the task folder is the test's own.
    CDocDefaults context;
    context.SetDir(CDocContext::Dir_ExeData, ORV_DATA_DIR);
    context.SetDir(CDocContext::Dir_UserData, folders.path() + "/user");
    context.SetDir(CDocContext::Dir_Task, folders.path() + "/task");
    QDir().mkpath(folders.path() + "/task");
    ParamTree& general = context.GeneralConfig();
    ASSERT_FALSE(general.m_Root.empty());
    general.SetItemIntValue("Output GCode", 1);
    general.SetItemIntValue("Extruder 2", 0);
    general.SetItemIntValue("Extruder 3", 0);

    CDataDoc doc;
    RecRender render;
    doc.SetContext(&context);
    Wire(doc, render);
    std::vector<std::pair<QString, int>> prompts;
    QStringList uiCmds, cmds, renderPrompts;
    QObject::connect(&doc, &CDataDoc::signal_Prompt, [&](QString t, int l) { prompts.emplace_back(t, l); });
    QObject::connect(&doc, &CDataDoc::signal_UICmd, [&](QString c) { uiCmds << c; });
    QObject::connect(&doc, &CDataDoc::signal_Cmd, [&](QString c) { cmds << c; });
    QObject::connect(&render, &CRenderBase::signal_Prompt, [&](QString t, int) { renderPrompts << t; });

    doc.InitDoc();
    Pump();
    // The plates, the axis gizmo and the planes from the shipped data.
    EXPECT_TRUE(render.Has(ID_PLAT));
    EXPECT_TRUE(render.Has(ID_AXIS + 5));
    EXPECT_TRUE(render.Has(ID_PLANE));

    // Load and place.
    ASSERT_EQ(doc.LoadModel(Cube()), 0);
    const int id = doc.m_Meshes.back().first.m_nEntityID;
    Pump();
    ASSERT_TRUE(render.Has(id));
    ASSERT_EQ(doc.AutoPlace({id}, 0), 0);
    Pump();
    EXPECT_TRUE(doc.IsModelsInPlatform({id}));

    // Slice on a worker, as the command processor does, then save G-code.
    ASSERT_EQ(orvtest::BuildOnWorker(doc, {id}, false), 0);
    ASSERT_EQ(doc.m_LayerModels.size(), 1u);
    const int layerID = doc.m_LayerModels.back().first.m_nEntityID;
    EXPECT_EQ(render.Calls("AddLayerGLData").size(), 1u);

    const QString gcode = folders.path() + "/cube.gcode";
    const int taskID = doc.SaveScanPath(gcode, layerID, id);
    Pump();
    ASSERT_GT(taskID, 0);
    EXPECT_EQ(doc.GetEntityType(taskID), CDataDoc::TaskLayersEntity);
    QFile file(gcode);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_GT(text.count("\nG1 "), 100);
    EXPECT_GE(text.count(";LAYER_CHANGE"), 10 / 0.2 - 2);

    // What the window would have shown left as signals.
    std::vector<int> finished;
    for (const RecRender::Call& c : render.Calls("ActionFinish")) finished.push_back(c.a);
    EXPECT_EQ(finished, (std::vector<int>{DocAct_MeshAdded, DocAct_Placed, DocAct_Built, DocAct_TaskSaved}));
    bool saved = false;
    for (const auto& p : prompts) saved = saved || p == std::make_pair("Save task: " + gcode + ". Success!", 0);
    EXPECT_TRUE(saved);
    EXPECT_EQ(renderPrompts, QStringList{"Delete entity: cube.layer"});
    EXPECT_TRUE(cmds.isEmpty()) << cmds.join(" | ").toStdString();
    EXPECT_EQ(render.TakeThumbnails(), QStringList{QString("%1 %2").arg(gcode).arg(id)});
    EXPECT_TRUE(uiCmds.isEmpty());

    // Nothing of the window was made on the way.
    EXPECT_FALSE(CUIBinder::Exists());
    EXPECT_FALSE(ParamControl::Exists());
    EXPECT_EQ(qobject_cast<QGuiApplication*>(QCoreApplication::instance()), nullptr);
}

TEST_F(HeadlessTest, ADocumentWithoutAContextUsesTheDefaults)
{
    CDataDoc doc;
    CDocContext& ctx = doc.Context();
    EXPECT_EQ(ctx.Dir(CDocContext::Dir_ExeData), QCoreApplication::applicationDirPath() + "/Data");
    EXPECT_EQ(ctx.Dir(CDocContext::Dir_Task), QDir::homePath() + "/Temp_Task");
    EXPECT_EQ(ctx.Dir(CDocContext::Dir_Amf), QDir::homePath() + "/Temp_Task/AMF");
    EXPECT_FALSE(ctx.InchUnits());
    EXPECT_EQ(ctx.PurgeTowerPath(), QCoreApplication::applicationDirPath() + "/Data/PurgeTower_1.stl");
    // Texts are left as they are.
    EXPECT_EQ(ctx.Translator().Trans_QStr("Can't open file"), "Can't open file");
    EXPECT_EQ(ctx.Translator().Trans_Code(-4), "[ -4 ] -4");

    // The general configuration: the shipped one unless one is set or read.
    CDocDefaults own;
    own.SetDir(CDocContext::Dir_ExeData, ORV_DATA_DIR);
    ParamTree shipped;
    ASSERT_GT(shipped.ParseFile((QString(ORV_DATA_DIR) + "/default.conf").toStdString()), 0);
    EXPECT_EQ(GetIntParam(own.GeneralConfig(), "Model ID", -1), GetIntParam(shipped, "Model ID", -2));
    // Extruders count as the configuration switches them on.
    const struct {
        int e1, e2, e3, count;
    } cases[] = {{1, 0, 0, 1}, {1, 1, 0, 2}, {0, 1, 1, 2}, {1, 1, 1, 3}};
    for (const auto& c : cases) {
        own.GeneralConfig().SetItemIntValue("Extruder 1", c.e1);
        own.GeneralConfig().SetItemIntValue("Extruder 2", c.e2);
        own.GeneralConfig().SetItemIntValue("Extruder 3", c.e3);
        EXPECT_EQ(own.NozzleCount(), c.count) << c.e1 << c.e2 << c.e3;
    }

    // A project's configuration becomes the general one; a file that is no
    // configuration changes nothing.
    shipped.SetItemIntValue("Extruder 2", 0);
    const QString prj = folders.path() + "/prj.cfg";
    ASSERT_GE(shipped.WriteToFile(prj.toStdString()), 0);
    own.ImportGeneralConfig(prj, "Project Config", "The imported config from project");
    EXPECT_EQ(GetIntParam(own.GeneralConfig(), "Extruder 2", -1), 0);
    QFile bad(folders.path() + "/bad.cfg");
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("no configuration");
    bad.close();
    own.ImportGeneralConfig(bad.fileName(), "Project Config", "");
    EXPECT_EQ(GetIntParam(own.GeneralConfig(), "Extruder 2", -1), 0);
    EXPECT_FALSE(CUIBinder::Exists());
}

TEST_F(HeadlessTest, EntityColoursComeFromTheDocumentsRenderer)
{
    CDocDefaults context;
    context.SetDir(CDocContext::Dir_ExeData, ORV_DATA_DIR);
    CDataDoc doc;
    OwnPaletteRender render;
    doc.SetContext(&context);
    Wire(doc, render);
    const ColorDef& own = render.m_Own;

    // A mesh added with kind bits: its colour, dimmed and scaled.
    CMesh cube;
    cube.InitStorage(12);
    orvtest::AddBox(cube, orvtest::P3(0, 0, 0), orvtest::P3(10, 10, 10));
    const int id = doc._AddMesh2Doc(cube, "/models/relief.stl", 0, 49);
    Pump();
    const QVector4D c = ColorDef::At(own.m_EntityColors, id);
    const ShaderData* r = render.GetShaderDataByID(id);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->CustomColor, (std::vector<QVector4D>{c, 0.3f * c, 0.5f * c}));

    // Sub-model colours by type.
    const struct {
        int parent;
        SubModelType type;
        QVector4D colour;
    } cases[] = {
        {0, SMT_Union, ColorDef::At(own.m_EntityColors, 1001)},
        {1001, SMT_Union, own.m_ExtruderColors[0]},
        {1001, SMT_Extruder2, own.m_ExtruderColors[1]},
        {1001, SMT_Extruder3, own.m_ExtruderColors[2]},
        {1001, SMT_Support, own.m_SupColor4},
        {1001, SMT_PurgeTower, own.m_SubTypeColor},
        {1001, SMT_Fill50, 0.85f * ColorDef::At(own.m_EntityColors, 1001)},
    };
    for (const auto& k : cases) EXPECT_EQ(doc._GenMeshColor(1001, k.parent, k.type), k.colour) << k.type;

    // A generated support sub-model of the mesh, then turned to the second
    // extruder.
    double box[7] = {5, 5, 5, 0, 0, 0, 0};
    doc.AddSubModelByType(id, 1, SMT_Support, "block", box);
    Pump();
    const std::list<SubModel>& subs = doc.GetEntityProperty(id)->dpu.m_SubModels;
    ASSERT_EQ(subs.size(), 1u);
    const int sub = subs.front().mesh.m_nEntityID;
    ASSERT_NE(render.GetShaderDataByID(sub), nullptr);
    EXPECT_EQ(render.GetShaderDataByID(sub)->CustomColor.at(0), own.m_SupColor4);
    EXPECT_TRUE(doc.SetSubModelTypeFlag(id, sub, SMT_Extruder2, -123));
    Pump();
    EXPECT_EQ(render.GetShaderDataByID(sub)->CustomColor.at(0), own.m_ExtruderColors[1]);
    EXPECT_EQ(render.GetShaderDataByID(sub)->CustomColor.at(1), 0.9f * own.m_ExtruderColors[1]);
}

}  // namespace

// The engine's warnings of a build stand as the document's, each named after
// its model as the model list shows it: a build of another model leaves them,
// a build of the same model tells its own and leaves the earlier ones to the
// print tasks and layer models the earlier build made, and they speak of the
// model and of what was made from it for as long as any of it is there,
// named after what is left. Each new one is said once; a build that never
// warned says nothing.
TEST_F(HeadlessTest, BuildWarningsStandForTheirModelAndWhatWasMadeFromIt)
{
    CDocDefaults context;
    UseFolders(context);
    ASSERT_FALSE(context.GeneralConfig().m_Root.empty());
    CDataDoc doc;
    RecRender render;
    doc.SetContext(&context);
    Wire(doc, render);
    QStringList said, warningPrompts, uiCmds;
    int changes = 0;
    QObject::connect(&doc, &CDataDoc::signal_Warning, [&](QString line) { said << line; });
    QObject::connect(&doc, &CDataDoc::signal_WarningsChanged, [&] { ++changes; });
    QObject::connect(&doc, &CDataDoc::signal_Prompt, [&](QString text, int level) {
        if (level == 2) warningPrompts << text;
    });
    QObject::connect(&doc, &CDataDoc::signal_UICmd, [&](QString c) { uiCmds << c; });
    doc.InitDoc();
    Pump();

    ASSERT_EQ(doc.LoadModel(FinBlock("finblock.stl")), 0);
    const int finID = doc.m_Meshes.back().first.m_nEntityID;
    ASSERT_EQ(doc.LoadModel(Cube()), 0);
    const int cubeID = doc.m_Meshes.back().first.m_nEntityID;
    Pump();
    ASSERT_EQ(doc.AutoPlace({finID, cubeID}, 0), 0);
    Pump();

    auto build = [&doc](int id, bool save) { return orvtest::BuildOnWorker(doc, {id}, save); };
    // The layer model or print task last made, by its name.
    auto made = [&doc](const QString& name) {
        for (const CDataDoc::LayerNode& n : doc.m_LayerModels)
            if (n.second.name == name) return n.first.m_nEntityID;
        return -1;
    };
    const QString warning =
        "From Z 4.11 to 13.91 mm nothing is printed: walls thinner than the line width. Switch on \"Thin Wall\".";
    auto standing = [&doc] {
        QStringList lines;
        for (const CDataDoc::ModelWarning& w : doc.Warnings()) lines << w.Line();
        return lines;
    };

    struct Step {
        const char* what;
        std::function<void()> act;
        QStringList standing;  // the warnings that stand afterwards
        QStringList said;      // the new ones among them
        bool changed;          // the window hears that they changed
    };
    const QStringList onFin{"finblock.stl: " + warning};
    const QStringList onTask{"finblock.tsk: " + warning};
    const std::vector<Step> steps{
        {"the fin sliced to a print task", [&] { ASSERT_EQ(build(finID, true), 0); }, onFin, onFin, true},
        {"the cube sliced to a print task", [&] { ASSERT_EQ(build(cubeID, true), 0); }, onFin, {}, false},
        // The print task of the first build stays with its warning, named
        // after it; this build tells its own.
        {"the fin sliced to layers", [&] { ASSERT_EQ(build(finID, false), 0); }, onTask + onFin, onFin, true},
        {"the fin deleted",
         [&] { doc.DelEntity(finID); },
         onTask + QStringList{"finblock.layer: " + warning},
         {},
         true},
        {"its layers deleted", [&] { doc.DelEntity(made("finblock.layer")); }, onTask, {}, true},
        {"the first print task deleted", [&] { doc.DelEntity(made("finblock.tsk")); }, {}, {}, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        said.clear();
        warningPrompts.clear();
        changes = 0;
        step.act();
        Pump();
        EXPECT_EQ(standing(), step.standing) << Str(standing());
        EXPECT_EQ(said, step.said) << Str(said);
        // Each new one is a warning of the log too, named alike.
        EXPECT_EQ(warningPrompts, step.said) << Str(warningPrompts);
        EXPECT_EQ(changes > 0, step.changed) << changes;
    }
    // The cube's print task was never warned of.
    EXPECT_GT(made("cube.tsk"), 0);
    // Nothing of it goes to the window as a UI command.
    EXPECT_TRUE(uiCmds.filter("warn").isEmpty()) << Str(uiCmds);
}

// A warning of a print task made and of a model that is gone: it speaks of the
// print task, named after it, until the user puts it away.
TEST_F(HeadlessTest, AWarningOutlivesItsModelInItsPrintTaskUntilPutAway)
{
    CDocDefaults context;
    UseFolders(context);
    CDataDoc doc;
    RecRender render;
    doc.SetContext(&context);
    Wire(doc, render);
    doc.InitDoc();
    Pump();
    ASSERT_EQ(doc.LoadModel(FinBlock("thin fin.stl")), 0);
    const int finID = doc.m_Meshes.back().first.m_nEntityID;
    Pump();
    ASSERT_EQ(doc.AutoPlace({finID}, 0), 0);
    Pump();
    ASSERT_EQ(orvtest::BuildOnWorker(doc, {finID}, true), 0);
    ASSERT_EQ(doc.m_LayerModels.size(), 1u);
    const int taskID = doc.m_LayerModels.front().first.m_nEntityID;
    ASSERT_EQ(doc.m_LayerModels.front().second.type, CDataDoc::TaskLayersEntity);

    doc.DelEntity(finID);
    std::vector<CDataDoc::ModelWarning> w = doc.Warnings();
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].model, "thin fin.tsk");
    EXPECT_EQ(w[0].ids, std::vector<int>{taskID});
    EXPECT_TRUE(w[0].Line().startsWith("thin fin.tsk: From Z ")) << w[0].Line().toStdString();

    doc.DismissWarnings();
    EXPECT_TRUE(doc.Warnings().empty());
    EXPECT_EQ(doc.m_LayerModels.size(), 1u);
}
