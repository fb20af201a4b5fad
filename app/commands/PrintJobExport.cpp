// The print job: every print result recorded for sending is written into a
// folder of its own inside a new job folder, and one "serv_print" message
// lists the files for the printer-connection application.
//
// Each save asks the renderer for the file's preview picture, which is
// embedded by rewriting the file. The job waits in the printer client until
// every picture of it has been handled; the renderer's thumbnail notices
// and the window's frames are passed on to the client.
#include "commands/CmdProcessor.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QQuickWindow>

#include "document/CDataDoc.h"
#include "document/formats/ThumbnailBlock.h"
#include "render/CRenderBase.h"
#include "commands/CUIBinder.h"
#include "commands/CmdRunner.h"
#include "printer/PrinterClient.h"
#include "util/TLanguage.h"
#include "util/cfutility.h"
#include "settings/paramcontrol.h"

namespace {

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
    std::set<QString> pictures;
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
        // The save asked the view for the file's picture; one that draws
        // none never ends it.
        CRenderBase* render = CurRender();
        if (render && render->DrawsPictures())
            pictures.insert(SamePath(file));
    }
    if (files.isEmpty()) {
        QDir(job).removeRecursively();
        return;
    }
    WatchThumbnails();
    if (m_pPrinter)
        m_pPrinter->QueueJob(QStringLiteral("serv_print ") + files + QLatin1Char(' ') + copies, pictures);
}

void CmdProcessor::LinkThumbnailSignal()
{
    CRenderBase* render = CurRender();
    if (!render || m_pThumbSignalsOf == render)
        return;
    m_pThumbSignalsOf = render;
    connect(render, &CRenderBase::signal_ThumbnailDone, this, &CmdProcessor::ThumbnailDone, Qt::QueuedConnection);
    // Asked on this thread: the line in hand waits for it from now on.
    connect(render, &CRenderBase::signal_PictureAsked, this, [this](const QString& path) {
        m_pRunner->PictureAsked(path);
    });
}

void CmdProcessor::WatchThumbnails()
{
    CRenderBase* render = CurRender();
    LinkThumbnailSignal();
    if (render && render->m_pWindow && m_pPrinter)
        connect(render->m_pWindow, &QQuickWindow::frameSwapped, m_pPrinter, &PrinterClient::FrameDrawn,
                Qt::UniqueConnection);
}

void CmdProcessor::ThumbnailDone(QString path, int result, QString reason)
{
    // The document has reported the save that asked for the picture (it
    // hears the renderer first): the job that lists its file goes out after.
    Q_UNUSED(result);
    Q_UNUSED(reason);
    if (m_pPrinter)
        m_pPrinter->FileDone(SamePath(path));
    // The line that asked for it has had that much of its effect.
    m_pRunner->PictureDone(path);
}

void CmdProcessor::PictureGivenUp(const QString& path, const QString& reason)
{
    if (CDataDoc* doc = CurDoc())
        doc->PictureDone(path, -1, reason);
    ThumbnailDone(path, -1, reason);
}
