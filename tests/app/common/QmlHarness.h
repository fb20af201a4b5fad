// Test harness for the program's QML user interface: loads the real main
// window from the program's resources under recording fakes of the
// context objects, records every command the window sends, fails a test on
// any QML warning and writes window grabs under the build's test-shots/.
//
// Use: call QmlHarness::Environment() once (it is a GoogleTest global
// environment), then per test make a QmlHarness, seed settings with
// SetSetting before Load(), and drive the window with QTest's real mouse
// and key events.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QMutex>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>

#include "QmlFakes.h"

namespace qmlharness {

// ---- warnings ----
inline QMutex& WarnMutex()
{
    static QMutex m;
    return m;
}
inline QStringList& WarnList()
{
    static QStringList l;
    return l;
}

inline void MessageHandler(QtMsgType type, const QMessageLogContext& ctx, const QString& msg)
{
    std::fprintf(stderr, "%s\n", msg.toLocal8Bit().constData());
    const bool qmlFile = ctx.file && (QByteArray(ctx.file).endsWith(".qml") || QByteArray(ctx.file).endsWith(".js"));
    static const char* const kinds[] = {"qrc:", "file:", "TypeError", "ReferenceError", "Binding loop",
                                        "Unable to assign", "QML", "qml:", "QObject::connect"};
    bool counts = qmlFile && type != QtDebugMsg && type != QtInfoMsg;
    if (type != QtDebugMsg && type != QtInfoMsg)
        for (const char* k : kinds)
            counts = counts || msg.contains(QLatin1String(k));
    if (counts) {
        QMutexLocker lock(&WarnMutex());
        WarnList().append(msg);
    }
}

inline QStringList TakeWarnings()
{
    QMutexLocker lock(&WarnMutex());
    QStringList l = WarnList();
    WarnList().clear();
    return l;
}

// A list as one readable line, for comparisons in test failures.
inline std::string Str(const QStringList& l)
{
    return l.join(" | ").toStdString();
}

// Types text into the window's focused item, one real key event per
// character (QTest offers keyClicks only for widgets).
inline void TypeText(QWindow* w, const QString& text)
{
    for (QChar c : text) {
        // Printable ASCII key codes are the upper-case characters.
        const Qt::Key key = c.unicode() < 128 ? Qt::Key(c.toUpper().unicode()) : Qt::Key_unknown;
        QTest::sendKeyEvent(QTest::Click, w, key, QString(c), Qt::NoModifier);
    }
}

template <typename Cond>
bool WaitFor(Cond cond, int ms = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!cond() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return cond();
}

// Waits until the window has drawn frames more frames from now: items are
// laid out and moved into place before a frame is drawn.
inline bool WaitFrames(QQuickWindow* w, int frames = 2)
{
    auto drawn = std::make_shared<std::atomic<int>>(0);
    const QMetaObject::Connection c =
        QObject::connect(w, &QQuickWindow::frameSwapped, w, [drawn] { ++*drawn; }, Qt::DirectConnection);
    const bool ok = WaitFor([&] {
        w->update();
        return *drawn >= frames;
    });
    QObject::disconnect(c);
    return ok;
}

inline void Spin(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// An item's rectangle in the window's coordinates; empty for none.
inline QRectF RectInWindow(QQuickItem* item)
{
    return item ? item->mapRectToScene(QRectF(0, 0, item->width(), item->height())) : QRectF();
}

// The shown items below root (itself included) of that object name, in the
// order of the scene.
inline QList<QQuickItem*> ShownItems(QQuickItem* root, const QString& name)
{
    QList<QQuickItem*> found;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* it) {
        if (!it->isVisible()) return;
        if (it->objectName() == name) found << it;
        for (QQuickItem* c : it->childItems()) walk(c);
    };
    walk(root);
    return found;
}

// The folder of the settings store of this test process (XDG_CONFIG_HOME).
inline QString& ConfigHome()
{
    static QString s;
    return s;
}


// Registers the module types the window imports, with stand-ins for the
// 3D view item (a plain item: no renderer, no hub) and the web client.
inline void RegisterFakeTypes()
{
    static QTemporaryDir dir;
    const QString web = dir.path() + "/FakeWebController.qml";
    QFile f(web);
    if (f.open(QIODevice::WriteOnly))
        f.write(kFakeWebController);
    f.close();
    qmlRegisterType(QUrl::fromLocalFile(web), "WebController", 1, 0, "WebController");
    qmlRegisterType<QQuickItem>("GLRenderQML", 1, 0, "GLPainter");
}

class Environment : public ::testing::Environment {
public:
    // Extra registrations a test program wants (for example the real view
    // item instead of the plain one).
    explicit Environment(std::function<void()> registerTypes = {}) : m_register(std::move(registerTypes)) {}

    void SetUp() override
    {
        std::freopen("/dev/null", "r", stdin);
        static QTemporaryDir home;
        ConfigHome() = home.path();
        qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
        qputenv("QT_QUICK_CONTROLS_STYLE", "Material");
        qInstallMessageHandler(MessageHandler);
        static int argc = 1;
        static char arg0[] = "test_qml";
        static char* argv[] = {arg0, nullptr};
        m_app = new QApplication(argc, argv);
        QCoreApplication::setOrganizationName("Quillmar");
        QCoreApplication::setOrganizationDomain("quillmar.example");
        QCoreApplication::setApplicationName("Orv Vavira3");
        QCoreApplication::setApplicationVersion("3.3.4");
        if (m_register)
            m_register();
    }

private:
    std::function<void()> m_register;
    QApplication* m_app = nullptr;
};

// Records the root window's outgoing command and input signals, in order,
// as "signal:arguments" lines. Written in QML so that it needs no moc.
inline const char* const kRecorder = R"QML(
import QtQuick 2.15
Item {
    id: r
    property var target: null
    property var lines: []
    function clear() { lines = [] }
    function m(name, x, y, b, bs, mods) { r.lines.push(name + ":" + [x, y, b, bs, mods].join(",")) }
    Connections {
        target: r.target
        function onProcessCmd(cmd) { r.lines.push("processCmd:" + cmd) }
        function onProcessQueuedCmd(cmd) { r.lines.push("processQueuedCmd:" + cmd) }
        function onTransmitCmd(cmd) { r.lines.push("transmitCmd:" + cmd) }
        function onUiCmd(cmd) { r.lines.push("uiCmd:" + cmd) }
        function onKeyPressed(key, modifiers) { r.lines.push("keyPressed:" + key + "," + modifiers) }
        function onMousePressed(x, y, button, buttons, modifiers) { r.m("mousePressed", x, y, button, buttons, modifiers) }
        function onMouseMove(x, y, button, buttons, modifiers) { r.m("mouseMove", x, y, button, buttons, modifiers) }
        function onMouseRelease(x, y, button, buttons, modifiers) { r.m("mouseRelease", x, y, button, buttons, modifiers) }
        function onMouseWheel(x, y, modifiers) { r.lines.push("mouseWheel:" + [x, y, modifiers].join(",")) }
    }
}
)QML";

class Recorder {
public:
    QObject* obj = nullptr;
    QStringList lines() const { return obj ? obj->property("lines").toStringList() : QStringList(); }
    void clear()
    {
        if (obj)
            QMetaObject::invokeMethod(obj, "clear");
    }
    // Lines of one signal, arguments only.
    QStringList of(const QString& signal) const
    {
        QStringList r;
        for (const QString& l : lines())
            if (l.startsWith(signal + ":"))
                r.append(l.mid(signal.size() + 1));
        return r;
    }
};

// A recording stand-in of a context object, written in QML: every function
// appends "name(args)" to `calls`, answers come from `answers` (a JSON
// object keyed by function name).

class QmlHarness {
public:
    QmlHarness()
    {
        TakeWarnings();
        m_engine.reset(new QQmlEngine);
        QObject::connect(m_engine.get(), &QQmlEngine::warnings, [](const QList<QQmlError>& errors) {
            QMutexLocker lock(&WarnMutex());
            for (const QQmlError& e : errors)
                WarnList().append("engine: " + e.toString());
        });
    }
    // Each test starts on an empty settings store (seeded by SetSetting
    // before the harness is made) and leaves it empty.
    ~QmlHarness()
    {
        // Where Qt draws on a thread of its own, the window's signals from
        // that thread reach the QML through calls queued here; one still
        // queued when the window goes is never freed. The window stops
        // drawing and they are delivered before it goes.
        if (window) window->hide();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        delete m_root;
        m_engine.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QSettings s;
        s.clear();
        s.sync();
    }

    // A value in the settings store's "ORV3.config" group (before Load).
    static void SetSetting(const QString& key, const QVariant& value)
    {
        QSettings s;
        s.setValue("ORV3.config/" + key, value);
        s.sync();
    }
    static QVariant Setting(const QString& key)
    {
        QSettings s;
        return s.value("ORV3.config/" + key);
    }

    // The language the window shows: the shipped translation table of that
    // code (Data/Lang/local_<code>.json, "en" the program's own texts).
    void SetLanguage(const QString& code) { m_lang = code; }

    // Answers of the fake parameter model, as JSON text.
    void SetParamAnswers(const QString& json) { m_paramAnswers = json; }
    void SetModelTreeAnswers(const QString& json) { m_treeAnswers = json; }

    // Loads the real main window; the guide page is off unless a test set it.
    QQuickWindow* Load(bool withFakes = true)
    {
        if (!QSettings().contains("ORV3.config/nGuidePage"))
            SetSetting("nGuidePage", 0);
        if (withFakes) {
            paramControl = MakeFake(kFakeParamControl, m_paramAnswers);
            if (paramControl && !m_lang.isEmpty())
                paramControl->setProperty("table", LanguageTable(m_lang));
            modelTree = MakeFake(kFakeModelTree, m_treeAnswers);
            supModifier = MakeFake(kFakeSupModifier, "{}");
            m_engine->rootContext()->setContextProperty("paramControl", paramControl);
            m_engine->rootContext()->setContextProperty("modelTree", modelTree);
            m_engine->rootContext()->setContextProperty("supModifier", supModifier);
        }
        QQmlComponent component(m_engine.get(), QUrl("qrc:///src/main.qml"));
        m_root = component.create();
        if (!m_root) {
            ADD_FAILURE() << component.errorString().toStdString();
            return nullptr;
        }
        window = qobject_cast<QQuickWindow*>(m_root);
        EXPECT_TRUE(window);
        Connect();
        if (window) {
            window->requestActivate();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        }
        Spin(100);
        return window;
    }

    QObject* root() const { return m_root; }
    QQmlEngine* engine() const { return m_engine.get(); }

    template <typename T = QObject>
    T* find(const QString& objectName) const
    {
        return m_root ? m_root->findChild<T*>(objectName) : nullptr;
    }

    // An item of the scene by object name, popups and menus included (their
    // items live in the window's overlay, not under the root object). A
    // shown item wins over a hidden one of the same name.
    QQuickItem* item(const QString& objectName) const
    {
        if (!window)
            return nullptr;
        QQuickItem* hidden = nullptr;
        std::function<QQuickItem*(QQuickItem*)> walk = [&](QQuickItem* it) -> QQuickItem* {
            if (it->objectName() == objectName) {
                if (it->isVisible())
                    return it;
                if (!hidden)
                    hidden = it;
            }
            for (QQuickItem* c : it->childItems())
                if (QQuickItem* f = walk(c))
                    return f;
            return nullptr;
        };
        if (QQuickItem* f = walk(window->contentItem()))
            return f;
        if (hidden)
            return hidden;
        return find<QQuickItem>(objectName);
    }
    // Waits until the named popup (dialog, menu) has finished opening.
    bool opened(const QString& popupName, int ms = 3000)
    {
        QObject* p = find(popupName);
        EXPECT_TRUE(p) << popupName.toStdString();
        return p && WaitFor([&] { return p->property("opened").toBool(); }, ms);
    }
    // Waits until the named item is shown.
    QQuickItem* shown(const QString& objectName, int ms = 3000)
    {
        QQuickItem* it = nullptr;
        WaitFor([&] {
            it = item(objectName);
            return it && it->isVisible() && it->width() > 0;
        }, ms);
        return it;
    }

    // Calls made on the fake parameter model, in order.
    QStringList paramCalls() const { return FakeCalls(paramControl); }
    QStringList treeCalls() const { return FakeCalls(modelTree); }
    QStringList supCalls() const { return FakeCalls(supModifier); }
    static QStringList FakeCalls(QObject* fake)
    {
        return fake ? fake->property("calls").toStringList() : QStringList();
    }
    void ClearCalls()
    {
        for (QObject* f : {paramControl, modelTree, supModifier})
            if (f)
                f->setProperty("calls", QStringList());
        rec.clear();
    }

    // Emits a root signal as the core would.
    template <typename... Args>
    void Emit(const char* signal, Args... args)
    {
        ASSERT_TRUE(QMetaObject::invokeMethod(
            m_root, signal, QGenericArgument(QMetaType::typeName(qMetaTypeId<Args>()), &args)...))
            << signal;
    }

    // Evaluates JavaScript in the root's context (for reading state only).
    QVariant Eval(const QString& js)
    {
        QQmlExpression expr(m_engine->contextForObject(m_root), m_root, js);
        QVariant v = expr.evaluate();
        if (expr.hasError())
            ADD_FAILURE() << expr.error().toString().toStdString();
        return v;
    }

    // Centre of an item in window coordinates.
    QPoint Centre(QQuickItem* item) const
    {
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    }
    void Click(QQuickItem* item, Qt::MouseButton b = Qt::LeftButton)
    {
        ASSERT_TRUE(item);
        ASSERT_TRUE(item->isVisible());
        QTest::mouseClick(window, b, Qt::NoModifier, Centre(item));
        Spin(30);
    }

    void Shot(const QString& name)
    {
        ASSERT_TRUE(window);
        const QString dir = QString(ORV_SHOTS_DIR);
        QDir().mkpath(dir);
        const QImage img = window->grabWindow();
        EXPECT_FALSE(img.isNull());
        EXPECT_TRUE(img.save(dir + "/" + name)) << name.toStdString();
    }

    void ExpectNoWarnings()
    {
        const QStringList w = TakeWarnings();
        EXPECT_TRUE(w.isEmpty()) << w.join("\n").toStdString();
    }

    QQuickWindow* window = nullptr;
    QObject* paramControl = nullptr;
    QObject* modelTree = nullptr;
    QObject* supModifier = nullptr;
    Recorder rec;

private:
    QObject* MakeFake(const char* qml, const QString& answers)
    {
        QQmlComponent c(m_engine.get());
        c.setData(qml, QUrl("qrc:/test/Fake.qml"));
        QObject* o = c.create();
        if (!o) {
            ADD_FAILURE() << c.errorString().toStdString();
            return nullptr;
        }
        o->setParent(m_engine.get());
        const QJsonDocument doc = QJsonDocument::fromJson(answers.toUtf8());
        if (!answers.isEmpty() && !doc.isObject())
            ADD_FAILURE() << "answers are not a JSON object: " << answers.toStdString();
        o->setProperty("answers", doc.object().toVariantMap());
        return o;
    }

public:
    // A text as the shipped table of that language translates it (the text
    // itself where the table lacks it).
    static QString Translated(const QString& code, const QString& text)
    {
        const QString t = LanguageTable(code).value(text).toString();
        return t.isEmpty() ? text : t;
    }

private:
    static QVariantMap LanguageTable(const QString& code)
    {
        QFile f(QString(ORV_DATA_DIR) + "/Lang/local_" + code + ".json");
        if (!f.open(QIODevice::ReadOnly)) {
            ADD_FAILURE() << "no translation table " << f.fileName().toStdString();
            return {};
        }
        const QJsonDocument doc = QJsonDocument::fromJson(f.readAll());
        EXPECT_TRUE(doc.isObject()) << f.fileName().toStdString();
        return doc.object().toVariantMap();
    }

    void Connect()
    {
        QQmlComponent c(m_engine.get());
        c.setData(kRecorder, QUrl("qrc:/test/Recorder.qml"));
        rec.obj = c.create();
        if (!rec.obj) {
            ADD_FAILURE() << c.errorString().toStdString();
            return;
        }
        rec.obj->setParent(m_engine.get());
        rec.obj->setProperty("target", QVariant::fromValue(m_root));
    }

    std::unique_ptr<QQmlEngine> m_engine;
    QObject* m_root = nullptr;
    QString m_lang;
    QString m_paramAnswers = "{}";
    QString m_treeAnswers = "{}";
};

}  // namespace qmlharness
