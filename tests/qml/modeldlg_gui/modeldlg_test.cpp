// The dialogs that add sub-models: basic shapes with the picture grids,
// purge towers, reliefs from pictures and texts, and the scale-to dialog,
// driven with real clicks and keys on the real window over recording fakes.
#include "QmlHarness.h"
#include "UiTypes.h"

#include <QQmlProperty>
#include <QQuickItem>

#include "shell/MyMenu.h"
#include "shell/SystemTrayIcon.h"
#include "models/TreeModel.h"
#include "settings/paramcontrol.h"

using namespace qmlharness;

namespace {

// Registered while the program's static objects are built, so the types are known before a test
// loads the window. GoogleTest owns the environment from here on; it must not be deleted.
const ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new Environment([] {
    RegisterFakeTypes();
    RegisterRealUiTypes();
}));

// The entityID 1001 ties the tests together: the row's button is found as "addChild_1001", and the
// commands sent for this model carry "parent":1001.
const char* const kOneModel = R"J({"getModelList":[
  {"entityID":1001,"nModelType":1,"entityColor":"#8cff0000","bkColor":"#5fccffcc","name":"cube.stl",
   "fullPath":"/data/models/cube.stl","sizeX":10,"sizeY":20,"sizeZ":30,"zmin":0,"zmax":30,
   "nSelected":1,"nSubSelected":0,"nHiden":0,"nTransparent":0,"facets":12,"vertexes":8,"volumn":6.0,
   "area":22.0,"configName":"Normal","layerThick":-9.99,"quality":"Fast","configLinked":true,
   "maxCfgIdx":0,"basicInfo":[],"subModels":[],"subConfigs":[]}]})J";

// A descendant of the item (itself included) with that object name.
QQuickItem* Child(QQuickItem* root, const QString& name)
{
    // Footer passes whatever the dialog's footer property holds, so a null root is a normal case
    // and gives null.
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    // This goes through childItems, the visual tree, because an item's visual parent need not be
    // its QObject parent. The search is depth first, so with a name used twice the first one met
    // wins.
    for (QQuickItem* c : root->childItems())
        if (QQuickItem* f = Child(c, name))
            return f;
    return nullptr;
}

// A footer button ("Ok", "Cancel") of the named dialog.
QQuickItem* Footer(QmlHarness& h, const QString& dialog, const QString& text)
{
    QObject* dlg = h.find(dialog);
    // EXPECT and not ASSERT: a function that returns a value can't use ASSERT. The null result
    // makes ClickFooter stop instead.
    EXPECT_TRUE(dlg) << dialog.toStdString();
    return dlg ? Child(dlg->property("footer").value<QQuickItem*>(), "footer_" + text) : nullptr;
}

// "opened" turns true only when the opening transition has ended. IsOpen and IsShut are therefore
// not opposites: while a dialog moves in or out both can be false, so wait for the one you need
// rather than negate the other.
bool IsOpen(QmlHarness& h, const QString& dialog)
{
    QObject* dlg = h.find(dialog);
    return dlg && dlg->property("opened").toBool();
}

// Uses "visible", which stays true until the closing transition is over. A dialog that isn't found
// counts as neither open nor shut, so a mistyped name fails the check instead of passing it.
bool IsShut(QmlHarness& h, const QString& dialog)
{
    QObject* dlg = h.find(dialog);
    return dlg && !dlg->property("visible").toBool();
}

void ClickFooter(QmlHarness& h, const QString& dialog, const QString& text)
{
    QQuickItem* b = Footer(h, dialog, text);
    // A failed ASSERT leaves only this helper, not the test that called it; the caller goes on and
    // its own checks fail next.
    ASSERT_TRUE(b) << dialog.toStdString() << " " << text.toStdString();
    h.Click(b);
}

// A footer click that closes the dialog; waits until it has gone.
void CloseWith(QmlHarness& h, const QString& dialog, const QString& text)
{
    ClickFooter(h, dialog, text);
    EXPECT_TRUE(WaitFor([&] { return IsShut(h, dialog); })) << dialog.toStdString();
}

// Replaces the focused field's text with typed keys.
void Retype(QmlHarness& h, QQuickItem* field, const QString& text, bool enter = false)
{
    ASSERT_TRUE(field);
    h.Click(field);
    // Selecting everything first makes the typed keys replace the old text; without it they would
    // be inserted where the click put the cursor.
    QTest::keyClick(h.window, Qt::Key_A, Qt::ControlModifier);
    TypeText(h.window, text);
    // Return is for callers that press more keys in the same field afterwards, or that check what
    // the entry itself sets off. Callers that go on to click another control leave it out.
    if (enter)
        QTest::keyClick(h.window, Qt::Key_Return);
    Spin(30);
}

// A missing item reads as an empty text, so a comparison with the expected text fails instead of
// crashing.
QString Text(QQuickItem* item)
{
    return item ? item->property("text").toString() : QString();
}

// Opens the shape dialog with the model row's "+" and waits for the shape grid.
void OpenShapeDialog(QmlHarness& h)
{
    // One click brings up two dialogs, the shape dialog and the shape grid, and both must be open
    // before a test picks an entry.
    h.Click(h.item("addChild_1001"));
    ASSERT_TRUE(h.opened("basicShapeDlg"));
    ASSERT_TRUE(h.opened("baseModelDlg"));
    Spin(100);
}

}  // namespace

// Runs through the shape dialog four times with one window: a sphere, a cube, a file and a
// cancelled choice. The rounds build on each other, since the sub-model type chosen in one is
// still set in the next, so their order matters.
TEST(BasicShape, PickersLeadToTheCommandWithEveryField)
{
    QmlHarness::SetSetting("bAdvanced", 1);
    QmlHarness h;
    // The answer has to be in place before the update signal below makes the row of model 1001
    // appear.
    h.SetModelTreeAnswers(kOneModel);
    ASSERT_TRUE(h.Load());
    h.Emit("uiCmd", QString("modeltree update"));
    ASSERT_TRUE(h.shown("addChild_1001"));

    OpenShapeDialog(h);
    // Every entry of both grids shows its own picture.
    auto pictures = [&](std::initializer_list<const char*> names) {
        for (const char* name : names) {
            QQuickItem* entry = h.item(QString("subType_") + name);
            // Leaves only the lambda: the remaining names of this call are skipped and the test
            // continues.
            ASSERT_TRUE(entry) << name;
            // "icon.source" is a grouped property. QObject::property doesn't follow the dot, so
            // QQmlProperty reads it.
            EXPECT_EQ(QQmlProperty::read(entry, "icon.source").toUrl(),
                      QUrl(QString("qrc:///res/image/SubType/") + name + ".png"))
                << name;
        }
    };
    pictures({"Cube", "Sphere", "Cylinde", "Prism", "Cone", "Pyramid", "Torus", "Tube", "Roof", "Wedge", "Star",
              "Files"});
    EXPECT_FALSE(h.item("subTypeSample")->isVisible());
    h.Shot("modeldlg_shape_grid.png");

    // A double click on "Sphere" takes it and brings up the type grid.
    h.ClearCalls();
    QTest::mouseDClick(h.window, Qt::LeftButton, Qt::NoModifier, h.Centre(h.item("subType_Sphere")));
    ASSERT_TRUE(WaitFor([&] { return IsShut(h, "baseModelDlg") && IsOpen(h, "subTypeDlg"); }));
    // Sphere is the second shape, index 1, and is sent as "baseType":2. Cube is index 0 and is
    // sent as 1, so for both the number sent is one above the index.
    EXPECT_EQ(h.item("shapeBox")->property("currentIndex").toInt(), 1);
    EXPECT_TRUE(h.item("subTypeSample")->isVisible());
    pictures({"Union", "Subtract", "Separate", "Extruder 2", "Surface", "Extruder 3", "Infill 100%", "Infill 50%",
              "Infill 33%", "Infill 25%", "Infill 15%", "Infill 10%", "Infill 0%", "Support", "Purge Tower"});
    h.Click(h.item("subType_Infill 50%"));
    h.Shot("modeldlg_type_grid.png");
    ClickFooter(h, "subTypeDlg", "Ok");
    ASSERT_TRUE(WaitFor([&] { return IsShut(h, "subTypeDlg"); }));
    // The index is not the place in the grid: "Infill 50%" is the eighth name listed above, yet
    // gives 3, the same number as the "subType" sent. "Extruder 2", the fourth name, is sent as
    // 10.
    EXPECT_EQ(h.item("typeBox")->property("currentIndex").toInt(), 3);

    // A sphere shows one size field; the hidden ones are sent as well.
    QStringList shown;
    // Collects the texts of the visible fields only. The sphere leaves just p0 with 10, while p1,
    // p2 and p3 still go out below as 20, 30 and 6.
    for (int i = 0; i < 4; ++i)
        if (h.item(QString("shapeParam%1").arg(i))->isVisible())
            shown << Text(h.item(QString("shapeParam%1").arg(i)));
    EXPECT_EQ(Str(shown), "10");
    h.Shot("modeldlg_sphere.png");
    CloseWith(h, "basicShapeDlg", "Ok");
    // The command is compared as one text, so the order of the keys and the form of the numbers
    // count as much as the values.
    EXPECT_EQ(Str(h.rec.of("processCmd")),
              R"(addsubmodel {"version":100,"baseTypeName":"Sphere","baseType":2,"p0":10,"p1":20,"p2":30,)"
              R"("p3":6,"parent":1001,"subType":3,"subTypeName":"Infill 50%"})");

    // Reopened: shape and fields start again, the type stays. A cube with a
    // typed width.
    OpenShapeDialog(h);
    // A single click only marks the entry, so Ok is needed here, unlike the double click on
    // "Sphere".
    h.Click(h.item("subType_Cube"));
    ClickFooter(h, "baseModelDlg", "Ok");
    ASSERT_TRUE(WaitFor([&] { return IsOpen(h, "subTypeDlg"); }));
    // Nothing is picked in the type grid this time; Ok keeps "Infill 50%" from the first round, as
    // the command below shows.
    ClickFooter(h, "subTypeDlg", "Ok");
    ASSERT_TRUE(WaitFor([&] { return IsShut(h, "subTypeDlg"); }));
    EXPECT_EQ(Text(h.item("shapeParam0")), "10");
    Retype(h, h.item("shapeParam0"), "12.5");
    // Cleared after the typing, so that the comparison sees only what Ok sends.
    h.ClearCalls();
    CloseWith(h, "basicShapeDlg", "Ok");
    EXPECT_EQ(Str(h.rec.of("processCmd")),
              R"(addsubmodel {"version":100,"baseTypeName":"Cube","baseType":1,"p0":12.5,"p1":20,"p2":30,)"
              R"("p3":6,"parent":1001,"subType":3,"subTypeName":"Infill 50%"})");

    // "Files" hides the fields and sends no shape at all.
    OpenShapeDialog(h);
    QTest::mouseDClick(h.window, Qt::LeftButton, Qt::NoModifier, h.Centre(h.item("subType_Files")));
    ASSERT_TRUE(WaitFor([&] { return IsOpen(h, "subTypeDlg"); }));
    h.Click(h.item("subType_Extruder 2"));
    ClickFooter(h, "subTypeDlg", "Ok");
    ASSERT_TRUE(WaitFor([&] { return IsShut(h, "subTypeDlg"); }));
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(h.item(QString("shapeParam%1").arg(i))->isVisible()) << i;
    h.Shot("modeldlg_file.png");
    h.ClearCalls();
    CloseWith(h, "basicShapeDlg", "Ok");
    // Neither baseType nor p0 to p3 may appear here, not even with default values; the parent and
    // the sub-model type are all that is left.
    EXPECT_EQ(Str(h.rec.of("processCmd")),
              R"(addsubmodel {"version":100,"parent":1001,"subType":10,"subTypeName":"Extruder 2"})");

    // Cancelling the shape grid keeps the type grid shut and the choices as
    // they were; the shape box opens its grid instead of a drop-down, and
    // cancelling the dialog sends nothing.
    OpenShapeDialog(h);
    h.Click(h.item("subType_Star"));
    ClickFooter(h, "baseModelDlg", "Cancel");
    ASSERT_TRUE(WaitFor([&] { return IsShut(h, "baseModelDlg"); }));
    // Time for a grid that would open late. Checked at once, the next line would pass even if
    // Cancel did bring up the type grid.
    Spin(400);
    EXPECT_TRUE(IsShut(h, "subTypeDlg"));
    // Still index 0, the cube that each opening starts with, and not the star that was marked
    // before Cancel.
    EXPECT_EQ(h.item("shapeBox")->property("currentIndex").toInt(), 0);
    h.Click(h.item("shapeBox"));
    EXPECT_TRUE(WaitFor([&] { return IsOpen(h, "baseModelDlg"); }));
    ClickFooter(h, "baseModelDlg", "Cancel");
    ASSERT_TRUE(WaitFor([&] { return IsShut(h, "baseModelDlg"); }));
    h.ClearCalls();
    ClickFooter(h, "basicShapeDlg", "Cancel");
    EXPECT_TRUE(WaitFor([&] { return IsShut(h, "basicShapeDlg"); }));
    // The pattern matches the start of both processCmd and processQueuedCmd, so a command sent by
    // either way would be seen.
    EXPECT_TRUE(h.rec.lines().filter(QRegExp("^process")).isEmpty()) << Str(h.rec.lines());
    h.ExpectNoWarnings();
}

// Each round sends the window a "purgetower" request, changes the controls and reads the command
// that the button causes. The tower's height has no control in this test: it comes from the
// request and must come out unchanged.
TEST(PurgeTower, ShapesSizesAndFoot)
{
    QmlHarness h;
    ASSERT_TRUE(h.Load());
    h.Emit("uiJsonCmd", QString(R"({"cmd":"purgetower","parentid":1001,"towertype":1,"towersize":6,)"
                                R"("towerheight":100,"bfoot":0})"));
    ASSERT_TRUE(h.opened("purgeTowerDlg"));
    // In the request towertype 1 is the hexagon and 0 the L shape. They leave as baseType 14 and
    // 13.
    EXPECT_TRUE(h.item("towerHexagon")->property("checked").toBool());
    EXPECT_FALSE(h.item("towerFoot")->property("checked").toBool());

    // The size box steps by 2 within 6 to 50 and shows millimetres.
    QQuickItem* size = h.item("towerSize");
    // Reads the text drawn in the box, unit included, and not its numeric value.
    auto shown = [&] { return QQmlProperty::read(size, "contentItem.text").toString(); };
    EXPECT_EQ(shown(), "6mm");
    h.Click(size);
    // At 6 the box is already at its lower end, so Down must change nothing.
    QTest::keyClick(h.window, Qt::Key_Down);
    EXPECT_EQ(shown(), "6mm");
    QTest::keyClick(h.window, Qt::Key_Up);
    EXPECT_EQ(shown(), "8mm");
    Retype(h, size, "48", true);
    // From 48 the first Up reaches 50, the upper end, and the second must stay there.
    QTest::keyClick(h.window, Qt::Key_Up);
    QTest::keyClick(h.window, Qt::Key_Up);
    EXPECT_EQ(shown(), "50mm");

    h.Click(h.item("towerLShape"));
    Retype(h, size, "20");
    h.Click(h.item("towerFoot"));
    h.Shot("modeldlg_purge_tower.png");
    h.ClearCalls();
    ClickFooter(h, "purgeTowerDlg", "Ok");
    // Ok sends this command through processQueuedCmd, which may come after the click has returned,
    // hence the wait. The direct way must stay unused.
    ASSERT_TRUE(WaitFor([&] { return !h.rec.of("processQueuedCmd").isEmpty(); }));
    EXPECT_TRUE(h.rec.of("processCmd").isEmpty());
    // The typed size 20 appears as p2 and p3, and the height 100 from the request as p4. The L
    // shape sends seven values, p0 to p6.
    EXPECT_EQ(Str(h.rec.of("processQueuedCmd")),
              R"(addsubmodel {"version":100,"cmd":"addpurgetower","parent":1001,"subType":14,)"
              R"("subTypeName":"Purge Tower","baseTypeName":"L Purge Tower","baseType":13,"p0":40,"p1":60,)"
              R"("p2":20,"p3":20,"p4":100,"p5":0.6,"p6":30})");

    // The next request's values replace the user's choices.
    ASSERT_TRUE(WaitFor([&] { return IsShut(h, "purgeTowerDlg"); }));
    h.Emit("uiJsonCmd", QString(R"({"cmd":"purgetower","parentid":1003,"towertype":0,"towersize":20,)"
                                R"("towerheight":80,"bfoot":1})"));
    ASSERT_TRUE(h.opened("purgeTowerDlg"));
    EXPECT_TRUE(h.item("towerLShape")->property("checked").toBool());
    EXPECT_TRUE(h.item("towerFoot")->property("checked").toBool());
    EXPECT_EQ(shown(), "20mm");
    h.Click(h.item("towerHexagon"));
    h.Click(h.item("towerFoot"));
    Retype(h, size, "6");
    h.ClearCalls();
    ClickFooter(h, "purgeTowerDlg", "Ok");
    ASSERT_TRUE(WaitFor([&] { return !h.rec.of("processQueuedCmd").isEmpty(); }));
    // The hexagon sends four values, in another order than the L shape: p0 is the typed size 6 and
    // p1 the height 80. The parent follows the second request, 1003.
    EXPECT_EQ(Str(h.rec.of("processQueuedCmd")),
              R"(addsubmodel {"version":100,"cmd":"addpurgetower","parent":1003,"subType":14,)"
              R"("subTypeName":"Purge Tower","baseTypeName":"Hexagon Purge Tower","baseType":14,"p0":6,)"
              R"("p1":80,"p2":1,"p3":0})");

    // Cancel sends nothing.
    ASSERT_TRUE(WaitFor([&] { return IsShut(h, "purgeTowerDlg"); }));
    h.Emit("uiJsonCmd", QString(R"({"cmd":"purgetower","parentid":1003,"towertype":0,"towersize":20,)"
                                R"("towerheight":80,"bfoot":1})"));
    ASSERT_TRUE(h.opened("purgeTowerDlg"));
    h.ClearCalls();
    ClickFooter(h, "purgeTowerDlg", "Cancel");
    ASSERT_TRUE(WaitFor([&] { return IsShut(h, "purgeTowerDlg"); }));
    // Ok's command arrives by the queue, so a wrongly sent one could arrive late here too; the
    // pause gives it time to be recorded.
    Spin(50);
    EXPECT_TRUE(h.rec.lines().filter(QRegExp("^process")).isEmpty()) << Str(h.rec.lines());
    h.ExpectNoWarnings();
}

namespace {

// The JSON objects sent with one command word, in order.
QList<QJsonObject> Sent(QmlHarness& h, const QString& signal, const QString& word)
{
    QList<QJsonObject> r;
    for (const QString& l : h.rec.of(signal))
        if (l.startsWith(word + " "))
            r.append(QJsonDocument::fromJson(l.mid(word.size() + 1).toUtf8()).object());
    return r;
}

}  // namespace

// Follows one dialog through its life: opening, threshold, boxes, answers, placement, text, Cancel
// and two times Ok. Later steps rely on the state left by earlier ones, such as text mode still
// being on at the first Ok.
TEST(Relief, PreviewRequestsFollowTheControls)
{
    QTemporaryDir dir;
    const QString png = dir.filePath("logo.png");
    QImage img(64, 32, QImage::Format_RGB32);
    // A white picture with a dark block of 48 by 16 pixels. Its grey of 40 lies below the
    // threshold of 127 in the first request and the white lies above, so the two are clearly
    // apart.
    img.fill(Qt::white);
    for (int y = 8; y < 24; ++y)
        for (int x = 8; x < 56; ++x)
            img.setPixel(x, y, qRgb(40, 40, 40));
    ASSERT_TRUE(img.save(png));
    const QString url = QUrl::fromLocalFile(png).toString();
    // Stored before the harness is made, so that the window starts with this picture as its saved
    // choice.
    QmlHarness::SetSetting("imageTextureFile", url);
    QmlHarness h;
    ASSERT_TRUE(h.Load());

    // Opening prepares the stored picture and asks for the relief.
    h.ClearCalls();
    h.Emit("uiCmd", QString("imgturedlg 1001"));
    ASSERT_TRUE(h.opened("imageTextureDlg"));
    ASSERT_EQ(h.rec.of("processCmd").size(), 1) << Str(h.rec.lines());
    // The marker %1 stands twice and one arg() call fills both, so source and prepared picture
    // start out as the same file.
    EXPECT_EQ(h.rec.of("processCmd")[0],
              "_imgprev " + QString(R"({"version":100,"parentID":1001,"mode":"Plane","orient":0,"refer":0,)"
                                    R"("subMeshType":9,"xPos":0,"yPos":0,"zPos":0,"nCopy":1,"nCopyH":1,)"
                                    R"("baseHeight":3,"xSize":50,"ySize":100,"zSize":1,"uniRatio":true,)"
                                    R"("dAngle":90,"dHeight":50,"dDepth":1,"srcFile":"%1","prevFile":"%1",)"
                                    R"("threshold":127,"flat":true,"reverseGray":false,"preview":false,)"
                                    R"("updateMesh":true})")
                                .arg(url));
    EXPECT_EQ(Text(h.item("imgSourceField")), url);
    EXPECT_FALSE(h.item("imgYSize")->isEnabled());
    EXPECT_FALSE(h.item("imgRingOptions")->isVisible());

    // Each threshold step prepares the picture only.
    h.ClearCalls();
    h.Click(h.item("imgThreshold"));
    // The click is there to give the slider the key focus. It may move the threshold and send a
    // request of its own, which is dropped here.
    h.ClearCalls();
    QTest::keyClick(h.window, Qt::Key_Right);
    QTest::keyClick(h.window, Qt::Key_Right);
    QList<QJsonObject> prev = Sent(h, "processCmd", "_imgprev");
    ASSERT_EQ(prev.size(), 2) << Str(h.rec.lines());
    EXPECT_FALSE(prev[0]["updateMesh"].toBool());
    EXPECT_FALSE(prev[1]["updateMesh"].toBool());
    // Compared with each other and not with 127, because the click may have set another starting
    // value.
    EXPECT_EQ(prev[1]["threshold"].toInt(), prev[0]["threshold"].toInt() + 1);
    // Counts every recorded call, so anything sent besides the two requests fails.
    EXPECT_EQ(h.rec.lines().size(), 2) << Str(h.rec.lines());

    // "Flat" and "Reverse" rebuild the relief.
    for (const char* box : {"imgFlat", "imgReverse", "imgReverse"}) {
        h.ClearCalls();
        h.Click(h.item(box));
        prev = Sent(h, "processCmd", "_imgprev");
        ASSERT_EQ(prev.size(), 1) << box;
        EXPECT_TRUE(prev[0]["updateMesh"].toBool()) << box;
        EXPECT_FALSE(prev[0]["preview"].toBool()) << box;
    }
    // "prev" holds the request of the last click. "Flat" was clicked once, from true to false;
    // "Reverse" twice, so it is back at false.
    EXPECT_FALSE(prev[0]["flat"].toBool());
    EXPECT_FALSE(prev[0]["reverseGray"].toBool());

    // The core's answers: a prepared picture is shown, a rebuilt one also
    // asks for the preview relief.
    h.ClearCalls();
    h.Emit("uiJsonCmd", QString(R"({"cmd":"imgProcessed","filename":"%1"})").arg(url));
    EXPECT_TRUE(h.rec.lines().isEmpty()) << Str(h.rec.lines());
    h.Emit("uiJsonCmd", QString(R"({"cmd":"imgUpdateModel","filename":"%1"})").arg(url));
    QList<QJsonObject> proc = Sent(h, "processCmd", "_imgproc");
    ASSERT_EQ(proc.size(), 1) << Str(h.rec.lines());
    EXPECT_TRUE(proc[0]["preview"].toBool());
    EXPECT_EQ(proc[0]["prevFile"].toString(), url);

    // Mode and reference point rebuild the preview relief.
    h.ClearCalls();
    h.Click(h.item("imgModeRing"));
    h.Click(h.item("imgRefer1"));
    proc = Sent(h, "processCmd", "_imgproc");
    // One request for each click, in click order: the first shows the new mode, the second the new
    // reference point.
    ASSERT_EQ(proc.size(), 2) << Str(h.rec.lines());
    EXPECT_EQ(proc[0]["mode"].toString(), "Ring");
    EXPECT_EQ(proc[1]["refer"].toInt(), 1);
    EXPECT_TRUE(h.item("imgRingOptions")->isVisible());
    EXPECT_FALSE(h.item("imgPlaneOptions")->isVisible());
    // Status 1 is Image.Ready. Without the wait the screenshot could be taken before the picture
    // has loaded.
    ASSERT_TRUE(WaitFor([&] { return h.item("imgPicture")->property("status").toInt() == 1; }));
    h.Shot("modeldlg_relief_ring.png");

    // "Text" renders the text; every edit renders it again.
    h.ClearCalls();
    h.Click(h.item("imgTextBtn"));
    ASSERT_TRUE(WaitFor([&] { return !h.rec.of("processQueuedCmd").isEmpty(); }));
    EXPECT_EQ(Str(h.rec.of("processQueuedCmd")),
              R"(_txt2img {"version":100,"txt":"Input text","font":"Tahoma","bold":false,"size":256,)"
              R"("reverseGray":false})");
    EXPECT_TRUE(h.item("imgTextArea")->isVisible());
    h.Click(h.item("imgTextArea"));
    // The click puts the cursor wherever it hits the text; End makes sure that the "!" is
    // appended.
    QTest::keyClick(h.window, Qt::Key_End);
    TypeText(h.window, "!");
    // The calls were not cleared since the first rendering, so the edit's request is the second
    // one, at index 1.
    ASSERT_TRUE(WaitFor([&] { return h.rec.of("processQueuedCmd").size() == 2; }));
    EXPECT_TRUE(h.rec.of("processQueuedCmd")[1].contains(R"("txt":"Input text!")"));

    // Cancel removes the preview relief and ends the placement.
    h.ClearCalls();
    ClickFooter(h, "imageTextureDlg", "Cancel");
    // The first command is the bare word with its blank and no JSON behind it; the order of the
    // two is checked as well.
    EXPECT_EQ(Str(h.rec.of("processCmd")), Str({"_imgproc ", "move n setaxis"}));
    ASSERT_TRUE(WaitFor([&] { return IsShut(h, "imageTextureDlg"); }));

    // Ok sends the final relief only when a picture is shown.
    h.Emit("uiCmd", QString("imgturedlg"));
    ASSERT_TRUE(h.opened("imageTextureDlg"));
    h.ClearCalls();
    ClickFooter(h, "imageTextureDlg", "Ok");
    proc = Sent(h, "processCmd", "_imgproc");
    ASSERT_EQ(proc.size(), 1) << Str(h.rec.lines());
    EXPECT_FALSE(proc[0]["preview"].toBool());
    // This time the dialog was opened without a model number, which is sent as -1.
    EXPECT_EQ(proc[0]["parentID"].toInt(), -1);
    // In text mode the rendered text is the source.
    EXPECT_EQ(proc[0]["srcFile"].toString(), proc[0]["prevFile"].toString());
    ASSERT_TRUE(WaitFor([&] { return IsShut(h, "imageTextureDlg"); }));

    // Empties the source while the dialog is shut, so that it opens with no picture and Ok has
    // nothing to send.
    QQmlProperty::write(h.find("imageTextureDlg"), "imgSource", "");
    h.Emit("uiCmd", QString("imgturedlg 1001"));
    ASSERT_TRUE(h.opened("imageTextureDlg"));
    h.ClearCalls();
    ClickFooter(h, "imageTextureDlg", "Ok");
    EXPECT_TRUE(h.rec.lines().isEmpty()) << Str(h.rec.lines());
    h.ExpectNoWarnings();
}

// On a fresh profile no picture is chosen yet: opening the dialog asks the
// core to prepare nothing (which would only answer "Can't load image file"
// with an empty name), and neither do the picture's controls.
TEST(Relief, NoPictureChosenAsksForNothing)
{
    QmlHarness h;
    ASSERT_TRUE(h.Load());
    // The whole test rests on this. With a picture left in the settings the checks below would be
    // about another case, so it stops here.
    ASSERT_EQ(h.Eval("appConfig.imageTextureFile").toString(), "");
    h.ClearCalls();
    h.Emit("uiCmd", QString("imgturedlg 1001"));
    ASSERT_TRUE(h.opened("imageTextureDlg"));
    EXPECT_TRUE(Sent(h, "processCmd", "_imgprev").isEmpty()) << Str(h.rec.lines());
    for (const char* box : {"imgFlat", "imgReverse"})
        h.Click(h.item(box));
    // The same boxes that each cause one request in the test above must stay silent here.
    EXPECT_TRUE(Sent(h, "processCmd", "_imgprev").isEmpty()) << Str(h.rec.lines());
    EXPECT_TRUE(h.root()->property("promptList").toStringList().filter("Can't load").isEmpty());
    h.Shot("modeldlg_relief_fresh.png");
    h.ExpectNoWarnings();
}

// Opens the dialog by a direct call, types a size and presses Ok. The dialog has to close without
// a command to the core.
TEST(ScaleTo, ButtonsOnlyClose)
{
    QmlHarness h;
    ASSERT_TRUE(h.Load());
    QMetaObject::invokeMethod(h.find("scaleToDlg"), "open");
    ASSERT_TRUE(h.opened("scaleToDlg"));
    h.ClearCalls();
    Retype(h, h.item("scaleToX"), "25", true);
    h.Click(h.item("scaleToUniform"));
    h.Shot("modeldlg_scale_to.png");
    ClickFooter(h, "scaleToDlg", "Ok");
    EXPECT_TRUE(WaitFor([&] { return IsShut(h, "scaleToDlg"); }));
    EXPECT_TRUE(h.rec.lines().filter(QRegExp("^process")).isEmpty()) << Str(h.rec.lines());
    // The list must hold exactly this one entry: the typed X value is logged once, and neither the
    // uniform box nor Ok adds another.
    EXPECT_EQ(Str(h.paramCalls().filter("qml_Debug")), "qml_Debug(scale to X 25)");
    h.ExpectNoWarnings();
}
