#include "shell/TGuiApplication.h"

#include <QFileOpenEvent>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickStyle>
#include <QTimer>
#include <QtQml>

#include <clocale>
#include <cstdio>
#include <cstdlib>

#include "commands/CGLPainter.h"
#include "models/CModelTree.h"
#include "shell/CredentialBridge.h"
#include "shell/MyMenu.h"
#include "shell/StartupCheck.h"
#include "shell/SystemTrayIcon.h"
#include "models/CSupModifier.h"
#include "commands/CUIBinder.h"
#include "commands/CmdProcessor.h"
#include "util/BoxText.h"
#include "util/TLanguage.h"
#include "models/TreeModel.h"
#include "web/WebController.h"
#include "util/dllog.h"
#include "settings/paramcontrol.h"

namespace {

const char* const kOpenerName = "orv_startup_opener";
constexpr int kStartupDelayMs = 2000;

}  // namespace

TGuiApplication::TGuiApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    readAllArgs(argc, argv);
}

QStringList TGuiApplication::StartupFileList(int argc, char** argv)
{
    if (argc > 2 && argv && argv[1] && argv[2] && QString::fromUtf8(argv[1]) == QLatin1String("-m"))
        return QString::fromUtf8(argv[2]).split(QLatin1Char(';'), Qt::KeepEmptyParts);
    return QStringList();
}

void TGuiApplication::readAllArgs(int argc, char** argv)
{
    const QStringList files = StartupFileList(argc, argv);
    QTimer::singleShot(kStartupDelayMs, this, [this, files]() { StartupOpener::Of(this)->Open(files); });
}

bool TGuiApplication::event(QEvent* e)
{
    if (e->type() == QEvent::FileOpen)
        StartupOpener::Of(this)->Open(QStringList{static_cast<QFileOpenEvent*>(e)->file()});
    return QApplication::event(e);
}

StartupOpener::StartupOpener(QObject* parent) : QObject(parent)
{
    setObjectName(QLatin1String(kOpenerName));
}

StartupOpener* StartupOpener::Of(QCoreApplication* app)
{
    auto* opener = app->findChild<StartupOpener*>(QLatin1String(kOpenerName), Qt::FindDirectChildrenOnly);
    return opener ? opener : new StartupOpener(app);
}

void StartupOpener::Open(const QStringList& paths)
{
    if (paths.isEmpty())
        return;
    m_Pending += paths;
    CUIBinder* hub = CUIBinder::Instance();
    // Connected before the flag is read: a start on the render thread in
    // between still reaches DocStarted.
    if (!m_bConnected) {
        connect(hub, &CUIBinder::signal_docStarted, this, &StartupOpener::DocStarted, Qt::QueuedConnection);
        m_bConnected = true;
    }
    // Paths wait behind earlier ones that still wait for the notice.
    if (hub->m_bDocStarted && m_Pending.size() == paths.size())
        RunPending();
}

void StartupOpener::DocStarted()
{
    RunPending();
}

void StartupOpener::RunPending()
{
    // A handler may come back here (a nested event loop): take the list
    // first.
    const QStringList paths = m_Pending;
    m_Pending.clear();
    CmdProcessor* processor = CUIBinder::Instance()->CurProcessor();
    for (const QString& path : paths)
        processor->ProcessCmd(QStringLiteral("open entity ") + path);
}

int RunOrvApplication(int& argc, char** argv, const QUrl& qml,
                      const std::function<void(QQmlApplicationEngine&)>& loaded)
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    TGuiApplication app(argc, argv);
    // Numbers are read and written in the C locale whatever the user's.
    std::setlocale(LC_NUMERIC, "C");
    app.setWindowIcon(QIcon(QStringLiteral(":/ico/brio.icns")));

    setIsShowLog(1);
    setIsWriteLog(1);
    setLogWriteLevel(LOG_ERROR);
    setIsOpenAssert(1);
    setOpenAssertLevel(LOG_SYSERROR);

    QCoreApplication::setOrganizationName(QStringLiteral("Quillmar"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("example.com"));
    QCoreApplication::setApplicationName(QStringLiteral("Orv Vavira3"));
    QCoreApplication::setApplicationVersion(QStringLiteral("3.3.4"));

    // Damaged files of the user's start with defaults; the window lists
    // them once it is up.
    QStringList startProblems;
    const QString settingsProblem = startupcheck::CheckSettingsFile();
    if (!settingsProblem.isEmpty())
        startProblems << settingsProblem;

    LangTrans lang;
    if (!lang.LoadProblem().isEmpty())
        startProblems << lang.LoadProblem();

    // QML types, in this order. Each owner adds its type to its place in
    // the list when the class exists:
    qmlRegisterType<CGLPainter>("GLRenderQML", 1, 0, "GLPainter");
    qmlRegisterType<TreeModel>("TreeModel", 1, 0, "TreeModel");
    qmlRegisterType<ParamControl>("ParamControl", 1, 0, "ParamControl");
    qmlRegisterType<WebController>("WebController", 1, 0, "WebController");
    // The support editor is one object, the context property below.
    qmlRegisterUncreatableType<CSupModifier>("SupModifier", 1, 0, "SupModifier",
                                             QStringLiteral("use the context property supModifier"));
    qmlRegisterType<CModelTree>("CModelTree", 1, 0, "CModelTree");
    qmlRegisterType<MyMenu>("Quillmar.utility", 1, 0, "MyMenu");
    qmlRegisterType<MyAction>("Quillmar.utility", 1, 0, "MyAction");
    qmlRegisterType<MySeparator>("Quillmar.utility", 1, 0, "MySeparator");
    qmlRegisterType<SystemTrayIcon>("Quillmar.utility", 1, 0, "SystemTrayIcon");
    // The bound of the texts the window lays out, for the message box.
    boxtext::ForQml::Register();

    int code = -1;
    {
        CredentialBridge credentials;
        QQmlApplicationEngine engine;
        QQmlContext* context = engine.rootContext();
        // The first call of the parameter model builds the folder map and
        // loads the material databases and print configurations.
        context->setContextProperty(QStringLiteral("paramControl"), ParamControl::Instance());
        context->setContextProperty(QStringLiteral("supModifier"), CSupModifier::Instance());
        context->setContextProperty(QStringLiteral("modelTree"), CModelTree::Instance());
        // The remembered login's password: the platform's credential store.
        context->setContextProperty(QStringLiteral("credentialStore"), &credentials);
        startProblems << ParamControl::Instance()->StartProblems();
        engine.load(qml);
        if (!engine.rootObjects().isEmpty()) {
            const QString message = startupcheck::Message(startProblems);
            if (!message.isEmpty()) {
                std::fprintf(stderr, "%s\n", qPrintable(message));
                QMetaObject::invokeMethod(engine.rootObjects().first(), "receivePrompt", Qt::QueuedConnection,
                                          Q_ARG(QString, message), Q_ARG(int, 3));
            }
            if (loaded)
                loaded(engine);
            code = app.exec();
            // A build or support design still running ends before the
            // window, the translations and the documents go. One that does
            // not stop in time would use them after they went: the program
            // ends at once instead.
            if (!CUIBinder::Instance()->StopWorkers()) {
                std::fprintf(stderr, "A worker did not stop in time; the program ends without clean-up.\n");
                // Not fflush(nullptr): that waits for every stream's lock,
                // and the console reader holds standard input's while it
                // waits for a line.
                std::fflush(stderr);
                std::fflush(stdout);
                std::_Exit(code);
            }
        }
        // The engine goes first, then the translations (which write the
        // untranslated texts), then the application object.
    }
    // The window's teardown hands objects to deleteLater (the layers of
    // popups that were shown); the event loop has ended, so they are
    // deleted here, before the application object.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return code;
}
