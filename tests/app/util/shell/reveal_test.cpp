// Revealing a file through a file manager on a private session bus: the
// path reaches it as one URL, whatever characters it holds.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include "util/PlatformShell.h"
#include "appenv.h"

namespace {

// The file manager's interface, answering from a thread of its own (the
// caller waits for the answer).
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    // Guards the two fields below, which are written on the fake's thread and read by the test.
    QMutex mutex;
    QStringList shown;
    QString startupId;

public slots:
    void ShowItems(const QStringList& uris, const QString& id)
    {
        QMutexLocker lock(&mutex);
        // Appending keeps the items of successive calls in the order they arrived.
        shown += uris;
        startupId = id;
    }
};

class RevealTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        orvtest::Env();
        const QString daemon = QStandardPaths::findExecutable("dbus-daemon");
        if (daemon.isEmpty()) GTEST_SKIP() << "no dbus-daemon";
        // Without forking the daemon stays this object's child, so TearDown can end it; the
        // address goes to descriptor 1, where it is read as the first line.
        bus.start(daemon, {"--session", "--nofork", "--print-address=1"});
        ASSERT_TRUE(bus.waitForStarted(10000));
        ASSERT_TRUE(bus.waitForReadyRead(10000));
        address = QString::fromUtf8(bus.readLine()).trimmed();
        ASSERT_FALSE(address.isEmpty());
        // The program's own connection is made on first use from this.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    }
    void TearDown() override
    {
        // This also runs after a skipped set-up or a test that started no file manager, when there
        // is no thread to stop. Otherwise the thread has to end before the fake that lives on it
        // is destroyed.
        if (thread.isRunning()) {
            thread.quit();
            thread.wait();
        }
        QDBusConnection::disconnectFromBus("fake");
        bus.terminate();
        bus.waitForFinished(5000);
    }
    void StartFileManager()
    {
        // Calls are handled on the thread an object belongs to, so the fake moves before it is
        // registered; on the test's thread it could not answer while ShowItem waits there.
        fake.moveToThread(&thread);
        thread.start();
        QDBusConnection c = QDBusConnection::connectToBus(address, "fake");
        ASSERT_TRUE(c.isConnected());
        ASSERT_TRUE(c.registerObject("/org/freedesktop/FileManager1", &fake, QDBusConnection::ExportAllSlots));
        // The name is claimed last, so whoever finds the service also finds the object behind it.
        ASSERT_TRUE(c.registerService("org.freedesktop.FileManager1"));
    }

    QProcess bus;
    QString address;
    QThread thread;
    FakeFileManager fake;
    QTemporaryDir dir;
};

TEST_F(RevealTest, FileReachesTheFileManagerAsOneUrl)
{
    StartFileManager();
    // The names hold quotes, a backslash, separators, shell characters and non-ASCII letters. A
    // literal %20 must come back as those three characters and not as a blank.
    const QStringList names = {"plain.stl", "we\"ird\\ name.stl", "a,b;c 'd' $(x) %20.stl",
                               QString::fromUtf8("\xc3\xa4\xe2\x82\xac.stl")};
    for (const QString& n : names) {
        QFile f(dir.path() + "/" + n);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << n.toStdString();
    }
    for (const QString& n : names) EXPECT_TRUE(PlatformShell::ShowItem(dir.path() + "/" + n)) << n.toStdString();
    // A missing file is not shown at all.
    PlatformShell().RevealFile(dir.path() + "/missing.stl");
    QMutexLocker lock(&fake.mutex);
    // An equal count shows that no path was split at its comma or blank and that the missing file
    // added nothing.
    ASSERT_EQ(fake.shown.size(), names.size());
    for (int i = 0; i < names.size(); ++i) EXPECT_EQ(QUrl(fake.shown[i]).toLocalFile(), dir.path() + "/" + names[i]);
    EXPECT_EQ(fake.startupId, "");
}

TEST_F(RevealTest, NoFileManagerOnTheBus)
{
    const QString file = dir.path() + "/x.stl";
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The bus is running but nobody owns the file manager's name, so the call has to report
    // failure.
    EXPECT_FALSE(PlatformShell::ShowItem(file));
}

}  // namespace

#include "reveal_test.moc"
