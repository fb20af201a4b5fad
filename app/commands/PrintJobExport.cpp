// The print job: every print result recorded for sending is written into a
// folder of its own inside a new job folder, and one "serv_print" message
// lists the files for the printer-connection application.
//
// Each save asks the renderer for the file's preview picture, which is
// embedded by rewriting the file. The message goes out only once every
// picture of the job has been handled, so the application never reads a
// file being rewritten. A window that draws no frame (hidden) serves no
// picture: after a while without frames the outstanding pictures are given
// up and the message is sent; frames keep a job waiting only up to a cap.
#include "commands/CmdProcessor.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QQuickWindow>
#include <QTimer>

#include "document/CDataDoc.h"
#include "render/CRenderBase.h"
#include "commands/CUIBinder.h"
#include "util/TLanguage.h"
#include "util/cfutility.h"
#include "settings/paramcontrol.h"

namespace {

QString SamePath(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

void CantCreate(const QString& path)
{
    CUIBinder::Instance()->PushPrompt(
        LangTrans::Instance()->Trans_QStr(QStringLiteral("Can't create folder")) + QLatin1Char(':') + path, 3);
}

// Makes a job folder of its own: name, else name_1, name_2 ... when a job
// of the same second exists. "" when none can be made.
QString MakeJobFolder(const QString& name)
{
    if (!CreateDir(QFileInfo(name).path()))
        return QString();
    QString path = name;
    for (int n = 1; n < 10000; ++n) {
        if (QDir().mkdir(path))
            return path;
        if (!QFileInfo::exists(path))
            return QString();
        path = name + QLatin1Char('_') + QString::number(n);
    }
    return QString();
}

}  // namespace

void CmdProcessor::Tove_Print(QString args)
{
    QString copies = SplitAtFirstSpace(args).at(0);
    if (copies.isEmpty())
        copies = QStringLiteral("1");
    CDataDoc* doc = CurDoc();
    if (!doc)
        return;
    const std::list<std::pair<int, int>> list = doc->m_ProcessedList;
    if (list.empty())
        return;

    const QString taskDir = ParamControl::Instance()->GetDir(QStringLiteral("Temp_Task"));
    const QString name =
        taskDir + QStringLiteral("/Job_") + QDateTime::currentDateTime().toString(QStringLiteral("yyMMdd_hhmmss"));
    const QString job = MakeJobFolder(name);
    if (job.isEmpty()) {
        CantCreate(name);
        return;
    }

    QString files;
    PendingJob pending;
    int k = 0;
    for (const auto& pair : list) {
        const int id = pair.second;
        CDataDoc::EntityProperty* prop = doc->GetEntityProperty(id);
        if (!prop || (prop->type != CDataDoc::PathLayersEntity && prop->type != CDataDoc::TaskLayersEntity))
            continue;
        ++k;
        const QString folder = job + QStringLiteral("/Task_") + QString::number(k);
        if (!CreateDir(folder)) {
            CantCreate(folder);
            return;
        }
        const QString file = folder + QLatin1Char('/') + GetFileName(prop->path);
        const int r = doc->SaveScanPath(file, id, -1, true);
        if (r < 0) {
            // Not listed: the application must not get a file that is not there.
            CUIBinder::Instance()->PushPrompt(LangTrans::Instance()->Trans_Code(r), 3);
            QDir(folder).removeRecursively();
            --k;
            continue;
        }
        files += file + QStringLiteral(";;");
        // The document asks for no picture of a path holding a double quote.
        if (!file.contains(QLatin1Char('"')))
            pending.files.insert(SamePath(file));
    }
    if (files.isEmpty()) {
        QDir(job).removeRecursively();
        return;
    }
    pending.message = QStringLiteral("serv_print ") + files + QLatin1Char(' ') + copies;
    pending.written = QDateTime::currentMSecsSinceEpoch();
    m_PendingJobs.push_back(pending);
    WatchThumbnails();
    SendJobsReady(false);
}

void CmdProcessor::LinkThumbnailSignal()
{
    CRenderBase* render = CurRender();
    if (render && !m_bThumbSignalLinked &&
        render->metaObject()->indexOfSignal("signal_ThumbnailDone(QString,int,QString)") >= 0) {
        connect(render, SIGNAL(signal_ThumbnailDone(QString, int, QString)), this,
                SLOT(ThumbnailDone(QString, int, QString)), Qt::QueuedConnection);
        m_bThumbSignalLinked = true;
    }
}

void CmdProcessor::WatchThumbnails()
{
    CRenderBase* render = CurRender();
    LinkThumbnailSignal();
    if (render && render->m_pWindow)
        connect(render->m_pWindow, &QQuickWindow::frameSwapped, this, &CmdProcessor::FrameDrawn,
                Qt::UniqueConnection);
    if (!m_pThumbTimer) {
        m_pThumbTimer = new QTimer(this);
        m_pThumbTimer->setSingleShot(true);
        connect(m_pThumbTimer, &QTimer::timeout, this, [this] { SendJobsReady(true); });
    }
    m_pThumbTimer->start(m_nThumbWaitMs);
}

void CmdProcessor::ThumbnailDone(QString path, int result, QString reason)
{
    // The save that asked for the picture is reported first: the job that
    // lists its file goes out after.
    if (CDataDoc* doc = CurDoc())
        doc->PictureDone(path, result, reason);
    const QString key = SamePath(path);
    for (PendingJob& job : m_PendingJobs)
        if (job.files.erase(key))
            break;
    SendJobsReady(false);
}

void CmdProcessor::FrameDrawn()
{
    if (m_PendingJobs.empty() || !m_pThumbTimer)
        return;
    if (QDateTime::currentMSecsSinceEpoch() - m_PendingJobs.front().written < m_nThumbCapMs)
        m_pThumbTimer->start(m_nThumbWaitMs);
}

void CmdProcessor::SendJobsReady(bool dropOutstanding)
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
