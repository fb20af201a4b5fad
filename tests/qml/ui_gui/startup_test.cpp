// Start-up and start notice, the settings store with its credentials, bad
// settings, file drops and the file dialogs.
#include "QmlHarness.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMimeData>
#include <QQmlContext>
#include <QTemporaryDir>

#include "shell/CredentialBridge.h"
#include "FileDialogDriver.h"

using namespace qmlharness;

namespace {

// Copies the lines that don't start with prefix, in their old order, so a test can compare the
// commands to the core as one exact sequence without the "uiCmd:" lines between them. For
// {"uiCmd:paramtree update", "processCmd:print"} and "uiCmd:" the result is {"processCmd:print"};
// an empty list stays empty.
QStringList Without(const QStringList& l, const QString& prefix)
{
    QStringList r;
    for (const QString& s : l)
        if (!s.startsWith(prefix))
            r.append(s);
    return r;
}

}  // namespace

// Runs on a store with no settings written first, so the defaults decide what happens. What
// loading alone causes is checked before the calls are cleared, what the start notice causes after
// that.
TEST(StartNotice, OnlineModeViewParamTreeAndLegend)
{
    QmlHarness h;
    // The canned answers are keyed by the request they belong to. The one model with nSelected 1
    // is what the selected count and the list's first name are checked against at the end.
    h.SetModelTreeAnswers(R"({"getModelList":[{"name":"bunny.stl","nSelected":1,"nID":1000}],
                             "getSelected3DModelSize":[{"txt":"X","sValue":"50.00 mm","unit":"mm"}]})");
    ASSERT_TRUE(h.Load());
    // Start-up hands the stored settings to the parameter model once.
    EXPECT_EQ(h.paramCalls().filter("setUIModel").size(), 1);
    EXPECT_TRUE(h.paramCalls().contains("buildDateTime()"));
    EXPECT_EQ(h.Eval("appConfig.buildData").toString(), "Dec 14 2026 12:00:00");
    EXPECT_EQ(h.Eval("webController.calls.join('|')").toString(), "checkUpdate(3.3.4)");

    // Drops what loading recorded, so that the exact comparison below holds nothing but the answer
    // to the notice.
    h.ClearCalls();
    h.Emit("docStarted", QString("\n -------  Add a new Doc --------- \n"));
    // Fresh store: online mode sends "print"; "Null" opens nothing.
    EXPECT_EQ(Str(Without(h.rec.lines(), "uiCmd:")), "processCmd:print | processQueuedCmd:view a");
    EXPECT_TRUE(h.rec.lines().contains("uiCmd:paramtree update"));
    EXPECT_TRUE(h.paramCalls().contains("getParamList(-1,,0,false)")) << Str(h.paramCalls());
    const QStringList legend = h.paramCalls().filter("setLayerPrevMode");
    // Stops the test unless there is exactly one match, because legend[0] below must not be read
    // from an empty list.
    ASSERT_EQ(legend.size(), 1);
    EXPECT_TRUE(legend[0].contains("\"speedFrom\":0")) << legend[0].toStdString();
    EXPECT_TRUE(legend[0].contains("\"pathcolor_4\":\"#FFe838\"")) << legend[0].toStdString();
    EXPECT_TRUE(h.treeCalls().contains("getStandardPurgeTowers()"));

    // The model list fills from the model tree.
    h.Emit("uiCmd", QString("modeltree update"));
    EXPECT_EQ(h.Eval("getModelSelectedCount()").toInt(), 1);
    EXPECT_EQ(h.Eval("modelList.get(0).name").toString(), "bunny.stl");
    h.Shot("ui_start_notice.png");
    h.ExpectNoWarnings();
}

TEST(StartNotice, AutoLoadOpensTheNewestFileAndPlacesIt)
{
    // The recent files are one string with "*" between the paths, the newest first, so first.stl
    // is the one to open. Settings are written before the harness exists, so the window finds them
    // when it loads.
    QmlHarness::SetSetting("recentFilePath", "/data/first.stl*/data/second.stl");
    // With online mode off the notice leads to opening the newest file instead of sending "print".
    QmlHarness::SetSetting("bOnlineMode", 0);
    QmlHarness h;
    ASSERT_TRUE(h.Load());
    h.ClearCalls();
    h.Emit("docStarted", QString("go"));
    // The order matters: the file is opened by a direct command, while the layout and the view
    // change go through the queue after it.
    EXPECT_EQ(Str(Without(h.rec.lines(), "uiCmd:")),
              "processCmd:open entity /data/first.stl | processQueuedCmd:layout | processQueuedCmd:view a");
    h.ExpectNoWarnings();
}

// Puts a number, a plain text and a word where the window expects a path list, a record and a
// count. Loading, a prompt and a new recent file must then all work without a QML warning.
TEST(Settings, WrongTypesAndOldPasswordsFallBackQuietly)
{
    // A settings file with values of the wrong type and a password left in
    // the user record.
    QmlHarness::SetSetting("recentFilePath", 42);
    QmlHarness::SetSetting("usr_Info", "some text");
    QmlHarness::SetSetting("maxPromptLine", "many");
    QmlHarness h;
    ASSERT_TRUE(h.Load());
    EXPECT_EQ(h.Eval("JSON.stringify(appConfig.usr_Info)").toString(), R"({"autoLogin":0,"Name":""})");
    EXPECT_EQ(h.Eval("recentFileItems.length").toInt(), 0);
    h.Emit("docStarted", QString("go"));
    h.Emit("receivePrompt", QString("still fine"), 0);
    h.Emit("add2RecentFiles", QString("/data/after.stl"));
    // The number isn't thrown away: it is read as the text "42", gives no entry in
    // recentFileItems, and stays behind the new path after the "*".
    EXPECT_EQ(h.Eval("appConfig.recentFilePath").toString(), "/data/after.stl*42");
    h.Shot("ui_bad_settings.png");
    h.ExpectNoWarnings();
}

// Goes through the same old record twice, with a credential store and without one. In both cases
// the password has to leave the settings; the difference is whether it can be read back
// afterwards.
TEST(Settings, PasswordMovesToTheCredentialStoreAndNeverStaysInSettings)
{
    struct Case {
        bool storeAvailable;
        const char* info;
        // The password expected back for "ann": empty where there is no store to take it.
        const char* remembered;
    } cases[] = {
        {true, R"({"autoLogin":1,"Name":"ann","Pwd":"secret"})", "secret"},
        {false, R"({"autoLogin":1,"Name":"ann","Pwd":"secret"})", ""},
    };
    for (const Case& c : cases) {
        // Written anew for each case, since the case before ends with the login forgotten. The
        // JSON is turned into a map so that the stored value has the type of a real user record.
        QmlHarness::SetSetting("usr_Info", QJsonDocument::fromJson(c.info).object().toVariantMap());
        QmlHarness h;
        // Stays null in the second case, which stands for a system without a credential store; the
        // bridge then has to answer reads with an empty string.
        std::unique_ptr<CredentialStore> store;
        if (c.storeAvailable)
            store = std::make_unique<MemoryCredentialStore>();
        CredentialBridge bridge(std::move(store));
        // Set before Load(), so the QML finds this bridge when it first evaluates the name. The
        // context doesn't take ownership; the bridge stays a local of this pass.
        h.engine()->rootContext()->setContextProperty("credentialStore", &bridge);
        ASSERT_TRUE(h.Load());
        const QString info = h.Eval("JSON.stringify(appConfig.usr_Info)").toString();
        EXPECT_FALSE(info.contains("Pwd")) << info.toStdString();
        EXPECT_EQ(bridge.read("ann"), c.remembered);
        EXPECT_EQ(h.Eval("appConfig.savedPassword()").toString(), c.remembered);
        // Looks at the stored settings, not at the window's copy checked above. They may be
        // written a little later, hence the wait. Without a store the password is removed all the
        // same and is simply gone.
        EXPECT_TRUE(WaitFor([&] { return !QmlHarness::Setting("usr_Info").toMap().contains("Pwd"); }));

        // Remembering a new login, then forgetting it.
        h.Eval("appConfig.rememberLogin('bob', 'pw2')");
        EXPECT_EQ(bridge.read("bob"), c.storeAvailable ? "pw2" : "");
        // Automatic login is switched on only if the password could be kept; without a store it
        // stays 0.
        EXPECT_EQ(h.Eval("appConfig.usr_Info.autoLogin").toInt(), c.storeAvailable ? 1 : 0);
        h.Eval("appConfig.forgetLogin()");
        EXPECT_EQ(bridge.read("bob"), "");
        EXPECT_EQ(h.Eval("JSON.stringify(appConfig.usr_Info)").toString(), R"({"autoLogin":0,"Name":""})");
        h.ExpectNoWarnings();
    }
}

TEST(Drop, DroppedFilesOpenThenLayout)
{
    QmlHarness h;
    ASSERT_TRUE(h.Load());
    h.ClearCalls();
    QMimeData mime;
    mime.setUrls({QUrl("file:///data/a.stl"), QUrl("file:///data/b.stl"), QUrl("file:///data/c.obj")});
    const QPoint at(600, 300);
    // Enter, move and drop are sent in the order of a real drag, because Qt Quick passes a drop to
    // the item that took the drag before it. The events hold a pointer to mime, which therefore
    // has to outlive them.
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(h.window, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(h.window, &move);
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(h.window, &drop);
    EXPECT_EQ(Str(h.rec.lines()), Str({"processCmd:open entity file:///data/a.stl", "processCmd:open entity file:///data/b.stl",
                                       "processCmd:open entity file:///data/c.obj", "processQueuedCmd:layout mesh"}));
    h.ExpectNoWarnings();
}

TEST(FileDialogs, OpenForEntitySubmodelAndToveApp)
{
    QTemporaryDir dir;
    // The files have to exist, as an open dialog doesn't accept missing names. They can be empty
    // because only their paths are compared. "tove" has no extension on purpose.
    for (const char* n : {"a.stl", "b.stl", "c.stl", "tove"}) {
        QFile f(dir.filePath(n));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QString url = QUrl::fromLocalFile(dir.path()).toString();
    // The folder is stored as a URL. The dialogs start there, which is why bare file names are
    // enough below.
    QmlHarness::SetSetting("curFileFolder", url);
    QmlHarness h;
    ASSERT_TRUE(h.Load());

    struct Case {
        const char* kind;
        QStringList lines;
    } cases[] = {
        {"entity",
         {"processCmd:open entity " + url + "/a.stl", "processCmd:open entity " + url + "/b.stl",
          "processCmd:open entity " + url + "/c.stl", "processQueuedCmd:layout mesh"}},
        {"submodel",
         {"processCmd:open submodel " + url + "/a.stl", "processCmd:open submodel " + url + "/b.stl",
          "processCmd:open submodel " + url + "/c.stl"}},
    };
    for (const Case& c : cases) {
        h.ClearCalls();
        // The filters come as one string with ";;" between them and must reach the dialog as two
        // separate entries.
        h.Emit("openWithFilter", QString("3d models(*.stl *.orv3);;task files(*.tsk)"), QString(c.kind));
        QFileDialog* d = filedialog::Opened();
        ASSERT_TRUE(d) << c.kind;
        EXPECT_EQ(d->windowTitle(), "Open files ");
        EXPECT_EQ(d->nameFilters(), (QStringList{"3d models(*.stl *.orv3)", "task files(*.tsk)"}));
        // Several names, quoted and separated by spaces, are how Qt's file dialog takes a multiple
        // choice in its name field.
        filedialog::Choose(d, "\"a.stl\" \"b.stl\" \"c.stl\"");
        // The comparison is exact, so it also shows that submodels are opened without the layout
        // that follows entities.
        EXPECT_EQ(Str(h.rec.lines()), Str(c.lines)) << c.kind;
    }

    // The printer-connection program: any file, stored and started.
    h.ClearCalls();
    // The requested filter *.app wouldn't show a file named "tove", so the dialog has to add "All
    // files (*)" by itself.
    h.Emit("openWithFilter", QString("Tove(*.app)"), QString("toveapp"));
    QFileDialog* d = filedialog::Opened();
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->nameFilters().contains("All files (*)")) << Str(d->nameFilters());
    d->selectNameFilter("All files (*)");
    filedialog::Choose(d, "tove");
    EXPECT_EQ(h.Eval("appConfig.tovePath").toString(), url + "/tove");
    EXPECT_TRUE(h.paramCalls().contains("setTovePath(" + url + "/tove)"));
    EXPECT_EQ(h.root()->property("promptList").toStringList().last(), "Set tove app: " + url + "/tove");
    // The program is started and nothing else is sent: the chosen file must not be opened as a
    // model.
    EXPECT_EQ(Str(h.rec.lines()), "processCmd:tove");
    h.ExpectNoWarnings();
}

TEST(FileDialogs, ANameWithoutItsExtensionGetsTheChosenFilters)
{
    QTemporaryDir dir;
    const QString url = QUrl::fromLocalFile(dir.path()).toString();
    QmlHarness::SetSetting("curFileFolder", url);
    QmlHarness h;
    ASSERT_TRUE(h.Load());

    const QString task = "task file(*.tsk);;GCode file(*.gcode);;tsg file(*.tsg)";
    const QString mesh = "ORV3 file(*.orv3);;STL file(*.stl);;Mesh file(*.msh)";
    struct Case {
        // chosen is the filter picked in the dialog, typed the name entered, saved the file name
        // the core must receive.
        QString filters, kind, chosen, typed, saved;
    } cases[] = {
        {task, "task", "GCode file(*.gcode)", "part", "part.gcode"},
        {task, "task", "task file(*.tsk)", "part", "part.tsk"},
        {task, "task", "tsg file(*.tsg)", "part", "part.tsg"},
        // The extension typed chooses the format, whatever the filter.
        {task, "task", "GCode file(*.gcode)", "part.tsk", "part.tsk"},
        {task, "task", "task file(*.tsk)", "Part.GCODE", "Part.GCODE"},
        // A dot that starts no offered extension is part of the name.
        {task, "task", "GCode file(*.gcode)", "v1.2", "v1.2.gcode"},
        {mesh, "mesh", "STL file(*.stl)", "bunny", "bunny.stl"},
        {"project file(*.prj)", "project", "project file(*.prj)", "work", "work.prj"},
    };
    bool shot = false;
    for (const Case& c : cases) {
        SCOPED_TRACE((c.chosen + " " + c.typed).toStdString());
        h.ClearCalls();
        h.Emit("saveWithFilter", c.filters, c.kind);
        QFileDialog* d = filedialog::Opened();
        ASSERT_TRUE(d);
        d->selectNameFilter(c.chosen);
        // Qt ignores a filter it doesn't offer, so without this check a mistyped case would
        // quietly run under the default filter.
        ASSERT_EQ(d->selectedNameFilter(), c.chosen);
        if (!shot) {
            // The save dialog with the G-code filter chosen.
            QDir().mkpath(ORV_SHOTS_DIR);
            shot = d->grab().save(QString(ORV_SHOTS_DIR) + "/ui_save_gcode_filter.png");
        }
        filedialog::Choose(d, c.typed);
        // Typed "v1.2" under the G-code filter becomes "v1.2.gcode", as ".2" is no offered
        // extension. "Part.GCODE" under the *.tsk filter is kept as typed, so extensions are
        // matched without regard to case.
        EXPECT_EQ(h.rec.lines().join(" | "), "processCmd:save " + c.kind + " " + url + "/" + c.saved);
    }
    EXPECT_TRUE(shot);
    h.ExpectNoWarnings();
}

// The printer program's dialog offers all files at every request, the
// second one after a Cancel too, and only for that kind.
TEST(FileDialogs, PrinterProgramDialogOffersAllFilesEveryTime)
{
    QmlHarness h;
    ASSERT_TRUE(h.Load());
    struct Step {
        const char* filter;
        const char* kind;
        bool allFiles;
    } steps[] = {{"Tove app(*.app)", "toveapp", true},
                 {"Tove app(*.app)", "toveapp", true},
                 {"3d models(*.stl *.orv3);;task files(*.tsk)", "entity", false},
                 {"Tove app(*.app)", "toveapp", true}};
    int n = 0;
    for (const Step& st : steps) {
        // n is raised here, so it is already 2 during the second request, the one the picture
        // below is taken of, while the trace counts from 0.
        SCOPED_TRACE(n++);
        h.Emit("openWithFilter", QString(st.filter), QString(st.kind));
        QFileDialog* d = filedialog::Opened();
        ASSERT_TRUE(d);
        EXPECT_EQ(d->nameFilters().contains("All files (*)"), st.allFiles) << Str(d->nameFilters());
        // The request's own filter stays first; the entry for all files is added behind it.
        EXPECT_EQ(d->nameFilters().first(), QString(st.filter).split(";;").first());
        if (n == 2)
            h.Shot("ui_tove_dialog_again.png");
        QTest::keyClick(d, Qt::Key_Escape);
        // The dialog must be gone before the next request, so that the next step doesn't work on
        // the old one.
        ASSERT_TRUE(WaitFor([&] { return !d->isVisible(); }));
        Spin(100);
    }
    // Every dialog was cancelled, so no program path may have been stored.
    EXPECT_EQ(h.Eval("appConfig.tovePath").toString(), "");
    h.ExpectNoWarnings();
}

TEST(FileDialogs, SaveToTheCoreOrAsAWebProfile)
{
    QTemporaryDir dir;
    const QString url = QUrl::fromLocalFile(dir.path()).toString();
    QmlHarness::SetSetting("curFileFolder", url);
    QmlHarness h;
    ASSERT_TRUE(h.Load());

    h.ClearCalls();
    // The kind is passed through as it is, here a number, and comes back in the save command.
    h.Emit("saveWithFilter", QString("G-code(*.gcode)"), QString("1000"));
    QFileDialog* d = filedialog::Opened();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->windowTitle(), "Save file");
    filedialog::Choose(d, "part.gcode");
    EXPECT_EQ(h.rec.lines().join(" | "), "processCmd:save 1000 " + url + "/part.gcode");

    // A profile from the account goes to the web client, and a save the
    // core asks for next goes to the core again.
    h.ClearCalls();
    h.Eval("dialogs.saveFor('webprofile', ['Config(*.conf)'])");
    d = filedialog::Opened();
    filedialog::Choose(d, "cloud.conf");
    EXPECT_EQ(Str(h.rec.lines()), "");
    // ClearCalls() doesn't empty the web controller's list, so the update check from start-up is
    // still in front.
    EXPECT_EQ(h.Eval("webController.calls.join('|')").toString(),
              "checkUpdate(3.3.4)|saveProfile(" + url + "/cloud.conf)");
    // Same filter as the profile's but another kind: the target has to follow the kind of this
    // request, not the one before.
    h.Emit("saveWithFilter", QString("Config(*.conf)"), QString("entity"));
    d = filedialog::Opened();
    filedialog::Choose(d, "mine.conf");
    EXPECT_EQ(h.rec.lines().join(" | "), "processCmd:save entity " + url + "/mine.conf");

    // So it does after a profile's dialog was cancelled.
    h.ClearCalls();
    h.Eval("dialogs.saveFor('webprofile', ['Config(*.conf)'])");
    d = filedialog::Opened();
    ASSERT_TRUE(d);
    QTest::keyClick(d, Qt::Key_Escape);
    ASSERT_TRUE(WaitFor([&] { return !d->isVisible(); }));
    Spin(100);
    h.Emit("saveWithFilter", QString("Config(*.conf)"), QString("entity"));
    d = filedialog::Opened();
    filedialog::Choose(d, "again.conf");
    EXPECT_EQ(h.rec.lines().join(" | "), "processCmd:save entity " + url + "/again.conf");
    // Still a single saveProfile: neither the cancelled dialog nor the save after it reached the
    // web client.
    EXPECT_EQ(h.Eval("webController.calls.join('|')").toString(),
              "checkUpdate(3.3.4)|saveProfile(" + url + "/cloud.conf)");
    h.ExpectNoWarnings();
}

// Each kind of file has its own dialog: it starts in the folder last used
// for that kind (a kind not used yet in the last folder of any) and never
// offers the name of a file of another kind.
TEST(FileDialogs, EachKindStartsInItsOwnFolderWithNoForeignName)
{
    QTemporaryDir dir;
    const QString models = dir.filePath("models"), projects = dir.filePath("projects");
    QDir().mkpath(models);
    QDir().mkpath(projects);
    for (const QString& f : {models + "/bunny.stl", projects + "/work.prj"}) {
        QFile file(f);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // Both forms are needed: settings and commands carry URLs, while the dialog's directory is
    // compared as a local path.
    const QString modelsUrl = QUrl::fromLocalFile(models).toString();
    const QString projectsUrl = QUrl::fromLocalFile(projects).toString();
    QmlHarness::SetSetting("curFileFolder", modelsUrl);
    QmlHarness h;
    ASSERT_TRUE(h.Load());
    const QString modelFilters = "3d models(*.stl *.orv3 *.msh *.obj *.amf);;task files(*.tsk)";
    const QString projectFilter = "project file(*.prj)";
    // Reads the name field by the object name Qt's own dialog gives it. If it isn't found, the
    // substitute text makes the comparison with an empty name fail instead of pass.
    auto nameField = [](QFileDialog* d) {
        QLineEdit* edit = d->findChild<QLineEdit*>("fileNameEdit");
        return edit ? edit->text() : QString("(no name field)");
    };

    // A model, then the first project from another folder.
    h.Emit("openWithFilter", modelFilters, QString("entity"));
    QFileDialog* d = filedialog::Opened();
    ASSERT_TRUE(d);
    EXPECT_EQ(QDir(d->directory()).absolutePath().toStdString(), QDir(models).absolutePath().toStdString());
    filedialog::Choose(d, "bunny.stl");
    h.ClearCalls();
    h.Emit("openWithFilter", projectFilter, QString("project"));
    d = filedialog::Opened();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->nameFilters(), QStringList{projectFilter});
    // bunny.stl was chosen a moment ago in the model dialog and must not show up here.
    EXPECT_EQ(nameField(d).toStdString(), "");
    h.Shot("ui_open_project_dialog.png");
    QDir().mkpath(ORV_SHOTS_DIR);
    d->grab().save(QString(ORV_SHOTS_DIR) + "/ui_open_project_dialog_only.png");
    // The user goes to the projects' folder in the dialog.
    d->setDirectory(projects);
    // The bare name is looked up in the dialog's current directory, so this has to come after the
    // change of folder.
    filedialog::Choose(d, "work.prj");
    EXPECT_EQ(h.rec.lines().join(" | ").toStdString(), ("processCmd:open project " + projectsUrl + "/work.prj").toStdString());

    // Each kind again: its own folder, no name of the other kind.
    struct Step {
        QString filters, kind, folder, foreign;
    } steps[] = {{modelFilters, "entity", models, "work.prj"}, {projectFilter, "project", projects, "bunny.stl"}};
    // Models come first although the projects' folder was used last, so one folder shared by all
    // kinds would fail at the first step.
    for (const Step& st : steps) {
        SCOPED_TRACE(st.kind.toStdString());
        h.Emit("openWithFilter", st.filters, st.kind);
        d = filedialog::Opened();
        ASSERT_TRUE(d);
        EXPECT_EQ(QDir(d->directory()).absolutePath().toStdString(), QDir(st.folder).absolutePath().toStdString());
        EXPECT_FALSE(nameField(d).contains(st.foreign)) << nameField(d).toStdString();
        QTest::keyClick(d, Qt::Key_Escape);
        ASSERT_TRUE(WaitFor([&] { return !d->isVisible(); }));
        Spin(100);
    }

    // A save dialog offers no name of an opened file either.
    h.Emit("saveWithFilter", QString("task file(*.tsk);;GCode file(*.gcode)"), QString("task"));
    // "task" is a kind not used before in this test, so a name in its field could come only from
    // another kind.
    d = filedialog::Opened();
    ASSERT_TRUE(d);
    EXPECT_FALSE(nameField(d).contains("bunny.stl") || nameField(d).contains("work.prj")) << nameField(d).toStdString();
    QTest::keyClick(d, Qt::Key_Escape);
    ASSERT_TRUE(WaitFor([&] { return !d->isVisible(); }));

    // The folders are remembered for the next start.
    EXPECT_TRUE(WaitFor([&] { return QmlHarness::Setting("kindFolders").toString().contains(projectsUrl); }))
        << QmlHarness::Setting("kindFolders").toString().toStdString();
    h.ExpectNoWarnings();
}
