// Child program of the reply-size tests: logs in twice at the web service
// whose address it is given and reports on standard output how the second
// request ended and how far the process's resident memory grew meanwhile:
//   "SIGNAL <data>"  the controller's answer to the second login
//   "ERROR <code>"   the network error its reply finished with (0 for none)
//   "GREW <kB>"      the peak resident memory during the second request
//                    minus the resident memory before it (/proc/self/status)
// The first login warms the network code up, so that what it sets up once
// is not counted. During the second the main thread is busy most of the
// time, as a window drawing a large scene is: whatever bounds the reply must
// hold while nothing on this thread runs. Exits 2 when the service never
// answers.
#include <QCoreApplication>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "web/WebController.h"
#include "web/WebSettings.h"

// Under AddressSanitizer freed blocks are held back for a while to catch
// late uses of them; what they keep resident is the checker's memory, not
// the program's, so only a little is held back here.
extern "C" const char* __asan_default_options()
{
    return "quarantine_size_mb=1:thread_local_quarantine_size_kb=64";
}

namespace {

class Service : public WebSettings {
public:
    explicit Service(const QString& host) : m_Host(host) {}
    QString serviceHost() const override { return m_Host; }
    QString productSite() const override { return QStringLiteral("https://www.quillmar.example/"); }
    QString tutorialUrl() const override { return QStringLiteral("https://www.quillmar.example/gcode.pdf"); }
    QString registerSignKey() const override { return QStringLiteral("K7pQ2xZ9"); }

private:
    QString m_Host;
};

// A field of /proc/self/status in kB, -1 when missing.
long long StatusKb(const char* field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Starts the peak resident memory afresh at the current resident memory.
bool ResetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1 && f.flush();
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 3;
    WebController ctl;
    ctl.setSettings(std::make_shared<Service>(QString::fromLocal8Bit(argv[1])));
    ctl.setTransferTimeoutMs(3000);
    auto* manager = ctl.findChild<QNetworkAccessManager*>();
    int finished = 0, error = -1;
    QString data;
    QObject::connect(manager, &QNetworkAccessManager::finished, &ctl, [&](QNetworkReply* r) {
        ++finished;
        error = int(r->error());
    });
    QObject::connect(&ctl, &WebController::signal_callback_result, &ctl,
                     [&](WebController::RequestType, QString d) { data = d; });
    auto waitFor = [&](int n) {
        QTimer limit;
        limit.setSingleShot(true);
        limit.start(60000);
        while (finished < n && limit.isActive())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        QCoreApplication::processEvents();
        return finished >= n;
    };
    // The warm-up: a good login and the profile list that follows it.
    ctl.userLogin(QStringLiteral("bob"), QStringLiteral("pw"));
    if (!waitFor(2))
        return 2;
    const bool reset = ResetPeak();
    const long long before = StatusKb(reset ? "VmRSS" : "VmHWM");
    // Four seconds at first, from the moment the reply is on its way, then
    // one second out of every 1.1.
    QTimer busy;
    QObject::connect(&busy, &QTimer::timeout, [] { QThread::msleep(1000); });
    QTimer::singleShot(100, &busy, [&busy] {
        busy.start(1100);
        QThread::msleep(4000);
    });
    ctl.userLogin(QStringLiteral("bob"), QStringLiteral("pw"));
    if (!waitFor(3))
        return 2;
    busy.stop();
    const long long peak = StatusKb("VmHWM");
    std::printf("SIGNAL %s\nERROR %d\nGREW %lld\n", data.toUtf8().constData(), error,
                before < 0 || peak < 0 ? -1 : std::max(0LL, peak - before));
    std::fflush(stdout);
    return 0;
}
