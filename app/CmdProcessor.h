// The command processor: runs the text command lines that the QML, the
// document, the renderer, standard input and the operating system send.
#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <map>

class CmdProcessor : public QObject {
    Q_OBJECT
public:
    typedef std::function<void(const QString& args)> Handler;

    explicit CmdProcessor(QObject* parent = nullptr);

    // Fills the command table (which must be empty) and emits cmdList with
    // every word not beginning with "_", sorted and joined by ";".
    void InitCmdMap();
    // Adds or replaces the handler of a command word.
    void SetCmdHandler(const QString& word, Handler handler);
    bool HasCmd(const QString& word) const;

    // Handler of "test": "stop bgt" ends the standard-input reading.
    void Test(const QString& arg);

    // Connects to the printer-connection application's local server when
    // not connected yet (waiting up to 500 ms); whether it is connected.
    bool IsToveLaunched();
    // Makes the printer-list entry with that serial number the current
    // printer description; false when no entry has it.
    bool SetCurPrinter(QString sn);

    QVariantList m_PrinterList;
    QVariantMap m_CurPrinterInfo;

signals:
    void cmdList(QString cmds);
    void openWithFilter(QString filter, QString fileType);
    void saveWithFilter(QString filter, QString fileType);
    void signal_add2RecentFiles(QString path);
    void signal_UpdateDataRender();

public slots:
    // Splits the line at the first space and runs the word's handler with
    // the rest; lines without a handler have no effect.
    void ProcessCmd(QString cmdStr);
    void keyPressed(int key, int modifiers);
    void SetOrient(int nEntityID, int nElementID);

private:
    void EmitCmdList();

    std::map<QString, Handler> m_CmdMap;
};
