// The whole program with a model given on the command line, driven through
// the support editor with real clicks: select the model, design its
// supports, sort the list by height twice, open and cancel the filter and
// leave the editor. What it saw goes as "key=value" lines to the file
// named by SUPCORE_OUT; QML warnings go there as "warning=..." lines.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QMutex>
#include <QQmlApplicationEngine>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickWindow>
#include <QMouseEvent>
#include <QTimer>
#include <QUrl>

#include <dlfcn.h>
#include <link.h>

#include <cstdio>
#include <functional>

#include "shell/TGuiApplication.h"

namespace {

QMutex g_outMutex;
QFile* g_out = nullptr;

void Put(const QString& key, const QString& value)
{
    QMutexLocker lock(&g_outMutex);
    if (!g_out)
        return;
    QString v = value;
    v.replace('\n', ' ');
    g_out->write((key + "=" + v + "\n").toUtf8());
    g_out->flush();
}

void Handler(QtMsgType type, const QMessageLogContext& ctx, const QString& msg)
{
    std::fprintf(stderr, "%s\n", msg.toLocal8Bit().constData());
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
    const bool qmlFile = ctx.file && (QByteArray(ctx.file).endsWith(".qml") || QByteArray(ctx.file).endsWith(".js"));
    bool counts = qmlFile;
    for (const char* k : {"qrc:", "TypeError", "ReferenceError", "Binding loop", "Unable to assign", "QML"})
        counts = counts || msg.contains(QLatin1String(k));
    if (counts)
        Put("warning", msg);
}

void Spin(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

bool WaitFor(const std::function<bool()>& cond, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!cond() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return cond();
}

QQuickItem* FindVisible(QQuickItem* root, const QString& name)
{
    if (root->objectName() == name && root->isVisible())
        return root;
    for (QQuickItem* c : root->childItems())
        if (QQuickItem* f = FindVisible(c, name))
            return f;
    return nullptr;
}

// A mouse event as the window gets it from the system.
void Mouse(QQuickWindow* w, QEvent::Type type, Qt::MouseButton button, QPoint pos)
{
    const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::NoButton;
    QMouseEvent ev(type, pos, w->mapToGlobal(pos), type == QEvent::MouseMove ? Qt::NoButton : button, held,
                   Qt::NoModifier);
    QCoreApplication::sendEvent(w, &ev);
    QCoreApplication::processEvents();
}

void Click(QQuickWindow* w, Qt::MouseButton button, QPoint pos)
{
    Mouse(w, QEvent::MouseMove, Qt::NoButton, pos);
    Mouse(w, QEvent::MouseButtonPress, button, pos);
    Mouse(w, QEvent::MouseButtonRelease, button, pos);
}

// The program's end unloads the graphics driver; every library loaded so
// far stays loaded so that leak reports keep their names.
void PinLoadedLibraries()
{
    dl_iterate_phdr(
        [](struct dl_phdr_info* info, size_t, void*) {
            if (info->dlpi_name && *info->dlpi_name)
                dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

}  // namespace

int main(int argc, char** argv)
{
    for (const char* lib : {"libGLX_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
        dlopen(lib, RTLD_LAZY | RTLD_NODELETE);
    QFile out(qEnvironmentVariable("SUPCORE_OUT"));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 2;
    g_out = &out;
    const QString shots = qEnvironmentVariable("SUPCORE_SHOTS");
    qInstallMessageHandler(Handler);

    const int code = RunOrvApplication(argc, argv, QUrl("qrc:///src/main.qml"), [&](QQmlApplicationEngine& engine) {
        QObject* root = engine.rootObjects().value(0);
        auto* window = qobject_cast<QQuickWindow*>(root);
        if (!window) {
            Put("error", "no window");
            return;
        }
        auto eval = [&engine, root](const QString& js) {
            QQmlExpression e(engine.contextForObject(root), root, js);
            const QVariant v = e.evaluate();
            if (e.hasError())
                Put("error", e.error().toString());
            return v;
        };
        auto item = [window](const QString& name) { return FindVisible(window->contentItem(), name); };
        auto click = [window](QQuickItem* it) {
            if (!it)
                return false;
            Click(window, Qt::LeftButton, it->mapToScene(QPointF(it->width() / 2, it->height() / 2)).toPoint());
            return true;
        };
        auto grab = [window, shots](const QString& name) {
            QDir().mkpath(shots);
            Put("shot", window->grabWindow().save(shots + "/" + name) ? name : "failed " + name);
        };
        auto heights = [eval] {
            return eval("(function(){ var h = []; for (var i = 0; i < supEditor.supListModel.count; ++i)"
                        " h.push(supEditor.supListModel.get(i).s_height); return h.join(','); })()")
                .toString();
        };

        // Records the command lines the window sends.
        QObject* rec = eval(
            "Qt.createQmlObject('import QtQuick 2.15; QtObject { property var lines: []; "
            "property QtObject c: Connections { target: mainWnd; "
            "function onProcessCmd(cmd) { lines.push(cmd) } "
            "function onProcessQueuedCmd(cmd) { lines.push(\"queued \" + cmd) } } }', mainWnd, 'rec')")
                           .value<QObject*>();
        auto sent = [rec] { return rec ? rec->property("lines").toStringList().join(" | ") : QString("no recorder"); };
        auto* poll = new QTimer(root);
        QObject::connect(poll, &QTimer::timeout, [=] {
            static int ticks = 0;
            if (eval("modelList.count").toInt() < 1 && ++ticks < 300)
                return;
            poll->stop();
            Spin(500);
            // The model view selects the first model; then Support.
            Put("btnModel", click(item("btnModel")) ? "clicked" : "missing");
            WaitFor([&] { return eval("modelTree.selectedType").toInt() == 2; }, 5000);
            Put("selectedType", eval("modelTree.selectedType").toString());
            Spin(300);
            Put("sentBeforeSupport", sent());
            Put("supportTool", click(item("toolSupport")) ? "clicked" : "missing");
            const bool listed = WaitFor(
                [&] {
                    return eval("msgDialog.visible || (supEditor.visible && supEditor.supListModel.count > 1)")
                        .toBool();
                },
                180000);
            if (eval("msgDialog.visible").toBool())
                Put("error", "message " + eval("msgDialog.text").toString());
            Put("listed", listed ? "1" : "0");
            Put("rows", eval("supEditor.supListModel.count").toString());
            Put("total", eval("supEditor.nTotalSup").toString());
            Put("bShowPrompt", eval("bShowPrompt").toString());
            Spin(500);
            grab("supeditor_core_list.png");
            Put("heightsIndexOrder", heights());

            // Height twice: ascending, then descending.
            for (const char* round : {"heightsFirstClick", "heightsSecondClick"}) {
                const QString before = heights();
                click(item("supHeader_Height"));
                WaitFor([&] { return heights() != before; }, 5000);
                Spin(300);
                Put(round, heights());
            }
            grab("supeditor_core_sorted.png");

            // The filter stands in for the panel and Cancel brings it back.
            click(item("supFunc_Filter"));
            const bool filterOpen = WaitFor([&] { return eval("supFilterDlg.opened").toBool(); }, 5000);
            Put("filterOpen", filterOpen ? "1" : "0");
            Put("editorDuringFilter", eval("supEditor.visible").toString());
            Put("filterTitle", eval("supFilterDlg.title").toString());
            Spin(300);
            grab("supfilter_core.png");
            click(item("footer_Cancel"));
            WaitFor([&] { return eval("supEditor.visible").toBool(); }, 5000);
            Put("editorAfterFilter", eval("supEditor.visible").toString());
            Put("rowsAfterFilter", eval("supEditor.supListModel.count").toString());

            click(item("supExit"));
            WaitFor([&] { return !eval("supEditor.visible").toBool(); }, 5000);
            Put("editorAfterExit", eval("supEditor.visible").toString());
            Put("editModeAfterExit", eval("paramControl.editMode").toString());
            Put("sent", sent());
            PinLoadedLibraries();
            eval("processCmd('exit')");
        });
        poll->start(200);
    });
    Put("exitCode", QString::number(code));
    g_out = nullptr;
    return code;
}
