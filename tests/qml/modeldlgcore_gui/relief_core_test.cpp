// The relief dialog on the real core: a model is opened and selected,
// "imgture" opens the dialog on a generated picture, the core
// prepares the picture and builds the preview relief, and Ok keeps it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <unistd.h>

#include "CoreWindow.h"
#include "QmlHarness.h"
#include "shell/TGuiApplication.h"

using namespace qmlharness;

namespace {

using corewindow::Centre;
using corewindow::FindItem;

}  // namespace

TEST(ReliefOnTheCore, PictureIsPreparedShownAndKept)
{
    QTemporaryDir dir;
    const QString stl = dir.filePath("box.stl");
    corewindow::WriteBoxStl(stl, 80, 80, 60);
    // A dark bar on white: prepared with the threshold 127 and "Flat" it
    // becomes pure black on pure white.
    const QString png = dir.filePath("bar.png");
    QImage picture(80, 40, QImage::Format_RGB32);
    picture.fill(Qt::white);
    for (int y = 10; y < 30; ++y)
        for (int x = 10; x < 70; ++x)
            picture.setPixel(x, y, qRgb(60, 60, 60));
    ASSERT_TRUE(picture.save(png));
    const QString pngUrl = QUrl::fromLocalFile(png).toString();

    qputenv("XDG_CONFIG_HOME", dir.filePath("config").toLocal8Bit());
    // The prepared pictures go below the home folder.
    qputenv("HOME", dir.path().toLocal8Bit());
    ASSERT_TRUE(corewindow::WriteQuietProfile(dir.filePath("config")));
    qInstallMessageHandler(MessageHandler);

    corewindow::StdinPipe input;
    ASSERT_TRUE(input.ok());


    bool opened = false, prepared = false, shown = false, closed = false, shot = false;
    QString preparedFile;
    QImage preparedImage;
    int entityID = -1, selected = -1, modelsAfter = -1, subModelsAfter = -1, subTypeAfter = -1;
    QStringList lines;
    const int code = corewindow::RunOnModel(stl, [&](QQmlApplicationEngine& engine) {
        QObject* root = engine.rootObjects().value(0);
        auto* window = qobject_cast<QQuickWindow*>(root);
        ASSERT_TRUE(window);
        QObject* rec = corewindow::AttachRecorder(engine, root);
        ASSERT_TRUE(rec);
        auto eval = [&engine, root](const QString& js) { return corewindow::Eval(engine, root, js); };

        auto* poll = new QTimer(root);
        QObject::connect(poll, &QTimer::timeout, [&, window, rec, poll, eval, root] {
            static int ticks = 0;
            if (eval("modelList.count").toInt() < 1 && ++ticks < 300)
                return;
            poll->stop();
            Spin(500);
            // Selected by a click on its name in the model list.
            entityID = eval("modelList.get(0).entityID").toInt();
            if (QQuickItem* name = FindItem(window, QString("name_%1").arg(entityID)))
                QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, Centre(name));
            WaitFor([&] { return eval("modelTree.selectedType").toInt() == 2; }, 5000);
            selected = eval("modelTree.selectedType").toInt();
            Spin(300);

            // The file chooser is passed by: the picture is set directly.
            QObject* dlg = root->findChild<QObject*>("imageTextureDlg");
            ASSERT_TRUE(dlg);
            dlg->setProperty("imgSource", pngUrl);
            // A right click in the view would pick again: the menu entry's
            // command is sent as the entry sends it.
            QMetaObject::invokeMethod(root, "processCmd", Q_ARG(QString, QStringLiteral("imgture")));
            opened = WaitFor([&] { return dlg->property("opened").toBool(); }, 5000);
            prepared = WaitFor([&] { return dlg->property("imgPreview").toString().contains("/Image/img_"); }, 10000);
            preparedFile = QUrl(dlg->property("imgPreview").toString()).toLocalFile();
            preparedImage = QImage(preparedFile);
            shown = WaitFor([&] {
                QQuickItem* pic = FindItem(window, "imgPicture");
                return pic && pic->property("status").toInt() == 1;
            }, 5000);
            // The preview relief is built on the model.
            WaitFor([&] { return rec->property("lines").toStringList().filter("_imgproc ").size() > 0; }, 5000);
            Spin(1500);
            QDir().mkpath(ORV_SHOTS_DIR);
            shot = window->grabWindow().save(QString(ORV_SHOTS_DIR) + "/modeldlg_core_relief.png");

            QQuickItem* footer = dlg->property("footer").value<QQuickItem*>();
            QQuickItem* ok = footer ? corewindow::FindVisibleItem(footer, "footer_Ok") : nullptr;
            if (ok)
                QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, Centre(ok));
            closed = WaitFor([&] { return !dlg->property("visible").toBool(); }, 5000);
            Spin(1500);
            modelsAfter = eval("modelList.count").toInt();
            subModelsAfter = eval("modelTree.getModelList()[0].subModels.length").toInt();
            subTypeAfter = eval("modelTree.getModelList()[0].subModels[0].subType").toInt();
            shot = shot && window->grabWindow().save(QString(ORV_SHOTS_DIR) + "/modeldlg_core_relief_kept.png");
            lines = rec->property("lines").toStringList();
            ASSERT_TRUE(input.SayExit());
        });
        poll->start(200);
    });
    input.Close();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(selected, 2);
    EXPECT_TRUE(opened) << Str(lines);
    ASSERT_TRUE(prepared) << Str(lines);
    // Prepared: the dark bar black, the white border white.
    ASSERT_FALSE(preparedImage.isNull()) << preparedFile.toStdString();
    EXPECT_EQ(preparedImage.size(), QSize(80, 40));
    EXPECT_EQ(qGray(preparedImage.pixel(40, 20)), 0);
    EXPECT_EQ(qGray(preparedImage.pixel(2, 2)), 255);
    EXPECT_TRUE(shown);
    const QStringList sent = lines.filter(QRegExp("^processCmd:_img"));
    ASSERT_GE(sent.size(), 3) << Str(lines);
    EXPECT_TRUE(sent[0].startsWith("processCmd:_imgprev ") && sent[0].contains(R"("updateMesh":true)")) << Str(sent);
    EXPECT_TRUE(sent[0].contains(QString(R"("parentID":%1,)").arg(entityID))) << Str(sent);
    EXPECT_TRUE(sent[1].startsWith("processCmd:_imgproc ") && sent[1].contains(R"("preview":true)")) << Str(sent);
    EXPECT_TRUE(sent.last().startsWith("processCmd:_imgproc ") && sent.last().contains(R"("preview":false)"))
        << Str(sent);
    EXPECT_TRUE(closed);
    // The relief is kept as a sub-model of the box.
    EXPECT_EQ(modelsAfter, 1);
    EXPECT_EQ(subModelsAfter, 1) << Str(lines);
    // Of the relief type chosen in the dialog ("Separate").
    EXPECT_EQ(subTypeAfter, 9) << Str(lines);
    EXPECT_TRUE(shot);
    const QStringList w = TakeWarnings();
    EXPECT_TRUE(w.isEmpty()) << Str(w);
}
