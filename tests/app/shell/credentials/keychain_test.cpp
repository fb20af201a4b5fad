// The platform credential store against a Secret Service of its own: a
// private D-Bus session bus started by the test, with a GNOME keyring that
// the test unlocks, or with no secret service at all. Skips when the daemons
// are not installed.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "shell/CredentialBridge.h"
#include "web/KeychainCredentialStore.h"

namespace {

const char* const kSecretName = "org.freedesktop.secrets";

// The client library keeps the first session bus it meets for the whole
// process and ends the process when that bus goes away, so each test runs
// its body in a child process of this executable: true in the child; in
// the test's own process the child has run and its outcome is checked.
const char* const kChildMark = "ORV_KEYCHAIN_CHILD";

bool InOwnProcess()
{
    if (std::getenv(kChildMark)) return true;
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv(kChildMark, "1", 1);
        ::execl("/proc/self/exe", "/proc/self/exe", filter.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    const bool waited = pid > 0 && ::waitpid(pid, &status, 0) == pid;
    EXPECT_TRUE(waited && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the test's process ended with " << (WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    return false;
}

// A session bus that activates nothing by itself, with an optional
// unlocked keyring on it. The process's session bus becomes that bus.
class PrivateSecretService {
public:
    ~PrivateSecretService()
    {
        // The client library ends the process with SIGTERM when its bus
        // closes; the test's own bus closes here.
        std::signal(SIGTERM, SIG_IGN);
        for (QProcess* p : {m_Keyring.get(), m_Bus.get()})
            if (p && p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
    }

    // "" on success, else why it could not be started. Once per process:
    // the client library keeps its first session bus and ends the process
    // when that bus goes away (each test runs in a process of its own).
    QString Start(bool withKeyring)
    {
        static bool started = false;
        if (started)
            return "one private bus per process: run this test on its own";
        started = true;
        if (QStandardPaths::findExecutable("dbus-daemon").isEmpty() ||
            QStandardPaths::findExecutable("dbus-send").isEmpty())
            return "dbus-daemon not installed";
        if (withKeyring && QStandardPaths::findExecutable("gnome-keyring-daemon").isEmpty())
            return "gnome-keyring-daemon not installed";
        const QString root = m_Dir.path();
        for (const char* d : {"run", "data", "config"})
            QDir(root).mkpath(d);
        QFile::setPermissions(root + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile conf(root + "/bus.conf");
        if (!conf.open(QIODevice::WriteOnly))
            return "no bus configuration";
        conf.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                   " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig><type>session</type><listen>unix:path=" +
                   root.toUtf8() +
                   "/bus</listen><auth>EXTERNAL</auth>"
                   "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                   "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
        conf.close();

        m_Bus = std::make_unique<QProcess>();
        m_Bus->start("dbus-daemon", {"--config-file=" + root + "/bus.conf", "--nofork", "--print-address=1"});
        if (!m_Bus->waitForStarted(5000))
            return "dbus-daemon did not start";
        QElapsedTimer t;
        t.start();
        QByteArray address;
        while (!address.contains('\n') && t.elapsed() < 10000 && m_Bus->waitForReadyRead(500))
            address += m_Bus->readAllStandardOutput();
        address = address.trimmed();
        if (address.isEmpty())
            return "dbus-daemon printed no address: " + QString::fromLocal8Bit(m_Bus->readAllStandardError());

        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        qputenv("HOME", root.toUtf8());
        qputenv("XDG_DATA_HOME", (root + "/data").toUtf8());
        qputenv("XDG_CONFIG_HOME", (root + "/config").toUtf8());
        qputenv("XDG_RUNTIME_DIR", (root + "/run").toUtf8());
        if (!withKeyring)
            return QString();

        m_Keyring = std::make_unique<QProcess>();
        m_Keyring->setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        m_Keyring->start("gnome-keyring-daemon", {"--foreground", "--unlock", "--components=secrets"});
        if (!m_Keyring->waitForStarted(5000))
            return "gnome-keyring-daemon did not start";
        // The keyring's own password, which unlocks (or creates) it.
        m_Keyring->write("keyring-test-pw");
        m_Keyring->waitForBytesWritten(5000);
        m_Keyring->closeWriteChannel();
        t.restart();
        while (!HasOwner(kSecretName) && t.elapsed() < 15000)
            QThread::msleep(100);
        if (!HasOwner(kSecretName))
            return "the keyring did not register its service: " +
                   QString::fromLocal8Bit(m_Keyring->readAllStandardError());
        return QString();
    }

    // Whether a name is owned on the (private) session bus.
    static bool HasOwner(const char* name)
    {
        QProcess p;
        p.start("dbus-send", {"--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                              "org.freedesktop.DBus.NameHasOwner", QString("string:") + name});
        return p.waitForFinished(5000) && p.readAllStandardOutput().contains("boolean true");
    }

    QString root() const { return m_Dir.path(); }

    // Whether any file below the test's home holds the text.
    bool AnyFileHolds(const QByteArray& text) const
    {
        QDirIterator it(root(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (f.open(QIODevice::ReadOnly) && f.readAll().contains(text))
                return true;
        }
        return false;
    }

private:
    // A name without blanks: the bus address holds the path unescaped.
    QTemporaryDir m_Dir{QDir::tempPath() + "/orv-keyring-XXXXXX"};
    std::unique_ptr<QProcess> m_Bus;
    std::unique_ptr<QProcess> m_Keyring;
};

QCoreApplication* App()
{
    static int argc = 1;
    static char arg0[] = "keychain_test";
    static char* argv[] = {arg0, nullptr};
    if (!QCoreApplication::instance()) {
        new QCoreApplication(argc, argv);
        QCoreApplication::setOrganizationName("Quillmar");
        QCoreApplication::setApplicationName("Orv Vavira3");
    }
    return QCoreApplication::instance();
}

}  // namespace

TEST(KeychainStore, StoresReplacesAndRemovesOnlyInTheKeyring)
{
    if (!InOwnProcess()) return;
    ASSERT_TRUE(KeychainCredentialStore::Compiled()) << "built without QtKeychain";
    PrivateSecretService service;
    const QString why = service.Start(true);
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    App();

    KeychainCredentialStore store;
    EXPECT_TRUE(store.isAvailable());
    EXPECT_EQ(store.read("bob"), "");
    EXPECT_TRUE(store.write("bob", "first"));
    EXPECT_TRUE(store.write("bob", "S3cr3t p+w%&="));
    EXPECT_TRUE(store.write("Zoë", "other"));
    EXPECT_EQ(store.read("bob"), "S3cr3t p+w%&=");
    EXPECT_EQ(store.read("Zoë"), "other");
    // Another service name is another set of entries.
    EXPECT_EQ(KeychainCredentialStore("Another program").read("bob"), "");

    // The bridge the window uses reaches the same entries by default.
    CredentialBridge bridge;
    EXPECT_TRUE(bridge.isAvailable());
    EXPECT_EQ(bridge.read("bob"), "S3cr3t p+w%&=");
    EXPECT_FALSE(bridge.write("", "no name"));

    EXPECT_TRUE(store.remove("bob"));
    EXPECT_EQ(store.read("bob"), "");
    EXPECT_TRUE(store.remove("bob"));  // already gone
    EXPECT_EQ(store.read("Zoë"), "other");

    // Nothing below the home folder (keyring files, settings) holds a
    // password in the clear.
    QSettings().sync();
    EXPECT_FALSE(service.AnyFileHolds("S3cr3t")) << service.root().toStdString();
    EXPECT_FALSE(service.AnyFileHolds("other"));
}

TEST(KeychainStore, NoSecretServiceRemembersNothing)
{
    if (!InOwnProcess()) return;
    ASSERT_TRUE(KeychainCredentialStore::Compiled()) << "built without QtKeychain";
    PrivateSecretService service;
    const QString why = service.Start(false);
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    App();

    // A short limit: a store that never answers must not hold the window.
    KeychainCredentialStore store(QStringLiteral("Orv Vavira3"), 5000);
    EXPECT_FALSE(store.write("bob", "S3cr3t"));
    EXPECT_EQ(store.read("bob"), "");
    CredentialBridge bridge;
    EXPECT_FALSE(bridge.write("bob", "S3cr3t"));
    EXPECT_EQ(bridge.read("bob"), "");
    QSettings().sync();
    EXPECT_FALSE(service.AnyFileHolds("S3cr3t"));
}

TEST(KeychainStore, NoSessionBusRemembersNothing)
{
    if (!InOwnProcess()) return;
    ASSERT_TRUE(KeychainCredentialStore::Compiled()) << "built without QtKeychain";
    QTemporaryDir runtime(QDir::tempPath() + "/orv-runtime-XXXXXX");
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    App();
    CredentialBridge bridge;
    EXPECT_FALSE(bridge.write("bob", "S3cr3t"));
    EXPECT_EQ(bridge.read("bob"), "");
    EXPECT_FALSE(bridge.remove("bob"));
}
