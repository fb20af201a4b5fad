// The printer client's print jobs: each "serv_print" message waits until
// the preview pictures of the files it lists have been embedded, so the
// printer-connection application never reads a file being rewritten. A
// window that draws no frame (hidden) serves no picture: after a while
// without frames the outstanding pictures are given up and the message is
// sent; frames keep a job waiting only up to a cap.
#include "printer/PrinterClient.h"

#include <QDateTime>
#include <QTimer>

void PrinterClient::QueueJob(const QString& message, const std::set<QString>& files)
{
    PendingJob job;
    job.message = message;
    job.files = files;
    job.written = QDateTime::currentMSecsSinceEpoch();
    m_PendingJobs.push_back(job);
    if (!m_pThumbTimer) {
        m_pThumbTimer = new QTimer(this);
        m_pThumbTimer->setSingleShot(true);
        connect(m_pThumbTimer, &QTimer::timeout, this, [this] { SendJobsReady(true); });
    }
    m_pThumbTimer->start(m_nThumbWaitMs);
    SendJobsReady(false);
}

void PrinterClient::FileDone(const QString& file)
{
    for (PendingJob& job : m_PendingJobs)
        if (job.files.erase(file))
            break;
    SendJobsReady(false);
}

void PrinterClient::FrameDrawn()
{
    if (m_PendingJobs.empty() || !m_pThumbTimer)
        return;
    if (QDateTime::currentMSecsSinceEpoch() - m_PendingJobs.front().written < m_nThumbCapMs)
        m_pThumbTimer->start(m_nThumbWaitMs);
}

void PrinterClient::SendJobsReady(bool dropOutstanding)
{
    // Jobs go out in the order they were written.
    while (!m_PendingJobs.empty() && (dropOutstanding || m_PendingJobs.front().files.empty())) {
        const QString message = m_PendingJobs.front().message;
        m_PendingJobs.pop_front();
        LocalSendServerData(message);
    }
    if (m_PendingJobs.empty() && m_pThumbTimer)
        m_pThumbTimer->stop();
}
