// The model list, the parameter editor and the header bar of the main
// window, driven with real clicks and keys over recording fakes.
#include "QmlHarness.h"
#include "UiTypes.h"

#include <QDesktopServices>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QRegularExpression>

#include "shell/MyMenu.h"
#include "shell/SystemTrayIcon.h"
#include "models/TreeModel.h"
#include "settings/paramcontrol.h"

using namespace qmlharness;

// Catches the links the program hands to the system browser.
class LinkCatcher : public QObject {
    Q_OBJECT
public:
    // Links in the order they arrive, kept as text so that a test can compare the joined list. An
    // empty list means that no link of a registered scheme was opened.
    QStringList urls;
public slots:
    // QDesktopServices finds this slot by name, so the name and the single QUrl parameter must
    // stay in step with the "open" string given to setUrlHandler.
    void open(const QUrl& url) { urls.append(url.toString()); }
};

namespace {

// The pointer exists only so that its initialiser runs during static initialisation, before the
// tests start. GoogleTest takes ownership of the environment, so nothing here may delete it. The
// QML types are registered from the lambda, both the fakes and the real ones.
const ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new Environment([] {
    RegisterFakeTypes();
    RegisterRealUiTypes();
}));

// Calls a function of a QML object by name and returns its result. Functions written in QML take
// and return QVariant, which is why each argument and the return value are wrapped as that type.
// At most four arguments are passed on; a fifth would be dropped silently. A call that cannot be
// made fails the test with the function's name, and the result is then an invalid QVariant.
QVariant Call(QObject* obj, const char* fn, const QVariantList& args = {})
{
    QVariant ret;
    // A default-constructed QGenericArgument has no name and marks the end of the argument list,
    // so the unused slots can be handed to invokeMethod as they are.
    QGenericArgument a[4];
    // Q_ARG keeps a pointer to the value and makes no copy. The elements of args outlive the call
    // below, so the pointers stay valid; a temporary made inside the loop would not.
    for (int i = 0; i < args.size() && i < 4; ++i)
        a[i] = Q_ARG(QVariant, args[i]);
    EXPECT_TRUE(QMetaObject::invokeMethod(obj, fn, Q_RETURN_ARG(QVariant, ret), a[0], a[1], a[2], a[3])) << fn;
    return ret;
}

// Two meshes (one with a sub-model and a Z-range configuration) and a
// hidden layer model.
const char* const kModels = R"J({"getModelList":[
  {"entityID":1001,"nModelType":1,"entityColor":"#8cff0000","bkColor":"#5fccffcc","name":"cube.stl",
   "fullPath":"/data/models/cube.stl","sizeX":10,"sizeY":20,"sizeZ":30,"zmin":0,"zmax":30,
   "nSelected":0,"nSubSelected":0,"nHiden":0,"nTransparent":0,"facets":12,"vertexes":8,"volumn":6.0,
   "area":22.0,"configName":"\u2263-Normal","layerThick":-9.99,"quality":"Fast","configLinked":true,
   "maxCfgIdx":1,
   "basicInfo":[{"info":"\u25cf Triangle: 12  Vertex: 8"},{"info":"\u25cf Size: 10.00, 20.00, 30.00"}],
   "subModels":[{"subID":1002,"subName":"box","subType":2,"subFlag":0,"nSelected":0}],
   "subConfigs":[{"subID":1,"name":"1: Fine ","rangeZ0":10,"rangeZ1":20,"linked":false}]},
  {"entityID":1003,"nModelType":1,"entityColor":"#ff00ff","bkColor":"#5fccffcc","name":"ring.stl",
   "fullPath":"/data/models/ring.stl","sizeX":5,"sizeY":5,"sizeZ":2,"zmin":0,"zmax":2,
   "nSelected":0,"nSubSelected":0,"nHiden":0,"nTransparent":1,"facets":4,"vertexes":4,"volumn":1.0,
   "area":2.0,"configName":"\u2263-Normal","layerThick":-9.99,"quality":"Fast","configLinked":true,
   "maxCfgIdx":0,"basicInfo":[],"subModels":[],"subConfigs":[]},
  {"entityID":1005,"nModelType":2,"entityColor":"#8c00ff00","bkColor":"#5fffcccc","name":"cube.tsk",
   "fullPath":"/data/out/cube.tsk","sizeX":10,"sizeY":20,"sizeZ":30,"zmin":0,"zmax":30,
   "nSelected":0,"nSubSelected":0,"nHiden":1,"nTransparent":0,"configName":"\u2263-Normal",
   "layerThick":0.2,"quality":"Fast","configLinked":true,"maxCfgIdx":0,
   "basicInfo":[{"info":"\u25cf Layers: 150   ( 0.20mm )"}],"subModels":[],"subConfigs":[]}]})J";

// Parameter rows of every editor kind.
const char* const kParams = R"J({"getParamList":[
  {"label":"Layer","tip":"","key":"Group Layer","hyperlink":"","type":10,"prior":0,"inherit":0,"stringList":[],
   "bRange":false,"min":-10000000,"max":10000000,"bHasChild":false,"bGeneralCfg":true,"bModified":0,"bReadOnly":false},
  {"label":"Layer Height","tip":"Height of one layer","key":"Layer Height","hyperlink":"https://quillmar.example/help/layer",
   "type":3,"prior":0,"inherit":0,"fValue":0.2,"stringList":[],"bRange":true,"min":0.05,"max":0.4,
   "bHasChild":false,"bGeneralCfg":true,"bModified":1,"bReadOnly":false},
  {"label":"Shell Count","tip":"","key":"Shell Count","hyperlink":"file:///etc/passwd","type":2,"prior":0,"inherit":0,
   "nValue":3,"fValue":3,"stringList":[],"bRange":true,"min":1,"max":20,"bHasChild":false,"bGeneralCfg":true,
   "bModified":0,"bReadOnly":false},
  {"label":"Print Speed","tip":"","key":"Print Speed","hyperlink":"","type":3,"prior":0,"inherit":0,"fValue":60,
   "stringList":[],"bRange":true,"min":5,"max":300,"bHasChild":false,"bGeneralCfg":true,"bModified":0,"bReadOnly":false},
  {"label":"Enable Raft","tip":"","key":"Enable Raft","hyperlink":"","type":4,"prior":0,"inherit":0,"nValue":0,
   "stringList":[],"bRange":false,"min":-10000000,"max":10000000,"bHasChild":false,"bGeneralCfg":true,
   "bModified":0,"bReadOnly":false},
  {"label":"E1 Dia","tip":"","key":"E1 Dia","hyperlink":"","type":6,"prior":0,"inherit":0,"nValue":0,
   "stringList":[{"ntype":1,"txt":"0.4mm"},{"ntype":1,"txt":"0.6mm"}],"bRange":false,"min":-10000000,
   "max":10000000,"bHasChild":false,"bGeneralCfg":true,"bModified":0,"bReadOnly":false},
  {"label":"Mat Name","tip":"","key":"Mat Name","hyperlink":"","type":6,"prior":0,"inherit":0,"nValue":1,
   "stringList":[{"ntype":1,"txt":"PLA"},{"ntype":1,"txt":"PETG"}],"bRange":false,"min":-10000000,
   "max":10000000,"bHasChild":true,"bGeneralCfg":true,"bModified":0,"bReadOnly":false},
  {"label":"Start Script","tip":"","key":"Start Script","hyperlink":"","type":5,"prior":0,"inherit":0,
   "strValue":"G28 ; home","stringList":[],"bRange":false,"min":-10000000,"max":10000000,"bHasChild":false,
   "bGeneralCfg":true,"bModified":0,"bReadOnly":false},
  {"label":"Machine Width","tip":"","key":"Machine Width","hyperlink":"","type":2,"prior":7,"inherit":0,"nValue":220,
   "stringList":[],"bRange":false,"min":-10000000,"max":10000000,"bHasChild":false,"bGeneralCfg":true,
   "bModified":0,"bReadOnly":true}]})J";

// Header rows: three online printers (network without password, USB with
// a password, a connected serial one that is printing), two printer models
// and the manage entry; nozzle, material and quality. The printer list
// also holds an entry without a serial number, which the box does not show.
const char* const kHeader = R"J({"toveLaunched":true,
 "getMaterialID":7,
 "getPrinterList":[{"name":"Orv A","sn":"SN000123","typeID":101,"bLink":0,"accessCtrl":0,"typeConnect":2},
                   {"name":"Orv B","sn":"SN000456","typeID":101,"bLink":0,"accessCtrl":1,"typeConnect":1},
                   {"name":"Orv C","sn":"SN000789","typeID":102,"bLink":1,"accessCtrl":0,"typeConnect":3},
                   {"name":"no serial"}],
 "getAllHeaderParamList":[
  {"label":"Model Name","tip":"","key":"Model Name","hyperlink":"","type":6,"prior":0,"inherit":0,"nValue":3,
   "bRange":false,"min":-10000000,"max":10000000,"bHasChild":false,"bGeneralCfg":true,"bModified":0,
   "prefix":"device","stringList":[
     {"ntype":0,"txt":"Orv A","sn":"SN000123","typeID":101,"blink":0,"accessCtrl":0,"typeConnect":2,"img":"wifi"},
     {"ntype":0,"txt":"Orv B","sn":"SN000456","typeID":101,"blink":0,"accessCtrl":1,"typeConnect":1,"img":"usb"},
     {"ntype":0,"txt":"Orv C  \u224b","sn":"SN000789","typeID":102,"blink":1,"accessCtrl":0,"typeConnect":3,"img":"usb"},
     {"ntype":1,"txt":"Vavira"},{"ntype":1,"txt":"Vavira Max"},{"ntype":-1,"txt":"Printer Manage"}]},
  {"label":"E1 Dia","tip":"","key":"E1 Dia","hyperlink":"","type":6,"prior":0,"inherit":0,"nValue":0,
   "bRange":false,"min":-10000000,"max":10000000,"bHasChild":false,"bGeneralCfg":true,"bModified":0,
   "prefix":"nozzle","stringList":[{"ntype":1,"txt":"0.4mm"},{"ntype":1,"txt":"0.6mm"}]},
  {"label":"E1 Mat","tip":"","key":"E1 Mat","hyperlink":"","type":6,"prior":0,"inherit":0,"nValue":0,
   "bRange":false,"min":-10000000,"max":10000000,"bHasChild":false,"bGeneralCfg":true,"bModified":0,
   "prefix":"material1","stringList":[{"ntype":1,"txt":"PLA"},{"ntype":1,"txt":"PETG"}]},
  {"label":"Slice Quality","tip":"","key":"Slice Quality","hyperlink":"","type":6,"prior":0,"inherit":0,"nValue":0,
   "bRange":false,"min":-10000000,"max":10000000,"bHasChild":false,"bGeneralCfg":true,"bModified":0,
   "prefix":"thickness","stringList":[{"ntype":1,"txt":"Normal"},{"ntype":1,"txt":"Fine"}]}]})J";

// Clicks the middle of an item with Shift held, which the rows treat as adding to the selection.
// The null check returns from this helper only, so a calling test carries on after a missing item,
// although it is marked as failed.
void ShiftClick(QmlHarness& h, QQuickItem* item)
{
    ASSERT_TRUE(item);
    QTest::mouseClick(h.window, Qt::LeftButton, Qt::ShiftModifier, h.Centre(item));
    Spin(30);
}

// Asks for a refresh of the list through the window's own command word, waits for the first row
// and then empties the record. The window must be loaded already, and the fake must hold an entity
// 1001, or the wait fails.
void LoadModels(QmlHarness& h)
{
    h.Emit("uiCmd", QString("modeltree update"));
    ASSERT_TRUE(h.shown("modelItem_1001"));
    // Whatever the loading itself sent is dropped here, so a test can compare the whole record
    // with the commands of its own clicks.
    h.ClearCalls();
}

// The window loaded with the models of kModels in its list.
void OpenWithModels(QmlHarness& h)
{
    // The answers have to be in the fake before LoadModels emits the update, since that refresh is
    // what fills the rows.
    h.SetModelTreeAnswers(kModels);
    ASSERT_TRUE(h.Load());
    LoadModels(h);
}

}  // namespace

// Each click is checked against the complete list of commands it sent, joined with " | ". An extra
// command, a missing one or a changed order therefore fails just as a wrong word does.
TEST(ModelItem, RowButtonsSendTheirWords)
{
    // The setting is written before the harness is built. The advanced interface is needed here
    // because the configuration lines clicked further down are hidden in the simple one.
    QmlHarness::SetSetting("bAdvanced", 1);
    QmlHarness h;
    // An ASSERT inside the helper leaves only the helper. This wrapper ends the test as well, so
    // the lines below never work on rows that were not loaded.
    ASSERT_NO_FATAL_FAILURE(OpenWithModels(h));

    h.Click(h.item("name_1001"));
    ShiftClick(h, h.item("name_1001"));
    // The plain click replaces the selection and the Shift click extends it, in the order in which
    // they were made.
    EXPECT_EQ(Str(h.rec.of("processCmd")), "sel reset 1001 | sel add 1001");

    // Row buttons with the exact commands they send. The cube is not hidden (nHiden 0) and the
    // ring is already transparent (nTransparent 1), yet both flag buttons send the same "t", so
    // the command does not tell the row's present state. Saving selects the entity first, and the
    // folder button sends the full path instead of the ID.
    struct Button {
        const char* name;
        const char* sent;
    } buttons[] = {
        {"hide_1001", "setflag 2 1001 t"},
        {"transparent_1003", "setflag 3 1003 t"},
        {"save_1001", "sel reset 1001 | save 1001"},
        {"folder_1001", "openfolder f /data/models/cube.stl"},
        {"delete_1005", "del 1005"},
    };
    // The record is emptied before each click, so every entry of the table stands alone and a
    // failure is reported with its button's name.
    for (const Button& b : buttons) {
        h.ClearCalls();
        h.Click(h.item(b.name));
        EXPECT_EQ(Str(h.rec.of("processCmd")), b.sent) << b.name;
    }
    // The layer model has no colour and no child button.
    EXPECT_FALSE(h.item("color_1005")->isVisible());
    EXPECT_FALSE(h.item("addChild_1005")->isVisible());

    // Expanded, the mesh shows its details, its sub-model and its
    // configurations.
    h.Click(h.item("expand_1001"));
    // The detail lines have to be on screen before they can be read or clicked, so the test waits
    // for the last kind of line it needs.
    ASSERT_TRUE(h.shown("subCfgRange_1001_1"));
    // The text is the configuration's name followed by its range with two decimals: rangeZ0 10 and
    // rangeZ1 20 give "(10.00~20.00)". The space before the bracket is already at the end of the
    // name "1: Fine " in kModels.
    EXPECT_EQ(h.item("subCfgRange_1001_1")->property("text").toString(), "1: Fine (10.00~20.00)");
    h.Shot("modellist_expanded_row.png");

    // In "cfglink" the second number is the configuration, with -1 for the model's main one, and
    // the third is the state to change to. The main configuration is linked in kModels, so its
    // button sends 0; configuration 1 is not linked, so its button sends 1.
    struct Detail {
        const char* name;
        const char* sent;
    } details[] = {
        {"sub_1001_1002", "sel reset 1002"},
        {"delSub_1001_1002", "delsubmodel 1001 1002"},
        {"mainCfgLink_1001", "cfglink 1001 -1 0"},
        {"addSubCfg_1001", "addsubcfg 1001"},
        {"subCfgLink_1001_1", "cfglink 1001 1 1"},
        {"delSubCfg_1001_1", "delsubcfg 1001 1"},
    };
    for (const Detail& d : details) {
        h.ClearCalls();
        h.Click(h.item(d.name));
        EXPECT_EQ(Str(h.rec.of("processCmd")), d.sent) << d.name;
    }
    h.ClearCalls();
    ShiftClick(h, h.item("sub_1001_1002"));
    // A sub-model is selected by its own ID, 1002, without its parent's. With Shift there is no
    // "sel reset" in front.
    EXPECT_EQ(Str(h.rec.of("processCmd")), "sel add 1002");

    // The range button asks the window for the range dialog, with the
    // entity's Z extent widened by a millimetre.
    h.ClearCalls();
    h.Click(h.item("subCfgRange_1001_1"));
    // After the entity and configuration numbers come the limits and then the present range. The
    // cube has zmin 0 and zmax 30, which become -1 and 31; the final 10 and 20 are the
    // configuration's rangeZ0 and rangeZ1.
    EXPECT_EQ(Str(h.rec.of("uiCmd")), "subcfg 1001 1 -1 31 10 20");
    EXPECT_TRUE(h.opened("paramRangeDlg"));
    // The range dialog is closed again before the next click goes to a row of the list.
    QMetaObject::invokeMethod(h.find("paramRangeDlg"), "close");

    // The settings buttons pick the configuration and show the editor.
    h.ClearCalls();
    h.Click(h.item("subCfgEdit_1001_1"));
    // The filter keeps only the entries that contain this word, so other calls made to the
    // parameter model while the editor opens do not matter here.
    EXPECT_EQ(Str(h.paramCalls().filter("setCurConfig")), "setCurConfig(1001,1)");
    // The list and the editor take turns: showing one hides the other.
    EXPECT_FALSE(h.Eval("modelTreeView.visible").toBool());
    EXPECT_TRUE(h.Eval("paramTree.visible").toBool());
    h.ExpectNoWarnings();
}

// Colours in kModels may be written as #AARRGGBB. "#8cff0000" has the alpha part 8c and must reach
// the dialog as "#ff0000", while "#ff00ff" has no alpha part and must arrive unchanged. Cutting
// off two digits without looking at the length would spoil the second case.
TEST(ModelItem, ColourDialogStartsWithoutTheAlphaPart)
{
    QmlHarness::SetSetting("bAdvanced", 1);
    QmlHarness h;
    ASSERT_NO_FATAL_FAILURE(OpenWithModels(h));
    struct Case {
        const char* dot;
        int id;
        const char* colour;
    } cases[] = {{"color_1001", 1001, "#ff0000"}, {"color_1003", 1003, "#ff00ff"}};
    for (const Case& c : cases) {
        h.Click(h.item(c.dot));
        // The dialog need not be visible as soon as the click returns, so its properties are read
        // only after this wait.
        EXPECT_TRUE(WaitFor([&] { return h.Eval("colorDlg.visible").toBool(); })) << c.dot;
        EXPECT_EQ(h.Eval("colorDlg.color.toString()").toString(), c.colour) << c.dot;
        EXPECT_EQ(h.Eval("colorDlg.entityID").toInt(), c.id);
        EXPECT_EQ(h.Eval("colorDlg.nType").toInt(), 0);
        h.Eval("colorDlg.close()");
        // The result is not checked. The wait only makes sure that the next round sees its own
        // dialog open and not the one left from this round.
        WaitFor([&] { return !h.Eval("colorDlg.visible").toBool(); });
    }
    h.ExpectNoWarnings();
}

TEST(ModelItem, SubModelTypeChangesOnlyToAnotherType)
{
    QmlHarness::SetSetting("bAdvanced", 1);
    QmlHarness h;
    ASSERT_NO_FATAL_FAILURE(OpenWithModels(h));
    h.Click(h.item("expand_1001"));
    QQuickItem* box = h.shown("subType_1001_1002");
    ASSERT_TRUE(box);
    // The index of the box is the sub-model's subType, which is 2 in kModels. The later steps
    // count on this starting value.
    EXPECT_EQ(box->property("currentIndex").toInt(), 2);

    // A click opens the type grid instead of the drop-down.
    h.Click(box);
    EXPECT_TRUE(WaitFor([&] { return h.Eval("subTypeDlg.visible").toBool(); }));
    // The combo box has a popup of its own that a click would normally open. It has to stay closed
    // here, or two selectors would show at once.
    EXPECT_FALSE(box->property("popup").value<QObject*>()->property("visible").toBool());
    h.Eval("subTypeDlg.close()");

    // The grid's Ok sets the box's index: the own type sends nothing.
    h.ClearCalls();
    // The box already stands at 2, so this stands for confirming the grid without a change.
    box->setProperty("currentIndex", 2);
    EXPECT_TRUE(h.rec.of("processCmd").isEmpty());
    box->setProperty("currentIndex", 5);
    // The command names the model, the sub-model and the new type, in this order, and ends with a
    // fixed last number that has to be sent as it is.
    EXPECT_EQ(Str(h.rec.of("processCmd")), "setsubtype 1001 1002 5 -123");
    h.ExpectNoWarnings();
}

// The advanced setting is not written here, so the test relies on the window starting in the
// simple interface.
TEST(ModelItem, SimpleInterfaceSkipsHiddenAndUnshownEntities)
{
    QmlHarness h;
    ASSERT_NO_FATAL_FAILURE(OpenWithModels(h));

    // The layer model is hidden: no click selects it.
    h.Click(h.item("name_1005"));
    ShiftClick(h, h.item("name_1005"));
    // Shift adds a mesh only while the 3D view is shown.
    ShiftClick(h, h.item("name_1001"));
    // The fake's property is changed directly, in place of hiding the 3D view by a click. From
    // here on a Shift click on a mesh must send nothing, while a plain click still selects.
    h.paramControl->setProperty("show3D", 0);
    ShiftClick(h, h.item("name_1001"));
    h.Click(h.item("name_1001"));
    // Five clicks leave two commands. The two on the hidden layer model send nothing, the first
    // Shift click on the cube sends "sel add", the second one comes after show3D became 0 and is
    // silent, and the plain click sends "sel reset". One check at the end covers the silent clicks
    // too.
    EXPECT_EQ(Str(h.rec.of("processCmd")), "sel add 1001 | sel reset 1001");

    // No configuration lines in the simple interface.
    h.Click(h.item("expand_1001"));
    // The sub-model line remains in the simple interface. Waiting for it proves that the row has
    // expanded, so the hidden configuration lines below are not hidden merely because the row is
    // still closed.
    ASSERT_TRUE(h.shown("sub_1001_1002"));
    EXPECT_FALSE(h.item("mainCfg_1001")->isVisible());
    EXPECT_FALSE(h.item("subCfgRange_1001_1")->isVisible());
    h.Shot("modellist_simple_rows.png");
    h.ExpectNoWarnings();
}

// Leaving the advanced interface hides the configuration lines, so a model must not keep settings
// of its own that the user can no longer reach. The test follows this in two stages, one that
// happens at once and one that comes later.
TEST(ModelItem, SwitchToSimpleLinksAnExpandedRowAgain)
{
    QmlHarness::SetSetting("bAdvanced", 1);
    QmlHarness h;
    ASSERT_NO_FATAL_FAILURE(OpenWithModels(h));
    h.Click(h.item("expand_1001"));
    ASSERT_TRUE(h.shown("mainCfg_1001"));
    h.ClearCalls();
    h.Eval("appConfig.bAdvanced = 0");
    // The link command for the main configuration (-1) with the state 1 is sent during the
    // assignment itself, with no wait between them. It goes out even though the model is already
    // linked in kModels.
    EXPECT_EQ(Str(h.rec.of("processCmd")), "cfglink 1001 -1 1");
    // At this moment the parameter model has not been touched yet. That part comes later, which
    // the wait below allows for.
    EXPECT_TRUE(h.paramCalls().filter("setCurConfig").isEmpty());
    // The return to the default configuration arrives some time after the switch, hence the long
    // limit. The comparison is with a whole entry of the record, not with a part of one.
    ASSERT_TRUE(WaitFor([&] { return h.rec.of("uiCmd").contains("config_default"); }, 30000));
    // The main configuration of the cube has to be picked as well, so that the default is applied
    // to this model.
    EXPECT_TRUE(h.paramCalls().contains("setCurConfig(1001,-1)")) << Str(h.paramCalls());
    h.ExpectNoWarnings();
}

// A refresh that changes nothing changes no row of the list or of a nested
// list (nothing to draw); one that changes a value of a row or of a nested
// row changes that value in place: the delegates stay.
TEST(ModelItem, RefreshChangesRowsInPlace)
{
    QmlHarness::SetSetting("bAdvanced", 1);
    QmlHarness h;
    ASSERT_NO_FATAL_FAILURE(OpenWithModels(h));
    h.Click(h.item("expand_1001"));
    // The delegates are remembered by address. Finding the same addresses after the refresh proves
    // that the items were kept, since a list that was cleared and filled again would have built
    // new ones.
    QQuickItem* row = h.item("modelItem_1001");
    QQuickItem* sub = h.item("sub_1001_1002");
    QQuickItem* cfg = h.item("subCfgEdit_1001_1");
    ASSERT_TRUE(row && sub && cfg);
    // Counts each signal that tells a view to redraw or rebuild something, over all the watched
    // lists together.
    int changes = 0;
    std::vector<QMetaObject::Connection> watch;
    // The outer list and the nested lists that hold rows are watched. Index 0 is the cube and
    // index 2 the layer model; the ring at index 1 is left out because its nested lists are empty.
    for (const char* list : {"modelList", "modelList.get(0).subModels", "modelList.get(0).subConfigs",
                             "modelList.get(0).basicInfo", "modelList.get(2).basicInfo"}) {
        // Both the outer list and the nested ones come back from QML as objects. The cast gives
        // access to their model signals and yields null for anything that is not an item model.
        auto* m = qobject_cast<QAbstractItemModel*>(h.Eval(list).value<QObject*>());
        ASSERT_TRUE(m) << list;
        watch.push_back(QObject::connect(m, &QAbstractItemModel::dataChanged, [&] { ++changes; }));
        watch.push_back(QObject::connect(m, &QAbstractItemModel::rowsInserted, [&] { ++changes; }));
        watch.push_back(QObject::connect(m, &QAbstractItemModel::rowsRemoved, [&] { ++changes; }));
        watch.push_back(QObject::connect(m, &QAbstractItemModel::modelReset, [&] { ++changes; }));
    }
    h.Emit("uiCmd", QString("modeltree update"));
    // The fake still gives the same answers, so comparing old and new values must find nothing to
    // write.
    EXPECT_EQ(changes, 0);

    // Each replaced text includes its key, so it matches in one place only. The ring's fullPath
    // also contains "ring.stl" but has a different key and stays as it was.
    QString changed = kModels;
    changed.replace("\"subName\":\"box\"", "\"subName\":\"lid\"");
    changed.replace("\"name\":\"ring.stl\"", "\"name\":\"band.stl\"");
    h.modelTree->setProperty("answers", QJsonDocument::fromJson(changed.toUtf8()).object().toVariantMap());
    h.Emit("uiCmd", QString("modeltree update"));
    // Two changed values give two signals: one from the nested list for "lid" and one from the
    // outer list for "band.stl". A third would mean that the outer row was also rewritten for the
    // nested change, or that a row was replaced.
    EXPECT_EQ(changes, 2);
    // The model has changed already, but the text on screen may follow later. The label has
    // something in front of the sub-model's name, so only its end is compared.
    ASSERT_TRUE(WaitFor([&] { return sub->property("text").toString().endsWith("lid"); }, 30000));
    EXPECT_EQ(h.item("modelItem_1001"), row);
    EXPECT_EQ(h.item("sub_1001_1002"), sub);
    EXPECT_EQ(h.item("subCfgEdit_1001_1"), cfg);
    EXPECT_EQ(h.Eval("modelList.get(1).name").toString(), "band.stl");
    EXPECT_EQ(h.Eval("modelList.count").toInt(), 3);
    // The connections have no context object and write to the local counter. They are cut here
    // because the counter is destroyed before the harness, and signals sent while the window
    // closes would otherwise write to a dead variable.
    for (const auto& c : watch) QObject::disconnect(c);
    h.ExpectNoWarnings();
}

// The maps lack roles that the other data has, such as basicInfo, subModels, subConfigs and
// maxCfgIdx. Reading an undefined role in QML typically shows up as a warning, which the last line
// of the test turns into a failure.
TEST(ModelItem, MapsWithoutOptionalRolesAndAnEmptyHeaderLoadCleanly)
{
    QmlHarness::SetSetting("bAdvanced", 1);
    QmlHarness h;
    h.SetModelTreeAnswers(R"J({"getModelList":[
      {"entityID":7,"nModelType":1,"entityColor":"#8c336699","bkColor":"#5fccffcc","name":"bare.stl",
       "fullPath":"/bare.stl","sizeX":1,"sizeY":1,"sizeZ":1,"zmin":0,"zmax":1,"nSelected":1,"nHiden":0,
       "nTransparent":0,"configName":"x","configLinked":true}]})J");
    // An empty header list is an answer of its own and differs from an absent one. The parameter
    // row has no tip, range, option list or flags, only what is needed to show an integer.
    h.SetParamAnswers(R"J({"getAllHeaderParamList":[],"getParamList":[
      {"label":"Bare","key":"Bare","type":2,"nValue":1}]})J");
    // The window is loaded here directly, since OpenWithModels would put the answers of kModels in
    // place of the bare ones.
    ASSERT_TRUE(h.Load());
    h.Emit("uiCmd", QString("modeltree update"));
    ASSERT_TRUE(h.shown("modelItem_7"));
    // Expanding makes the row use its nested lists, which this map does not contain.
    h.Click(h.item("expand_7"));
    h.Emit("uiCmd", QString("paramtree update"));
    EXPECT_EQ(h.Eval("headerParamList.count").toInt(), 0);
    h.Click(h.item("generalSettings"));
    // Items of the editor are named after the row's key, so the key "Bare" gives "param_Bare".
    ASSERT_TRUE(h.shown("param_Bare"));
    h.Shot("modellist_bare_maps.png");
    h.ExpectNoWarnings();
}

TEST(ParamTree, ModesSectionsAndRequests)
{
    QmlHarness::SetSetting("bAdvanced", 1);
    QmlHarness h;
    h.SetParamAnswers(kParams);
    ASSERT_TRUE(h.Load());
    h.ClearCalls();

    h.Click(h.item("generalSettings"));
    // The arguments of getParamList are the section's number and name, the view mode and the "only
    // modified" tick. The number -1 with an empty name asks for all sections. The modes appear as
    // 0 for Basic, 3 for Advance and 6 for Expert. The general settings are picked by (-1,-1)
    // before the rows are requested.
    EXPECT_EQ(Str(h.paramCalls().filter(QRegularExpression("setCurConfig|getParamList"))),
              "setCurConfig(-1,-1) | getParamList(-1,,0,false)");
    ASSERT_TRUE(h.shown("param_Layer Height"));
    EXPECT_EQ(h.item("viewModeButton")->property("text").toString(), "Basic");
    // Basic lists all sections at once, so there is nothing to choose here.
    EXPECT_FALSE(h.item("sectionGrid")->isEnabled());
    h.Shot("paramtree_basic.png");

    // Basic -> Advance -> Expert -> Basic; the sections count from Advance
    // on unless "All" is ticked.
    struct Step {
        const char* click;
        const char* label;
        const char* request;
    } steps[] = {
        {"viewModeButton", "Advance", "getParamList(1,Tab_Slice,3,false)"},
        {"section_Tab_Print", "Advance", "getParamList(16,Tab_Print,3,false)"},
        {"showAllBox", "Advance", "getParamList(-1,,3,false)"},
        {"onlyModifiedBox", "Advance", "getParamList(-1,,3,true)"},
        {"viewModeButton", "Expert", "getParamList(-1,,6,true)"},
        {"viewModeButton", "Basic", "getParamList(-1,,0,true)"},
    };
    // The steps build on each other and cannot be reordered. The first click gives mode 3 with
    // section 1, the next one section 16, ticking "All" turns the section into -1, and the
    // modified tick sets the last argument to true. The mode then goes to 6 and back to 0 with
    // both ticks still in force.
    for (const Step& s : steps) {
        h.ClearCalls();
        h.Click(h.item(s.click));
        // Each control asks for exactly one refresh. Two requests for one click would show here as
        // a joined pair.
        EXPECT_EQ(Str(h.rec.of("uiCmd")), "paramtree update") << s.click;
        EXPECT_EQ(Str(h.paramCalls().filter("getParamList")), s.request) << s.click;
        EXPECT_EQ(h.item("viewModeButton")->property("text").toString(), s.label);
        if (QString(s.label) == "Advance" && QString(s.click) == "section_Tab_Print")
            h.Shot("paramtree_advance.png");
        if (QString(s.label) == "Expert")
            h.Shot("paramtree_expert.png");
    }

    // Showing the editor again starts at the first section.
    h.Click(h.item("viewModeButton"));
    h.ClearCalls();
    h.Click(h.item("showAllBox"));
    // With "All" unticked in Advance, the section chosen before comes back, here number 16, so the
    // box hides the choice without forgetting it.
    EXPECT_EQ(Str(h.paramCalls().filter("getParamList")), "getParamList(16,Tab_Print,3,true)");
    h.Click(h.item("cfg_Ok"));
    EXPECT_TRUE(h.Eval("modelTreeView.visible").toBool());
    h.ClearCalls();
    h.Click(h.item("generalSettings"));
    // Reopening resets the section to 1 but keeps the mode 3 and the modified tick from before.
    EXPECT_EQ(Str(h.paramCalls().filter("getParamList")), "getParamList(1,Tab_Slice,3,true)");

    // The configuration buttons; Cancel and Ok bring the list back.
    struct Cfg {
        const char* button;
        const char* word;
        bool listShown;
    } cfgs[] = {{"cfg_Default", "config_default", false},
                {"cfg_Apply", "config_apply", false},
                {"cfg_Cancel", "config_cancel", true}};
    // Cancel has to come last, because it hides the editor that the other two buttons leave open.
    // The assertion at the top of each round checks that the editor is still there.
    for (const Cfg& c : cfgs) {
        ASSERT_TRUE(h.shown("cfg_Default"));
        h.ClearCalls();
        h.Click(h.item(c.button));
        // Only the first command counts, since a button may cause further ones. If nothing was
        // sent, value(0) gives an empty string and the check fails instead of reading past the
        // end.
        EXPECT_EQ(h.rec.of("uiCmd").value(0), c.word);
        EXPECT_EQ(h.Eval("modelTreeView.visible").toBool(), c.listShown) << c.button;
    }

    // Back to the simple interface: Basic, nothing ticked, the edit dropped.
    h.Click(h.item("generalSettings"));
    // This ticks "All" again, so the return to the simple interface has a mode and two ticks to
    // undo.
    h.Click(h.item("showAllBox"));
    h.ClearCalls();
    h.Eval("paramTree.setBaseViewMode()");
    EXPECT_EQ(h.rec.of("uiCmd").value(0), "config_cancel noupdate");
    // Mode 0, all sections and no modified filter are asked for in a single request. A refresh for
    // every control that is reset would make the list longer.
    EXPECT_EQ(Str(h.paramCalls().filter("getParamList")), "getParamList(-1,,0,false)");
    EXPECT_FALSE(h.item("showAllBox")->property("checked").toBool());
    h.ExpectNoWarnings();
}

TEST(ParamElement, EditorsByType)
{
    QmlHarness::SetSetting("bAdvanced", 1);
    QmlHarness h;
    h.SetParamAnswers(kParams);
    ASSERT_TRUE(h.Load());
    h.Click(h.item("generalSettings"));
    ASSERT_TRUE(h.shown("param_Layer Height"));

    // Group headers and parent items are bold and taller; read-only rows
    // are disabled.
    EXPECT_EQ(h.item("param_Group Layer")->height(), 33);
    // This row is no group header; it is tall because its bHasChild is true. Shell Count has
    // neither property and gives the normal height for comparison.
    EXPECT_EQ(h.item("param_Mat Name")->height(), 33);
    EXPECT_EQ(h.item("param_Shell Count")->height(), 24);
    EXPECT_FALSE(h.item("param_Machine Width")->isEnabled());

    // Values and ranges.
    struct Shown {
        const char* name;
        const char* text;
    } shown[] = {{"paramValue_Layer Height", "0.20"}, {"paramRange_Layer Height", "0.05 ~ 0.40"},
                 {"paramValue_Shell Count", "3"},      {"paramRange_Shell Count", "1 ~ 20"},
                 {"paramRange_Print Speed", "5.00 ~ 300"}, {"paramList_E1 Dia", "0.4mm"},
                 {"paramList_Mat Name", "PETG"},       {"paramText_Start Script", "G28 ; home"}};
    // Reals are shown with two decimals, so 0.2 becomes "0.20", but the upper limit 300 appears
    // without any. Integers appear as they are. A list shows the option at its nValue: for Mat
    // Name, 1 picks "PETG" from PLA and PETG.
    for (const Shown& s : shown)
        EXPECT_EQ(h.item(s.name)->property("text").toString(), s.text) << s.name;
    // The label ends with a circled letter i after a space. This row has both a tip and a link.
    EXPECT_TRUE(h.item("paramLabel_Layer Height")->property("text").toString().endsWith(" \u24d8"));

    // A value button fills the number dialog: reals in hundredths.
    h.Click(h.item("paramValue_Layer Height"));
    ASSERT_TRUE(h.opened("paramInputDlg"));
    QObject* num = h.find("paramInputDlg");
    EXPECT_EQ(num->property("key").toString(), "Layer Height");
    EXPECT_FALSE(num->property("isInteger").toBool());
    // The spin box works on whole numbers, so a real is scaled by 100: 0.2 becomes 20 and the
    // maximum 0.4 becomes 40. Whoever changes the scale must change the value and the limits
    // together.
    EXPECT_EQ(h.item("paramInputSpin")->property("value").toInt(), 20);
    EXPECT_EQ(h.item("paramInputSpin")->property("to").toInt(), 40);
    QMetaObject::invokeMethod(num, "close");
    // The next row uses the same dialog object. It has to be gone first, or the following check
    // could be met by the dialog that is still closing.
    ASSERT_TRUE(WaitFor([&] { return !num->property("visible").toBool(); }));
    h.Click(h.item("paramValue_Shell Count"));
    ASSERT_TRUE(h.opened("paramInputDlg"));
    EXPECT_TRUE(num->property("isInteger").toBool());
    // An integer is not scaled: 3 stays 3, where a real would have become 300. The isInteger
    // property tells the two apart and must be set anew each time the dialog opens.
    EXPECT_EQ(h.item("paramInputSpin")->property("value").toInt(), 3);
    QMetaObject::invokeMethod(num, "close");
    ASSERT_TRUE(WaitFor([&] { return !num->property("visible").toBool(); }));

    // The text button opens the text dialog with the value.
    h.Click(h.item("paramText_Start Script"));
    ASSERT_TRUE(h.opened("paramTxtDlg"));
    EXPECT_EQ(h.item("paramTxtArea")->property("text").toString(), "G28 ; home");
    EXPECT_EQ(h.find("paramTxtDlg")->property("key").toString(), "Start Script");
    QMetaObject::invokeMethod(h.find("paramTxtDlg"), "close");
    ASSERT_TRUE(WaitFor([&] { return !h.find("paramTxtDlg")->property("visible").toBool(); }));

    // A check box whose write is refused flips back; an accepted one stays.
    QQuickItem* check = h.item("paramCheck_Enable Raft");
    // The property returns a copy of the map. A changed answer reaches the fake only when the map
    // is written back with setProperty, and writing back the whole map keeps the other answers.
    QVariantMap answers = h.paramControl->property("answers").toMap();
    answers["setItemIntValue"] = false;
    h.paramControl->setProperty("answers", answers);
    h.ClearCalls();
    h.Click(check);
    EXPECT_EQ(Str(h.paramCalls().filter("setItemIntValue")), "setItemIntValue(Enable Raft,1)");
    // The click ticked the box and tried to write 1. After the refusal the box must show the
    // stored value again, otherwise it would claim a setting that the model does not have.
    EXPECT_FALSE(check->property("checked").toBool());
    answers["setItemIntValue"] = true;
    h.paramControl->setProperty("answers", answers);
    h.Click(check);
    EXPECT_TRUE(check->property("checked").toBool());
    h.ExpectNoWarnings();
}

TEST(ParamElement, ListOptionsSetsAndConnectedPrinter)
{
    QmlHarness::SetSetting("bAdvanced", 1);
    QmlHarness h;
    h.SetParamAnswers(kParams);
    ASSERT_TRUE(h.Load());
    h.Click(h.item("generalSettings"));
    ASSERT_TRUE(h.shown("paramList_E1 Dia"));
    // The option popup belongs to its row.
    QObject* options = h.item("param_E1 Dia")->findChild<QObject*>("paramOptions_E1 Dia");
    // A popup of Qt Quick Controls is a QObject and not an item, so it is looked up among the
    // children of its row and held as a plain object.
    ASSERT_TRUE(options);

    // The nozzle goes to the printer only when the check answers 1.
    struct Case {
        int connect;
        const char* sent;
    } cases[] = {{-1, ""}, {0, ""}, {2, ""}, {1, "serv_setdia 0.6"}};
    // The same option, index 1, is chosen in all four rounds and is written each time, whatever
    // the connection check answers. Only the answer 1 adds the printer command, where the option
    // "0.6mm" is sent as 0.6 without its unit.
    for (const Case& c : cases) {
        QVariantMap answers = h.paramControl->property("answers").toMap();
        answers["checkPrinterConnect"] = c.connect;
        h.paramControl->setProperty("answers", answers);
        h.ClearCalls();
        h.Click(h.item("paramDrop_E1 Dia"));
        // The opened property becomes true only when the popup has finished appearing, and visible
        // becomes false only when it has finished closing. Waiting for both keeps the rounds from
        // overlapping.
        ASSERT_TRUE(WaitFor([&] { return options->property("opened").toBool(); }));
        if (c.connect == 1)
            h.Shot("paramtree_list_popup.png");
        h.Click(h.shown("paramOption_E1 Dia_1"));
        EXPECT_TRUE(WaitFor([&] { return !options->property("visible").toBool(); }));
        EXPECT_EQ(Str(h.paramCalls().filter(QRegularExpression("setItemIntValue|checkPrinterConnect"))),
                  "setItemIntValue(E1 Dia,1) | checkPrinterConnect()")
            << c.connect;
        EXPECT_EQ(Str(h.rec.of("processCmd")), c.sent) << c.connect;
    }

    // Set buttons exist in the Expert mode only; "-" refreshes even when
    // the parameter model refuses.
    EXPECT_FALSE(h.item("paramSetRemove_Mat Name")->isVisible());
    // Two clicks are needed, as the mode goes from Basic through Advance to Expert.
    h.Click(h.item("viewModeButton"));
    h.Click(h.item("viewModeButton"));
    ASSERT_TRUE(h.shown("paramSetRemove_Mat Name"));
    QVariantMap answers = h.paramControl->property("answers").toMap();
    answers["removeItemSet"] = false;
    h.paramControl->setProperty("answers", answers);
    h.ClearCalls();
    h.Click(h.item("paramSetRemove_Mat Name"));
    // The set to remove is the one currently chosen, which is index 1 for Mat Name.
    EXPECT_EQ(Str(h.paramCalls().filter("removeItemSet")), "removeItemSet(Mat Name,1)");
    EXPECT_EQ(Str(h.rec.of("uiCmd")), "paramtree update");

    h.Click(h.shown("paramSetAdd_Mat Name"));
    ASSERT_TRUE(h.opened("paramCopyItemDlg"));
    QObject* copy = h.find("paramCopyItemDlg");
    EXPECT_EQ(copy->property("key").toString(), "Mat Name");
    // The copy dialog starts from the chosen set and gets the plain texts of the options, not
    // their maps.
    EXPECT_EQ(copy->property("currentIndex").toInt(), 1);
    EXPECT_EQ(copy->property("options").toStringList(), QStringList({"PLA", "PETG"}));
    h.ExpectNoWarnings();
}

TEST(ParamElement, OnlyWebLinksReachTheBrowser)
{
    // The catcher is declared outside the inner block, so it outlives the window whose clicks
    // reach it and is still alive when the handlers are removed.
    LinkCatcher catcher;
    // The schemes that must be refused are registered too. A file or ftp link that slipped through
    // would then be recorded by the test instead of being opened on the machine that runs it.
    for (const char* scheme : {"http", "https", "file", "ftp"})
        QDesktopServices::setUrlHandler(scheme, &catcher, "open");
    QVariantMap rows;
    {
        QmlHarness h;
        h.SetParamAnswers(kParams);
        ASSERT_TRUE(h.Load());
        h.Click(h.item("generalSettings"));
        ASSERT_TRUE(h.shown("paramLabel_Layer Height"));
        // The link of Shell Count is a file URL. It is clicked first, while the list is still
        // empty, so any entry at all means that it got through.
        h.Click(h.item("paramLabel_Shell Count"));
        EXPECT_TRUE(catcher.urls.isEmpty()) << Str(catcher.urls);
        h.Click(h.item("paramLabel_Layer Height"));
        EXPECT_EQ(Str(catcher.urls), "https://quillmar.example/help/layer");
        h.ExpectNoWarnings();
    }
    // The handlers are global to the process and refer to the catcher. They have to go before it
    // does, or a later test that opens a link would reach a destroyed object.
    for (const char* scheme : {"http", "https", "file", "ftp"})
        QDesktopServices::unsetUrlHandler(scheme);
}

TEST(HeaderParam, PrinterBoxEntries)
{
    QmlHarness h;
    h.SetParamAnswers(kHeader);
    ASSERT_TRUE(h.Load());
    h.Emit("uiCmd", QString("serv_getprinter"));
    QQuickItem* printer = h.shown("header_Model Name");
    ASSERT_TRUE(printer);
    EXPECT_EQ(h.Eval("headerParamList.count").toInt(), 4);
    // Index 3 is the row's nValue. The three online printers take 0 to 2, so this is "Vavira", the
    // first printer model.
    EXPECT_EQ(printer->property("currentIndex").toInt(), 3);
    // The image path is built from the row's prefix: "device" gives device.png.
    EXPECT_EQ(printer->property("prefixImg").toString(), "qrc:///res/image/device.png");
    QObject* popup = printer->property("popup").value<QObject*>();
    QObject* header = h.find("headerParam");

    // Choosing an entry through the popup with the keyboard.
    auto choose = [&](int index) {
        h.Click(printer);
        ASSERT_TRUE(WaitFor([&] { return popup->property("opened").toBool(); }));
        // The arrow keys move on from the highlighted entry, so the number of key presses depends
        // on where it stands. From 3 to 4 takes one Down, from 3 to 0 three Ups. Only one of the
        // two loops runs, and neither does when the entry is already highlighted.
        const int from = printer->property("highlightedIndex").toInt();
        for (int i = from; i < index; ++i)
            QTest::keyClick(h.window, Qt::Key_Down);
        for (int i = from; i > index; --i)
            QTest::keyClick(h.window, Qt::Key_Up);
        QTest::keyClick(h.window, Qt::Key_Return);
        ASSERT_TRUE(WaitFor([&] { return !popup->property("visible").toBool(); }));
    };

    // Opening the popup searches for printers.
    h.ClearCalls();
    Spin(500);
    h.Click(printer);
    ASSERT_TRUE(WaitFor([&] { return popup->property("opened").toBool(); }));
    // The two spaces at the end belong to the command, whose arguments are empty. In the joined
    // texts below they come before the separator, which explains the three spaces there.
    EXPECT_EQ(Str(h.rec.of("processCmd")), "serv_searchprinter  ");
    h.Shot("header_printer_popup.png");
    QTest::keyClick(h.window, Qt::Key_Escape);
    ASSERT_TRUE(WaitFor([&] { return !popup->property("visible").toBool(); }));

    // A printer model: its index less the three listed printers (the
    // entry without a serial number does not count).
    h.ClearCalls();
    // Entry 4 is "Vavira Max", and 4 less 3 online printers gives model index 1. Counting all four
    // rows of getPrinterList would give 0, the wrong model.
    choose(4);
    EXPECT_EQ(Str(h.paramCalls().filter("setGeneralItemIntValue")), "setGeneralItemIntValue(Model Name,1)");
    // A printer model is not a device, so the current printer is set without a serial number.
    EXPECT_EQ(Str(h.paramCalls().filter("setCurPrinter")), "setCurPrinter()");

    // "Printer Manage" starts the connection program and changes nothing.
    h.ClearCalls();
    choose(5);
    EXPECT_EQ(Str(h.rec.of("processCmd")), "serv_searchprinter   | print");
    EXPECT_TRUE(h.paramCalls().filter("setGeneralItemIntValue").isEmpty());
    // The manage entry must not stay selected. The box shows index 3 again, the nValue of its row.
    EXPECT_EQ(printer->property("currentIndex").toInt(), 3);

    // Online printers: connect without a password, ask for one, or make a
    // connected printer the current one.
    struct Online {
        int index;
        const char* sent;
        const char* sn;
    } online[] = {{0, "serv_searchprinter   | serv_contnetdev SN000123  ", ""},
                  {1, "serv_searchprinter  ", ""},
                  {2, "serv_searchprinter   | serv_setcurdev SN000789 updata", "SN000789"}};
    // The entries follow the printer's data. Orv A is not connected and needs no password, so it
    // is connected at once. Orv B has accessCtrl 1, so nothing but the search is sent and the
    // password dialog opens. Orv C has blink 1 and is made current directly, the only one of the
    // three that fills curPrinterInfo.
    for (const Online& o : online) {
        h.ClearCalls();
        choose(o.index);
        EXPECT_EQ(Str(h.rec.of("processCmd")), o.sent) << o.index;
        EXPECT_EQ(header->property("curPrinterInfo").toMap().value("sn").toString(), o.sn) << o.index;
        if (o.index == 1) {
            EXPECT_TRUE(WaitFor([&] { return h.Eval("printerPwdDlg.visible").toBool(); }));
            h.Eval("printerPwdDlg.close()");
            WaitFor([&] { return !h.Eval("printerPwdDlg.visible").toBool(); });
        }
    }

    // The window's "serv_getcurprinterinfo": the chosen online printer
    // becomes current when the connection program names it; a chosen
    // printer model sets the model index.
    QVariantMap answers = h.paramControl->property("answers").toMap();
    // The serial number is that of Orv C, the entry chosen last in the loop above, so the answer
    // and the choice in the box agree.
    answers["getCurPrinterInfo"] = QVariantMap{{"sn", "SN000789"}};
    h.paramControl->setProperty("answers", answers);
    h.ClearCalls();
    h.Emit("uiCmd", QString("serv_getcurprinterinfo"));
    EXPECT_EQ(Str(h.paramCalls().filter("setCurPrinter")), "setCurPrinter(SN000789)");
    // The printer is already the current one on the other side, so no command goes back to it.
    EXPECT_TRUE(h.rec.of("processCmd").isEmpty());
    h.ClearCalls();
    Call(header, "updateLinkedPrinter", {1});
    EXPECT_EQ(Str(h.rec.of("processCmd")), "serv_setcurdev SN000789 updata");
    // The box is put on "Vavira" before the record is emptied, so anything this assignment causes
    // is not counted. Index 3 less the three online printers gives the model index 0 expected
    // below.
    printer->setProperty("currentIndex", 3);
    h.ClearCalls();
    Call(header, "updateLinkedPrinter", {0});
    EXPECT_EQ(Str(h.paramCalls().filter(QRegularExpression("setGeneral|setCurPrinter"))),
              "setGeneralItemIntValue(Model Name,0) | setCurPrinter()");
    h.ExpectNoWarnings();
}

TEST(HeaderParam, NozzleGoesToARealPrinterOnly)
{
    QmlHarness h;
    h.SetParamAnswers(kHeader);
    ASSERT_TRUE(h.Load());
    h.Emit("uiCmd", QString("serv_getprinter"));
    QQuickItem* dia = h.shown("header_E1 Dia");
    ASSERT_TRUE(dia);
    Spin(500);
    EXPECT_EQ(dia->property("prefixImg").toString(), "qrc:///res/image/nozzle.png");
    QObject* header = h.find("headerParam");
    QObject* popup = dia->property("popup").value<QObject*>();

    struct Case {
        const char* sn;
        const char* sent;
    } cases[] = {{"", ""}, {"12345", ""}, {"SN000123", "serv_setdia 0.6"}};
    // The parameter is written in all three rounds. Only the last serial number also sends the
    // nozzle to the printer; neither an empty one nor "12345" counts as a real printer.
    for (const Case& c : cases) {
        Call(header, "setCurPrinterInfo", {0, QString(c.sn)});
        // The box goes back to the first option, so that one Down always lands on index 1. This
        // comes before the record is emptied, which keeps its effects out of the comparison.
        dia->setProperty("currentIndex", 0);
        h.ClearCalls();
        h.Click(dia);
        ASSERT_TRUE(WaitFor([&] { return popup->property("opened").toBool(); }));
        QTest::keyClick(h.window, Qt::Key_Down);
        QTest::keyClick(h.window, Qt::Key_Return);
        ASSERT_TRUE(WaitFor([&] { return !popup->property("visible").toBool(); }));
        EXPECT_EQ(Str(h.paramCalls().filter("setGeneralItemIntValue")), "setGeneralItemIntValue(E1 Dia,1)") << c.sn;
        EXPECT_EQ(Str(h.rec.of("processCmd")), c.sent) << c.sn;
    }

    // Materials go to a real printer with their profile's ID.
    QQuickItem* mat = h.item("header_E1 Mat");
    // The last round above left SN000123 as the current printer, and the material step depends on
    // that.
    QObject* matPopup = mat->property("popup").value<QObject*>();
    h.ClearCalls();
    h.Click(mat);
    ASSERT_TRUE(WaitFor([&] { return matPopup->property("opened").toBool(); }));
    QTest::keyClick(h.window, Qt::Key_Down);
    QTest::keyClick(h.window, Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] { return !matPopup->property("visible").toBool(); }));
    // The option is written first, and then its text, not its index, is used to ask for the ID.
    // The fake answers 7, which is the last number of the command below.
    EXPECT_EQ(Str(h.paramCalls().filter(QRegularExpression("setGeneral|getMaterialID"))),
              "setGeneralItemIntValue(E1 Mat,1) | getMaterialID(E1 Mat,PETG)");
    EXPECT_EQ(Str(h.rec.of("processCmd")), "serv_setmat 0 7");

    // A lost printer disables the nozzle and material boxes and shows why.
    Call(header, "setHeaderPrinterConnect", {0, QString("Printer lost connection")});
    EXPECT_FALSE(dia->isEnabled());
    // The slice quality does not depend on the printer, so its box must stay usable while the
    // other two are disabled.
    EXPECT_TRUE(h.item("header_Slice Quality")->isEnabled());
    EXPECT_TRUE(h.item("headerWarning")->isVisible());
    EXPECT_TRUE(h.item("headerWarning")->property("text").toString().endsWith("Printer lost connection"));
    h.Shot("header_lost_printer.png");
    h.ExpectNoWarnings();
}

TEST(HeaderParam, UpdatesMergeRowsInPlace)
{
    QmlHarness h;
    h.SetParamAnswers(kHeader);
    ASSERT_TRUE(h.Load());
    h.Emit("uiCmd", QString("serv_getprinter"));
    QQuickItem* dia = h.shown("header_E1 Dia");
    ASSERT_TRUE(dia);

    // Without the connection program: a virtual printer, no online
    // printers and one row fewer; the rows are updated where they are, so
    // the nozzle box stays and shows its new options.
    QVariantMap answers = h.paramControl->property("answers").toMap();
    // The lists and maps taken from the answers are copies. The changed rows reach the fake only
    // through the new list that is built and written back below.
    QVariantList rows = answers["getAllHeaderParamList"].toList();
    QVariantMap first = rows[0].toMap();
    first["stringList"] = QVariantList{QVariantMap{{"ntype", 1}, {"txt", "Vavira"}},
                                       QVariantMap{{"ntype", -1}, {"txt", "Printer Manage"}}};
    // The online printers are gone, so "Vavira" is now entry 0 and the old value 3 would point
    // past the two remaining entries.
    first["nValue"] = 0;
    QVariantMap nozzle = rows[1].toMap();
    nozzle["stringList"] = QVariantList{QVariantMap{{"ntype", 1}, {"txt", "0.2mm"}},
                                        QVariantMap{{"ntype", 1}, {"txt", "0.4mm"}},
                                        QVariantMap{{"ntype", 1}, {"txt", "0.8mm"}}};
    nozzle["nValue"] = 2;
    // The material row, rows[2], is left out, so four rows become three and Slice Quality moves up
    // from index 3 to 2.
    answers["getAllHeaderParamList"] = QVariantList{first, nozzle, rows[3]};
    answers["toveLaunched"] = false;
    answers["checkPrinterConnect"] = 2;
    h.paramControl->setProperty("answers", answers);
    h.ClearCalls();
    h.Emit("uiCmd", QString("paramtree update"));
    EXPECT_EQ(h.Eval("headerParamList.count").toInt(), 3);
    // The same address as before the update proves that the row was changed and not built again.
    EXPECT_EQ(h.item("header_E1 Dia"), dia);
    EXPECT_EQ(h.item("header_Slice Quality")->property("displayText").toString(), "Normal");
    // The new index 2 exists only in the new list of three options; the old one had two. The box
    // shows "0.8mm" only if the options are in place when the index takes effect.
    EXPECT_EQ(dia->property("currentIndex").toInt(), 2);
    EXPECT_EQ(dia->property("displayText").toString(), "0.8mm");
    // The nested list has to shrink too, from six entries to two. Leftover entries would still
    // offer printers that are no longer there.
    EXPECT_EQ(h.Eval("headerParamList.get(0).stringList.count").toInt(), 2);
    EXPECT_EQ(h.item("header_Model Name")->property("displayText").toString(), "Vavira");
    // An answer of 2 (the printer is gone) makes the printer virtual again.
    EXPECT_EQ(Str(h.paramCalls().filter("setCurPrinter")), "setCurPrinter() | setCurPrinter()");
    // A virtual printer leaves the nozzle and material choices usable, unlike a lost connection,
    // which disables both boxes.
    EXPECT_TRUE(h.Eval("topBar.headerParam.matAndDiaEnable").toBool());
    h.Shot("header_merged.png");
    h.ExpectNoWarnings();
}

#include "modellist_test.moc"
