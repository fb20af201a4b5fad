// The model list on the real core: the program starts with a small STL,
// and clicks on the model's row hide, show and select it through the
// command processor, the document and the renderer.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <unistd.h>

#include <functional>

#include "CoreWindow.h"
#include "QmlHarness.h"
#include "shell/TGuiApplication.h"

using namespace qmlharness;

using corewindow::FindVisibleItem;

// Runs the whole program once on a 10 by 20 by 30 box and drives its model list with simulated
// mouse clicks. A polling timer reads the QML state and moves a step counter forward as each
// expected state appears, storing what it saw in locals of the test body. The last step, or the
// time limit, saves the recorded lines and a screenshot and tells the program to exit. RunOnModel
// then returns, and only after that are the stored values compared.
TEST(ModelListOnCore, RowClicksHideShowAndSelectTheLoadedModel)
{
    QTemporaryDir dir;
    const QString stl = dir.filePath("box.stl");
    corewindow::WriteBoxStl(stl, 10, 20, 30);
    // Must be set before the program starts, so that its settings are looked up in the temporary
    // directory and not in the user's own.
    qputenv("XDG_CONFIG_HOME", dir.filePath("config").toLocal8Bit());
    // A fresh settings store without the guide page and without the online
    // mode (which asks for the printer-connection program with a modal file
    // dialog): either would take the clicks.
    QDir().mkpath(dir.filePath("config/Quillmar"));
    {
        // The enclosing block destroys the QFile, which flushes and closes it before the program
        // reads the settings.
        QFile conf(dir.filePath("config/Quillmar/Orv Vavira3.conf"));
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
        conf.write("[ORV3.config]\nnGuidePage=0\nbOnlineMode=0\n");
    }
    qInstallMessageHandler(MessageHandler);

    corewindow::StdinPipe input;
    ASSERT_TRUE(input.ok());


    // What the steps saw, checked after the program has ended.
    int entityID = -1;
    QString name, info;
    double sizeZ = 0;
    // -1 marks a step that was never reached, so a run that stops early fails the matching check
    // below.
    int selectedAfterClick = -1, hiddenAfterClick = -1, shownAgain = -1, selectedType = -1;
    QStringList lines;
    bool shot = false, timedOut = false;

    const int code = corewindow::RunOnModel(stl, [&](QQmlApplicationEngine& engine) {
        QObject* root = engine.rootObjects().value(0);
        auto* window = qobject_cast<QQuickWindow*>(root);
        ASSERT_TRUE(window);
        QObject* rec = corewindow::AttachRecorder(engine, root);
        ASSERT_TRUE(rec);

        auto eval = [&engine, root](const QString& js) { return corewindow::Eval(engine, root, js); };
        auto click = [window](QQuickItem* item) {
            // The click goes to the item's centre in window coordinates: an unscaled 40 by 20 item
            // at (100, 50) is clicked at (120, 60).
            const QPoint p = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
            QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, p);
        };
        auto finish = [&, window, rec] {
            lines = rec->property("lines").toStringList();
            // Saving an image does not create missing directories.
            QDir().mkpath(ORV_SHOTS_DIR);
            shot = window->grabWindow().save(QString(ORV_SHOTS_DIR) + "/modellist_core_row.png");
            ASSERT_TRUE(input.SayExit());
        };

        // One step per tick: wait for the row, hide the model with its
        // button, show it again, then select it by its name.
        auto* poll = new QTimer(root);
        // Not a QObject, so it has no parent to free it; both ending branches stop the poll before
        // deleting it.
        auto* clock = new QElapsedTimer;
        clock->start();
        auto step = std::make_shared<int>(0);
        auto clickNamed = [window, click](const QString& objectName) {
            QQuickItem* item = FindVisibleItem(window->contentItem(), objectName);
            if (item)
                click(item);
            return item != nullptr;
        };
        // The results are taken by reference because they live in the test body, which outlasts
        // the run. The callback's own locals are copied, since that callback has returned by the
        // time the timer fires.
        QObject::connect(poll, &QTimer::timeout, [=, &entityID, &name, &info, &sizeZ, &selectedAfterClick,
                                                  &hiddenAfterClick, &shownAgain, &selectedType, &timedOut]() mutable {
            if (clock->elapsed() > 90000) {
                timedOut = true;
                poll->stop();
                delete clock;
                finish();
                return;
            }
            switch (*step) {
            case 0:
                if (eval("modelList.count").toInt() < 1)
                    return;
                entityID = eval("modelList.get(0).entityID").toInt();
                name = eval("modelList.get(0).name").toString();
                sizeZ = eval("modelList.get(0).sizeZ").toDouble();
                info = eval("modelList.get(0).basicInfo.get(0).info").toString();
                // Clicks once the row has been drawn.
                if (FindVisibleItem(window->contentItem(), QString("name_%1").arg(entityID)))
                    ++*step;
                return;
            case 1:
                if (clickNamed(QString("hide_%1").arg(entityID)))
                    ++*step;
                return;
            case 2:
                // Waits for the first click to show up in the list before pressing the same button
                // again, which has to bring the value back from 1 to 0.
                if (eval("modelList.get(0).nHiden").toInt() != 1)
                    return;
                hiddenAfterClick = 1;
                if (clickNamed(QString("hide_%1").arg(entityID)))
                    ++*step;
                return;
            case 3:
                if (eval("modelList.get(0).nHiden").toInt() != 0)
                    return;
                shownAgain = 1;
                if (clickNamed(QString("name_%1").arg(entityID)))
                    ++*step;
                return;
            case 4:
                // Needs both the row's state and the recorded command; for entity 7 that line is
                // "processCmd:sel reset 7".
                if (eval("modelList.get(0).nSelected").toInt() != 1
                    || !rec->property("lines").toStringList().contains(QString("processCmd:sel reset %1").arg(entityID)))
                    return;
                selectedAfterClick = 1;
                selectedType = eval("modelTree.selectedType").toInt();
                poll->stop();
                delete clock;
                finish();
                return;
            }
        });
        poll->start(200);
    });
    input.Close();
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(timedOut);
    EXPECT_GT(entityID, 0);
    EXPECT_EQ(name, "box.stl");
    EXPECT_NEAR(sizeZ, 30.0, 1e-3);
    // Six faces of two triangles give 12. STL repeats corners per triangle, 36 in all, so 8 shows
    // that equal corners were merged.
    EXPECT_EQ(info, "\u25cf Triangle: 12  Vertex: 8");
    EXPECT_EQ(selectedAfterClick, 1);
    EXPECT_EQ(selectedType, 2);
    EXPECT_EQ(hiddenAfterClick, 1);
    EXPECT_EQ(shownAgain, 1);
    EXPECT_TRUE(lines.contains(QString("processCmd:sel reset %1").arg(entityID))) << Str(lines);
    EXPECT_TRUE(lines.contains(QString("processCmd:setflag 2 %1 t").arg(entityID))) << Str(lines);
    EXPECT_TRUE(shot);
    const QStringList w = TakeWarnings();
    EXPECT_TRUE(w.isEmpty()) << Str(w);
}
