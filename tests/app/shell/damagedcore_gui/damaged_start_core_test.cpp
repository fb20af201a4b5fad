// The whole program started on a profile whose settings file, language
// table, print configuration and material database are garbage, for the
// second time: it starts with defaults, names each file and the reason in
// one message, and keeps the user's bytes on disk (the settings file, the
// configuration and the material database moved aside under names of their
// own, where the program's saves cannot reach them, next to the copies kept
// at the first damage; the language table as it was). A material database
// that is only partly damaged keeps the materials that can be read, and
// one whose records carry IDs no slice accepts, or one ID twice, names them.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include "CoreWindow.h"
#include "QmlHarness.h"
#include "settings/paramcontrol.h"
#include "shell/TGuiApplication.h"
#include "util/TLanguage.h"

using namespace qmlharness;

namespace {

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

bool WriteAll(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

}  // namespace

TEST(DamagedStart, StartsWithDefaultsAndNamesEachFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString settings = dir.filePath("config/Quillmar/Orv Vavira3.conf");
    const QString data = dir.filePath("data/Quillmar/Orv Vavira3");
    const QString table = data + "/Lang/local_de.json";
    const QString config = data + "/default.conf";
    // Line 4 spoils the settings file; had it been read, the first-start
    // guide would stay closed and the program would stay offline.
    const QByteArray settingsBytes = "[ORV3.config]\nnGuidePage=0\nbOnlineMode=0\n\x01\x02 no setting\xff\n";
    static const char kTable[] = "{\"Ok\": \"Gut\", \x00\x17 oops";
    const QByteArray tableBytes(kTable, sizeof(kTable) - 1);
    const QByteArray configBytes = "{\"1\": {\"Desc\": \"mine\", ";
    const QString materials = data + "/user.fmd";
    const QByteArray materialBytes = "my own PLA, 210 degrees\n";
    ASSERT_TRUE(WriteAll(settings, settingsBytes));
    ASSERT_TRUE(WriteAll(data + "/lang.cfg", "de"));
    ASSERT_TRUE(WriteAll(table, tableBytes));
    ASSERT_TRUE(WriteAll(config, configBytes));
    ASSERT_TRUE(WriteAll(materials, materialBytes));
    // The copies an earlier damaged start kept.
    const QString earlier[] = {settings, config, materials};
    for (const QString& f : earlier) ASSERT_TRUE(WriteAll(f + ".damaged", "kept the first time"));
    // Two materials and a line that is none: the materials stay.
    const QString partly = data + "/user_d.fmd";
    const QByteArray petg = QByteArray("{\"b1\":912001,\"b2\":\"My PETG\",\"b3\":\"Me\",\"group\":[]}").toHex();
    const QByteArray tpu = QByteArray("{\"b1\":912002,\"b2\":\"My TPU\",\"b3\":\"Me\",\"group\":[]}").toHex();
    const QByteArray partlyBytes = petg + "\n" + QByteArray("{\"b2\":\"My ABS\"").toHex() + "\n" + tpu + "\n";
    ASSERT_TRUE(WriteAll(partly, partlyBytes));
    // A material whose ID no slice accepts and one under another's ID: both
    // are named, the first material stays.
    const QString ids = data + "/user_h.fmd";
    const QByteArray pc = QByteArray("{\"b1\":912003,\"b2\":\"My PC\",\"b3\":\"Me\",\"group\":[]}").toHex();
    const QByteArray idsBytes = pc + "\n" +
                                QByteArray("{\"b1\":0,\"b2\":\"Zero\",\"b3\":\"Me\",\"group\":[]}").toHex() + "\n" +
                                QByteArray("{\"b1\":912003,\"b2\":\"Twin\",\"b3\":\"Me\",\"group\":[]}").toHex() + "\n";
    ASSERT_TRUE(WriteAll(ids, idsBytes));
    // No shipped table replaces the user's copy.
    ASSERT_TRUE(QDir().mkpath(dir.filePath("shipped")));
    LangTrans::SetShippedLangDir(dir.filePath("shipped"));
    qputenv("HOME", dir.filePath("home").toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", dir.filePath("config").toLocal8Bit());
    qputenv("XDG_DATA_HOME", dir.filePath("data").toLocal8Bit());
    qputenv("XDG_CACHE_HOME", dir.filePath("cache").toLocal8Bit());
    qInstallMessageHandler(MessageHandler);

    corewindow::StdinPipe input;
    ASSERT_TRUE(input.ok());
    const QString stl = dir.filePath("box.stl");
    corewindow::WriteBoxStl(stl, 20, 20, 10, 100, 100);

    bool shown = false;
    QString text, configKey;
    QStringList doubleNozzle;  // the user's materials of the double-nozzle printers
    QStringList highFlow;      // and of the high-flow nozzles
    int guidePage = -1;
    QImage shot;
    const int code = corewindow::RunOnModel(stl, [&](QQmlApplicationEngine& engine) {
        QObject* root = engine.rootObjects().value(0);
        auto* window = qobject_cast<QQuickWindow*>(root);
        ASSERT_TRUE(window);
        auto* poll = new QTimer(root);
        auto* started = new QElapsedTimer;
        started->start();
        QObject::connect(poll, &QTimer::timeout, [&, root, window, poll, started] {
            shown = corewindow::Eval(engine, root, "msgDialog.opened").toBool();
            if (!shown && started->elapsed() < 60000)
                return;
            poll->stop();
            delete started;
            text = corewindow::Eval(engine, root, "msgDialog.text").toString();
            guidePage = corewindow::Eval(engine, root, "appConfig.nGuidePage").toInt();
            configKey = corewindow::Eval(engine, root, "paramControl.getCurGenConfigKey()").toString();
            for (const QVariant& m : ParamControl::Instance()->MaterialsOf(1).mats()) {
                const QVariantMap mat = m.toMap();
                if (mat.value("manufacturer").toString() == "Me") doubleNozzle << mat.value("name").toString();
            }
            for (const QVariant& m : ParamControl::Instance()->MaterialsOf(2).mats()) {
                const QVariantMap mat = m.toMap();
                if (mat.value("manufacturer").toString() == "Me") highFlow << mat.value("name").toString();
            }
            shot = window->grabWindow();
            ASSERT_TRUE(input.SayExit());
        });
        poll->start(50);
    });
    input.Close();
    EXPECT_EQ(code, 0);
    ASSERT_TRUE(shown) << "no message at start";
    QDir().mkpath(ORV_SHOTS_DIR);
    EXPECT_TRUE(shot.save(QString(ORV_SHOTS_DIR) + "/damaged_start.png"));

    // One message names every file with its reason.
    EXPECT_TRUE(text.contains("The settings file " + settings + " is damaged (line 4 is neither a section, a "
                              "setting nor a comment); the program starts with default settings."))
        << text.toStdString();
    EXPECT_TRUE(text.contains("The damaged file is kept as " + settings + ".damaged.1.")) << text.toStdString();
    EXPECT_TRUE(text.contains("The language file " + table + " cannot be read (")) << text.toStdString();
    EXPECT_TRUE(text.contains("the texts are shown in English.")) << text.toStdString();
    EXPECT_TRUE(text.contains("The print configuration " + config + " cannot be used: It is not a settings file: "))
        << text.toStdString();
    EXPECT_TRUE(text.contains("the damaged file is kept as " + config + ".damaged.1.")) << text.toStdString();
    EXPECT_TRUE(text.contains("The material database " + materials + " cannot be used: Line 1 is not hex-coded "
                              "text; this is not a material database. It is left out; the damaged file is kept as " +
                              materials + ".damaged.1."))
        << text.toStdString();
    EXPECT_TRUE(text.split('\n').contains("The material database " + partly + " is partly damaged. Records "
                                          "dropped: 1 (line 2). Records loaded: 2; " + partly + " now holds only "
                                          "these. The damaged file is kept whole as " + partly + ".damaged."))
        << text.toStdString();
    EXPECT_EQ(doubleNozzle, (QStringList{"My PETG", "My TPU"}));
    EXPECT_TRUE(text.split('\n').contains(
        "The material database " + ids + " is partly damaged. Records dropped: 2 (the first at line 2). Records "
        "loaded: 1; " + ids + " now holds only these. The damaged file is kept whole as " + ids + ".damaged. Left "
        "out for their ID: line 2 \"Zero\" (its ID 0 is outside the range 1 to 2147483647); line 3 \"Twin\" (its "
        "ID 912003 is the ID of the material of line 1)."))
        << text.toStdString();
    EXPECT_EQ(highFlow, (QStringList{"My PC"}));
    EXPECT_EQ(ReadAll(ids + ".damaged"), idsBytes);
    EXPECT_EQ(ReadAll(ids), pc + "\n");

    // Defaults are in force: the guide's default, the default configuration.
    EXPECT_EQ(guidePage, 1);
    EXPECT_EQ(configKey, "default");

    // The user's bytes are all still on disk.
    EXPECT_EQ(ReadAll(settings + ".damaged.1"), settingsBytes);
    EXPECT_EQ(ReadAll(table), tableBytes);
    EXPECT_EQ(ReadAll(config + ".damaged.1"), configBytes);
    EXPECT_EQ(ReadAll(materials + ".damaged.1"), materialBytes);
    for (const QString& f : earlier) EXPECT_EQ(ReadAll(f + ".damaged"), "kept the first time") << f.toStdString();
    EXPECT_EQ(ReadAll(partly + ".damaged"), partlyBytes);
    EXPECT_EQ(ReadAll(partly), petg + "\n" + tpu + "\n");
    EXPECT_EQ(ReadAll(data + "/lang.cfg"), "de");
    const QStringList w = TakeWarnings();
    EXPECT_TRUE(w.isEmpty()) << Str(w);
}
