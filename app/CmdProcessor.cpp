/*
 * Keeps a table from command word to handler and runs lines against it: the line is split, its
 * word looked up and the handler called with the rest. InitCmdMap fills the table and announces
 * the words; handlers set later are not announced again. A separate lookup picks the current
 * printer from the printer list by serial number.
 */
#include "CmdProcessor.h"

#include <QCoreApplication>
#include <QStringList>

#include "BGServer.h"
#include "cfutility.h"
#include "orvassert.h"

CmdProcessor::CmdProcessor(QObject* parent) : QObject(parent) {}

bool CmdProcessor::IsToveLaunched()
{
    return false;
}

bool CmdProcessor::SetCurPrinter(QString sn)
{
    for (const QVariant& v : m_PrinterList) {
        QVariantMap p = v.toMap();
        if (p.value("sn").toString() == sn) {
            // This is a copy, so later edits to the list do not show in it. The first match wins,
            // and a failed search keeps the previous printer.
            m_CurPrinterInfo = p;
            return true;
        }
    }
    return false;
}

void CmdProcessor::InitCmdMap()
{
    // The table must still be empty, so SetCmdHandler may be called only after this.
    ORV_ASSERT(m_CmdMap.empty());
    m_CmdMap[QStringLiteral("exit")] = [](const QString&) { QCoreApplication::exit(0); };
    m_CmdMap[QStringLiteral("test")] = [this](const QString& args) { Test(args); };
    EmitCmdList();
}

void CmdProcessor::SetCmdHandler(const QString& word, Handler handler)
{
    m_CmdMap[word] = std::move(handler);
}

bool CmdProcessor::HasCmd(const QString& word) const
{
    return m_CmdMap.count(word) > 0;
}

void CmdProcessor::EmitCmdList()
{
    QStringList words;
    for (const auto& entry : m_CmdMap)
        if (!entry.first.startsWith(QLatin1Char('_')))
            words.append(entry.first);
    words.sort();
    // With just the two words above, this sends "exit;test". Words starting with "_" are left out
    // of the list but still run.
    emit cmdList(words.join(QLatin1Char(';')));
}

void CmdProcessor::ProcessCmd(QString cmdStr)
{
    const QStringList parts = SplitAtFirstSpace(cmdStr);
    const auto it = m_CmdMap.find(parts.at(0));
    // An empty std::function would throw when called, so it is treated like an unknown word.
    if (it == m_CmdMap.end() || !it->second)
        return;
    // The handler may replace its own table entry: run a copy.
    const Handler handler = it->second;
    // For "test stop bgt" the word is "test" and the handler receives "stop bgt".
    handler(parts.at(1));
}

void CmdProcessor::Test(const QString& arg)
{
    if (arg == QLatin1String("stop bgt")) {
        BGServer::Instance();
        BGServer::ReleaseInstance();
    }
}

void CmdProcessor::keyPressed(int key, int modifiers)
{
    (void)key;
    (void)modifiers;
}

void CmdProcessor::SetOrient(int nEntityID, int nElementID)
{
    (void)nEntityID;
    (void)nElementID;
}
