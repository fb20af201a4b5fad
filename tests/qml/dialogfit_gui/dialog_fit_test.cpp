// Every dialog and panel of the window, opened as the window opens it, at the
// small window sizes 800 x 600 and 1024 x 699 (a 1024 x 720 screen with the
// window maximised): each of its buttons, boxes, fields and sliders lies
// inside it and inside the window, with nothing drawn over its centre, so
// that a click reaches it. One table says how each is opened and closed;
// the basic-shape dialog has a whole-program test of its own.
#include "DialogWalker.h"
#include "QmlHarness.h"
#include "UiTypes.h"

#include <QQuickItem>

#include <cmath>

using namespace qmlharness;

namespace {

const ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new Environment([] {
    RegisterFakeTypes();
    RegisterRealUiTypes();
}));

// A dialog or panel: the name of its grabs, the window's expression for it
// ("#name": the item of that object name), the window's code that opens and
// closes it, and whether it is a view without controls.
struct Case {
    const char* name;
    const char* target;
    const char* open;
    const char* close;
    bool bare = false;  // a view of pictures only, without controls
};

// Opens a tool panel as a click on the tool bar's button does.
#define TOOL(n) "toolBar.toolClicked(toolBar.buttons[toolBar.toolRow(" #n ")], 40)"

const Case kCases[] = {
    {"about", "aboutDlg", "aboutDlg.open()", "aboutDlg.close()"},
    {"guide", "guideDlg", "guideDlg.open()", "guideDlg.close()"},
    {"inquire", "inquireDlg",
     "inquire('Delete purge tower', 'Delete purge tower, Print model without the Purge Tower?', 'x', '', '', '')",
     "inquireDlg.close()"},
    {"message", "msgDialog",
     "msgDialog.openMsg('The models could not be placed side by side on the platform: some overlap or stand "
     "beside it')",
     "msgDialog.close()"},
    {"preferences", "preferencesDlg", "preferencesDlg.open()", "preferencesDlg.close()"},
    {"print_guide", "printGuideDlg", "printGuideDlg.open()", "printGuideDlg.close()"},
    {"printer_password", "printerPwdDlg", "printerPwdDlg.open()", "printerPwdDlg.close()"},
    {"options", "optionsDlg", "optionsDlg.open()", "optionsDlg.close()"},
    {"printer_setting", "printerSettingDlg", "printerSettingDlg.open()", "printerSettingDlg.close()"},
    {"text_edit", "textEditDlg", "textEditDlg.open()", "textEditDlg.close()"},
    {"xn_text_edit", "xnTextEditDlg", "xnTextEditDlg.open()", "xnTextEditDlg.close()"},
    {"range", "rangeDlg", "rangeDlg.openRange(0, 200, 20, 150, ' mm/s', 2, 'Speed')", "rangeDlg.close()"},
    {"scale_to", "scaleToDlg", "scaleToDlg.open()", "scaleToDlg.close()"},
    {"select_printer", "selectPrinterDlg", "selectPrinterDlg.open()", "selectPrinterDlg.close()"},
    {"type_grid", "subTypeDlg", "subTypeDlg.open()", "subTypeDlg.close()"},
    {"shape_grid", "baseModelDlg", "baseModelDlg.open()", "baseModelDlg.close()"},
    {"wait", "waitDlg", "waitOperate(100000, false, true, 'Slicing', 'cancel')", "waitOperate(-1, false, false, '', '')"},
    {"config_manager", "configManageDlg", "uiCmd('config_manage')", "configManageDlg.close()"},
    {"param_copy", "paramCopyItemDlg", "paramCopyItemDlg.setValue(['Default', 'Fine'], 0, 'Layer Height'); paramCopyItemDlg.open()",
     "paramCopyItemDlg.close()"},
    {"param_input", "paramInputDlg",
     "paramInputDlg.setValue(1.0, 0, 10, 0.1, 'Layer Height', 'Layer', false, undefined); paramInputDlg.open()",
     "paramInputDlg.close()"},
    {"param_text", "paramTxtDlg", "paramTxtDlg.open()", "paramTxtDlg.close()"},
    {"param_range", "modelTreeView.paramRangeDlg", "uiCmd('subcfg 1001 2 0 50 10 30')",
     "modelTreeView.paramRangeDlg.close()"},
    {"relief", "imageTextureDlg", "uiCmd('imgturedlg 1001')", "imageTextureDlg.close()"},
    {"purge_tower", "purgeTowerDlg",
     "uiJsonCmd('{\"cmd\":\"purgetower\",\"parentid\":1001,\"towertype\":0,\"towersize\":20,\"towerheight\":100,"
     "\"bfoot\":1}')",
     "purgeTowerDlg.close()"},
    {"support_filter", "supFilterDlg", "supFilterDlg.open()", "supFilterDlg.close()"},
    {"account", "accountView", "openSubView(accountView)", "openSubView(accountView)"},
    {"account_profiles", "accountView", "openSubView(accountView); accountView.showProfiles(true)",
     "accountView.showProfiles(false); openSubView(accountView)"},
    {"feedback", "feedbackView", "openSubView(feedbackView)", "openSubView(feedbackView)"},
    {"update", "updateView", "updateView.open()", "updateView.close()"},
    {"help", "helpView", "openSubView(helpView)", "openSubView(helpView)", true},
    {"banner", "bannerView", "openSubView(bannerView)", "openSubView(bannerView)", true},
    {"support_editor", "supEditor", "supEditor.visible = true", "supEditor.visible = false"},
    {"print_editor", "printEditor", "printEditor.visible = true", "printEditor.visible = false"},
    {"layer_colours", "layerColors", "paramControl.show3D = 0; paramControl.show2D = 1",
     "paramControl.show2D = 0; paramControl.show3D = 1"},
    {"model_list", "modelTreeView", "leftBar.bPacked = false; modelTreeView.visible = true", ""},
    {"parameters", "paramTree", "modelTreeView.visible = false", "modelTreeView.visible = true"},
    {"move", "#transModel", TOOL(2), "toolBar.closeAllItem()"},
    {"rotate", "#transModel", TOOL(3), "toolBar.closeAllItem()"},
    {"scale", "#transModel", TOOL(4), "toolBar.closeAllItem()"},
    {"mirror", "#transModel", TOOL(5), "toolBar.closeAllItem()"},
    {"view", "#transModel", TOOL(7), "toolBar.closeAllItem()"},
    {"view_mode", "#transModel", TOOL(8), "toolBar.closeAllItem()"},
    {"clip_view", "#clipView", TOOL(9), "toolBar.closeAllItem()"},
    {"top_bar", "topBar", "", ""},
    {"bottom_bar", "winBottom", "", ""},
};

#undef TOOL

const char* const kOneModel = R"J({"getModelList":[
  {"entityID":1001,"nModelType":1,"entityColor":"#8cff0000","bkColor":"#5fccffcc","name":"cube.stl",
   "fullPath":"/data/models/cube.stl","sizeX":10,"sizeY":20,"sizeZ":30,"zmin":0,"zmax":30,
   "nSelected":1,"nSubSelected":0,"nHiden":0,"nTransparent":0,"facets":12,"vertexes":8,"volumn":6.0,
   "area":22.0,"configName":"Normal","layerThick":-9.99,"quality":"Fast","configLinked":true,
   "maxCfgIdx":0,"basicInfo":[],"subModels":[],"subConfigs":[]}]})J";

// The item the dialog or panel is drawn in: a popup's own item, or the
// panel itself.
QQuickItem* Frame(QObject* target)
{
    if (auto* item = qobject_cast<QQuickItem*>(target))
        return item;
    return dialogwalker::PopupItem(target);
}

bool IsShown(QObject* target)
{
    if (auto* item = qobject_cast<QQuickItem*>(target))
        return dialogwalker::Shown(item) && item->width() > 0 && item->height() > 0;
    return target->property("opened").toBool();
}

bool IsGone(QObject* target)
{
    if (auto* item = qobject_cast<QQuickItem*>(target))
        return !dialogwalker::Shown(item);
    return !target->property("visible").toBool();
}

}  // namespace

TEST(SmallWindow, EveryDialogAndPanelKeepsItsControlsInsideAndUncovered)
{
    for (const QSize size : {QSize(800, 600), QSize(1024, 699)}) {
        SCOPED_TRACE(QString("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        // A model listed and selected: the tools and the model row show.
        QmlHarness::SetSetting("bAdvanced", 1);
        QmlHarness h;
        h.SetModelTreeAnswers(kOneModel);
        ASSERT_TRUE(h.Load());
        h.modelTree->setProperty("selectedType", 2);
        h.Emit("uiCmd", QString("modeltree update"));
        h.window->resize(size);
        ASSERT_TRUE(WaitFor([&] { return h.window->size() == size; }));
        ASSERT_TRUE(WaitFor([&] { return std::abs(dialogwalker::SceneRect(h.item("winBottom")).bottom() -
                                                  size.height()) < 0.5; }, 30000));
        Spin(300);
        for (const Case& c : kCases) {
            SCOPED_TRACE(c.name);
            QObject* target = c.target[0] == '#' ? h.item(c.target + 1) : h.Eval(c.target).value<QObject*>();
            ASSERT_TRUE(target) << c.target;
            if (*c.open)
                h.Eval(c.open);
            EXPECT_TRUE(WaitFor([&] { return IsShown(target); })) << "not shown";
            // Laid out and moved into place over the next frames.
            Spin(400);
            QQuickItem* frame = Frame(target);
            ASSERT_TRUE(frame);
            int controls = 0;
            const QStringList faults = dialogwalker::AllFaults(h.window, frame, &controls);
            if (!c.bare) {
                EXPECT_GT(controls, 0) << "no control found";
            }
            EXPECT_TRUE(faults.isEmpty()) << faults.join("\n").toStdString();
            const QRectF r = dialogwalker::SceneRect(frame);
            const QRectF win(-0.5, -0.5, size.width() + 1.0, size.height() + 1.0);
            EXPECT_TRUE(win.contains(r)) << "the dialog " << dialogwalker::Describe(r).toStdString();
            h.Shot(QString("dialogfit_%1_%2x%3.png").arg(c.name).arg(size.width()).arg(size.height()));
            if (*c.close) {
                h.Eval(c.close);
                EXPECT_TRUE(WaitFor([&] { return IsGone(target); })) << "not closed";
                Spin(100);
            }
        }
        h.ExpectNoWarnings();
    }
}
