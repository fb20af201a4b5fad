// The window's warning bar over the model list's warnings: a warning that
// asks to switch on a setting leads to that setting in the settings of the
// model it names (its own where it keeps them apart from the general ones),
// marked; the close button puts the warnings away. The real window under
// the recording stand-ins of the core, in an executable of its own.
#include "QmlHarness.h"
#include "UiTypes.h"

#include <QQuickItem>
#include <QVariantMap>

using namespace qmlharness;

namespace {

const ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new Environment([] {
    RegisterFakeTypes();
    RegisterRealUiTypes();
}));

}  // namespace

TEST(WarningBar, TheLinkOpensTheSettingsTheModelFollowsOnTheSettingMarked)
{
    struct Case {
        const char* what;
        bool linked;
        const char* opened;
    };
    const Case cases[] = {
        {"a model that follows the general settings", true, "setCurConfig(-1,-1)"},
        {"a model with settings of its own", false, "setCurConfig(1001,-1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QmlHarness h;
        h.SetModelTreeAnswers(QString(R"({"getModelList":[{"entityID":1001,"nModelType":1,"name":"fincube.stl",)"
                                      R"("configLinked":%1}]})")
                                  .arg(c.linked ? "true" : "false"));
        h.SetParamAnswers(R"({"getParamList":[{"key":"Walls","label":"Walls","type":10},)"
                          R"({"key":"Thin Wall","label":"Thin Wall","type":4,"nValue":0,"bReadOnly":false}]})");
        ASSERT_TRUE(h.Load());
        h.Emit("uiCmd", QString("modeltree update"));
        QVariantMap warning;
        warning["text"] = "fincube.stl: From Z 1.11 to 10.91 mm part of the model prints nothing: walls thinner "
                          "than the line width. Switch on \"Thin Wall\".";
        warning["model"] = "fincube.stl";
        warning["entityID"] = 1001;
        warning["setting"] = "Thin Wall";
        h.modelTree->setProperty("warnings", QVariantList{warning});
        ASSERT_TRUE(h.shown("warningBar"));
        QQuickItem* link = h.shown("warningSettingLink");
        ASSERT_TRUE(link);
        EXPECT_EQ(link->property("text").toString(), "Show \"Thin Wall\" in the settings");
        h.ClearCalls();

        h.Click(link);
        EXPECT_TRUE(h.paramCalls().contains(c.opened)) << Str(h.paramCalls());
        EXPECT_TRUE(h.shown("param_Thin Wall"));
        EXPECT_TRUE(h.shown("markedSetting"));
        EXPECT_FALSE(h.item("modelListView")->isVisible());
        h.Shot(QString("ui_warning_link_%1.png").arg(c.linked ? "general" : "own"));

        h.Click(h.shown("closeWarnings"));
        EXPECT_EQ(h.treeCalls(), QStringList{"dismissWarnings()"});
        EXPECT_FALSE(h.item("warningBar")->isVisible());
        h.ExpectNoWarnings();
    }
}
