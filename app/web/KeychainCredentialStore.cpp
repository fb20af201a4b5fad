/*
 * Turns QtKeychain's asynchronous jobs into blocking calls. An access builds a job on the stack,
 * gives it the service and account, and lets RunJob spin a local event loop until it ends or times
 * out; the job's error then decides the bool or string returned. Events keep running meanwhile, so
 * other code on the thread can run before a call returns. Without ORV_HAVE_QTKEYCHAIN the accesses
 * fail.
 */
#include "web/KeychainCredentialStore.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#ifdef ORV_HAVE_QTKEYCHAIN
#include <qt5keychain/keychain.h>
#endif

KeychainCredentialStore::KeychainCredentialStore(QString service, int timeoutMs)
    : m_Service(std::move(service)), m_TimeoutMs(timeoutMs)
{
}

bool KeychainCredentialStore::Compiled()
{
#ifdef ORV_HAVE_QTKEYCHAIN
    return true;
#else
    return false;
#endif
}

bool KeychainCredentialStore::isAvailable() const
{
    return Compiled();
}

#ifdef ORV_HAVE_QTKEYCHAIN
namespace {

// Runs a keychain job to its end (or the time limit) while the thread's
// other events go on; the job's error, or OtherError on time-out.
QKeychain::Error RunJob(QKeychain::Job& job, int timeoutMs)
{
    // The job lives on the caller's stack, so it must not delete itself.
    job.setAutoDelete(false);
    // Never a plain-text copy in the settings.
    job.setInsecureFallback(false);
    QEventLoop loop;
    bool done = false;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        done = true;
        loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    job.start();
    // If the job ended inside start, quit came before the loop ran and had no effect; exec would
    // then wait for the timer.
    if (!done)
        loop.exec();
    return done ? job.error() : QKeychain::OtherError;
}

}  // namespace
#endif

bool KeychainCredentialStore::write(const QString& account, const QString& secret)
{
#ifdef ORV_HAVE_QTKEYCHAIN
    if (account.isEmpty())
        return false;
    QKeychain::WritePasswordJob job(m_Service);
    job.setKey(account);
    job.setTextData(secret);
    return RunJob(job, m_TimeoutMs) == QKeychain::NoError;
#else
    Q_UNUSED(account);
    Q_UNUSED(secret);
    return false;
#endif
}

QString KeychainCredentialStore::read(const QString& account) const
{
#ifdef ORV_HAVE_QTKEYCHAIN
    if (account.isEmpty())
        return QString();
    QKeychain::ReadPasswordJob job(m_Service);
    job.setKey(account);
    return RunJob(job, m_TimeoutMs) == QKeychain::NoError ? job.textData() : QString();
#else
    Q_UNUSED(account);
    return QString();
#endif
}

bool KeychainCredentialStore::remove(const QString& account)
{
#ifdef ORV_HAVE_QTKEYCHAIN
    // write refuses an empty name, so there is nothing to remove.
    if (account.isEmpty())
        return true;
    QKeychain::DeletePasswordJob job(m_Service);
    job.setKey(account);
    const QKeychain::Error e = RunJob(job, m_TimeoutMs);
    return e == QKeychain::NoError || e == QKeychain::EntryNotFound;
#else
    Q_UNUSED(account);
    return false;
#endif
}
