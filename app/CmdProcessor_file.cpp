// Handlers of the file and program words: "machine", "open", "save",
// "purgetower", "savetask", "test", "exit", "ui" and "repaint".
#include "CmdProcessor.h"

#include <QCoreApplication>

#include "BGServer.h"
#include "CUIBinder.h"

// Loading and saving wait for the document's file operations.
void CmdProcessor::SetMachine(QString) {}
void CmdProcessor::OpenFile(QString) {}
void CmdProcessor::SaveFile(QString) {}
void CmdProcessor::LoadPurgeTower(QString) {}
void CmdProcessor::SaveTask(QString) {}

void CmdProcessor::Test(QString args)
{
    // The reader is released without waiting for it; a second "stop bgt"
    // finds none.
    if (args == QLatin1String("stop bgt"))
        BGServer::ReleaseInstance();
}

void CmdProcessor::ExitApp(QString)
{
    QCoreApplication::exit(0);
}

void CmdProcessor::UICmd(QString args)
{
    CUIBinder::Instance()->UICmd(args);
}

void CmdProcessor::Repaint(QString)
{
    emit signal_UpdateDataRender();
}
