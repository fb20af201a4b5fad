// Where the printer-connection application's local server is found and who
// may serve it.
//
// The server's socket lives in a folder only this user can reach: the
// session's runtime folder ($XDG_RUNTIME_DIR) when it is ours and closed to
// others, else a folder made for it in the user's cache folder. A folder of
// another owner or open to others is not used at all, and the process at
// the other end of a connection must run as the expected user before
// anything is written to it (jobs and printer passwords travel there).
#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <list>
#include <memory>
#include <set>

class CFrameBuffer;
class PlatformShell;
class QLocalSocket;
class QTimer;

// What the printer client needs of the program's settings, and where it
// hands over what the printer-connection application reports. The client
// knows the settings only through this port (the hub hands it one that
// reaches the parameter model); the settings ask the client for its printer
// list, its current printer's record and whether the application is up.
// Without a port nothing is current, no material is known and the
// application's path is asked for.
class PrinterSettingsPort {
public:
    virtual ~PrinterSettingsPort() = default;
    // Serial number of the current printer, "" for none; it ends every
    // message sent.
    virtual QString CurPrinterSN() = 0;
    // The application connected the printer sn: the settings make it the
    // current printer and take its setup over.
    virtual void PrinterConnected(const QString& sn) = 0;
    // The material records (whole ones only) of the printer sn.
    virtual void PrinterMaterials(const QString& sn, const QVariantList& mats) = 0;
    // The material record the current configuration's item names ("E1 Mat",
    // "E2 Mat"); empty when it names none.
    virtual QVariantMap MaterialInfo(const QString& key) = 0;
    // The application's program; "" when not known.
    virtual QString TovePath() = 0;
    virtual void ForgetTovePath() = 0;
};

// Whether path is a folder owned by the current user with no access for
// group or others.
bool IsPrivateDir(const QString& path);

// The folder that holds the server's socket, created when it is the cache
// folder and missing; "" (with a diagnostic line) when it is not private.
QString ToveRuntimeDir();

// The user ID of the process at the other end of a connected local socket;
// false when the system cannot tell.
bool LocalPeerUid(qintptr fd, unsigned& uid);

// The client of the printer-connection application: one local-socket
// connection to its server, the "serv_" messages the commands ask for, the
// replies (the printer list and the current printer's record), the
// launcher of the application and the print jobs waiting to be sent.
//
// It lives on the thread that made it; a message sent from another thread
// is queued to it. What the user should see leaves as signals: prompts, UI
// commands and wait requests (relayed by whoever wires the client), and the
// request to choose the application's program.
class PrinterClient : public QObject {
    Q_OBJECT
public:
    explicit PrinterClient(QObject* parent = nullptr);
    ~PrinterClient() override;

    // The settings the client reaches (not owned; may be null).
    void SetPrinterSettings(PrinterSettingsPort* port) { m_pPrinterSettings = port; }

    // Connects to the application's local server when not connected yet
    // (waiting up to 500 ms); whether it is connected.
    bool IsToveLaunched();
    // Makes the printer-list entry with that serial number the current
    // printer description; false when no entry has it.
    bool SetCurPrinter(const QString& sn);
    QVariantList GetPrinterList() const { return m_PrinterList; }
    QVariantMap GetCurPrinterInfo() const { return m_CurPrinterInfo; }
    // The printer-list entry with that serial number: its link state
    // ("bLink"); -1 for no serial number, 2 when no entry has it.
    int PrinterLinkState(const QString& sn) const;
    // Full path of the server's socket, or "" when the runtime folder is
    // missing or not private.
    QString ToveServerPath() const;
    static unsigned OwnUid();

    // ---- what the command words ask of the application
    // "path" asks for the program, "reset" forgets it; anything else shows
    // the running application or starts its program through the shell.
    void Tove(const QString& args, PlatformShell* shell);
    void GetPrinters(PlatformShell* shell);
    void SearchPrinters();
    void GetCurDeviceInfo();
    void SetCurDevice(const QString& args);
    void SetDia(const QString& args);
    // The material of an extruder ("0"/"1") by ID; the whole record of the
    // current configuration's material goes along when the ID is its own.
    void SetMat(const QString& args);
    // The password word of a connect command goes into the one message and
    // nowhere else.
    void ConnectUsbDevice(const QString& args);
    void ConnectNetDevice(const QString& args);
    void ConnectSerialDevice(const QString& args);

    // ---- print jobs
    // A job's message goes out once every file listed has its thumbnail
    // (FileDone), jobs in the order they were queued. While no frame is
    // drawn for m_nThumbWaitMs the outstanding thumbnails are given up;
    // frames keep a job waiting at most m_nThumbCapMs after it was queued.
    void QueueJob(const QString& message, const std::set<QString>& files);
    // The thumbnail of that file (a clean absolute path) has been handled.
    void FileDone(const QString& file);
    // Jobs written but not sent yet (waiting for their thumbnails).
    int PendingJobs() const { return int(m_PendingJobs.size()); }

signals:
    void signal_Prompt(QString prompt, int nType);
    void signal_UICmd(QString cmd);
    void signal_Wait(int nMaxTime, bool bWaitIdle, bool bProgress, QString prompt, QString stopCmd);
    // The user is to choose the application's program.
    void openWithFilter(QString filter, QString fileType);

public slots:
    void LocalSendServerData(QString message);
    void LocalReceive();
    void LocalDisconnect();
    void LocalReceiveDataControl(QString body);
    void SetPrinterList(QString json);
    void SetSearchPrinterList(QString json);
    void SetCurPrinterInfo(QString json);
    void FindTove();
    // A frame was drawn: jobs waiting for thumbnails wait on.
    void FrameDrawn();

private:
    // Tests set up replies and knobs through it.
    friend struct PrinterClientTestAccess;

    struct PendingJob {
        QString message;
        std::set<QString> files;  // thumbnails still outstanding
        qint64 written = 0;       // ms since the epoch
    };
    // Whether the connected peer runs as the expected user (checked once
    // per connection, before anything is written).
    bool CheckTovePeer();
    void Connecting(int waitMs, const QString& message);
    void SendJobsReady(bool dropOutstanding);

    // What the application reported last: its printers and the current
    // printer's record.
    QVariantList m_PrinterList;
    QVariantMap m_CurPrinterInfo;
    // Name of the application's server inside the private runtime folder.
    QString m_strToveServer = QStringLiteral("ToveLocalServer");
    // The user the server must run as; our own unless a test says otherwise.
    unsigned m_uTovePeerUid = OwnUid();
    // Whether the last reachability test found the application (for
    // callers on other threads, which must not touch the socket).
    std::atomic<bool> m_bToveUp{false};
    // The longest a job waits for its thumbnails while no frame is drawn,
    // and the cap on the waiting that frames extend (a request refused on
    // the way never ends).
    int m_nThumbWaitMs = 10000;
    int m_nThumbCapMs = 120000;

    PrinterSettingsPort* m_pPrinterSettings = nullptr;
    // The socket to the application; null until the first reachability test.
    QLocalSocket* m_pLocalSocket = nullptr;
    std::shared_ptr<CFrameBuffer> m_pFrames;
    bool m_bPeerChecked = false;
    std::list<PendingJob> m_PendingJobs;
    QTimer* m_pThumbTimer = nullptr;
};
