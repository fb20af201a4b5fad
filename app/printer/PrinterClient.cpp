// The client of the printer-connection application: one local-socket
// connection, the "serv_" messages the user interface asks for, the
// replies, the printer list and the current printer's record, and the
// launcher of the application.
#include "printer/PrinterClient.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QMetaObject>
#include <QStandardPaths>
#include <QThread>

#include <cmath>
#include <cstdio>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "printer/FrameBuffer.h"
#include "settings/paramcheck.h"
#include "util/PlatformShell.h"
#include "util/TLanguage.h"
#include "util/cfutility.h"

namespace {

// One tag serves both directions: PresPack puts it on outgoing messages and each CFrameBuffer made
// here looks for it in the replies, so it must match what the server uses.
const QString kTag = QStringLiteral("TR");

// Longest wait for the server to accept, and for a frame to be written.
constexpr int kConnectWaitMs = 500;
// Bounds one wait of the send loop, not the whole message: a large message that keeps moving may
// take longer in total.
constexpr int kWriteWaitMs = 30000;

// The first word of text as a base-10 integer, fallback when it is none.
int FirstInt(const QString& text, int fallback)
{
    // toInt takes the whole word or nothing: "12 ok" gives 12, while "12a ok", an empty text and a
    // number too big for int all give fallback.
    bool ok = false;
    const int v = SplitAtFirstSpace(text).at(0).toInt(&ok, 10);
    return ok ? v : fallback;
}

// Records of a printer's report named one by one in the log; the rest
// are counted.
constexpr int kNamedFaults = 16;

// A name from a peer as the log shows it: without control characters, cut.
QString Shortened(const QString& text)
{
    // Replacing control characters keeps a name with line breaks on one log line. The cut comes
    // first, so a huge name costs no more than 64 units of work.
    QString out = text.left(64);
    for (QChar& c : out)
        if (c.category() == QChar::Other_Control) c = QLatin1Char(' ');
    // The length test uses the original text because out is already cut: 64 units appear
    // unchanged, 65 become the first 64 and three dots.
    return text.size() > 64 ? out + QStringLiteral("...") : out;
}

// The values of a material record besides its ID and name; a value the
// record lacks is the shipped material's (ParamControl::copyItemSet).
const char* const kMaterialValues[] = {"Mat Temp", "Platform Temp", "Shrink X", "Shrink Y",
                                       "Shrink Z", "Mat Density", "Mat Speed Ratio"};

// Why the value key of a material record is none a slice accepts, or an
// empty text: a number (a whole one for an integer setting) inside the
// range the shipped configuration declares for the setting.
QString ValueFault(const QJsonObject& m, const char* key)
{
    // Only an absent key is undefined. An explicit null is a present value, so it goes on and is
    // refused as not a number.
    const QJsonValue v = m.value(QLatin1String(key));
    if (v.isUndefined()) return QString();
    const ParamItem* item = ShippedSettings().GetItem(key);
    // A setting without a declared range sets no limit at all: this return comes before the type
    // test, so even a text value passes.
    if (!item || !item->Range.IsValid()) return QString();
    const QString what = QStringLiteral("its \"%1\" ").arg(QLatin1String(key));
    if (!v.isDouble()) {
        const QString text = v.isString() ? QLatin1Char('"') + Shortened(v.toString()) + QLatin1Char('"')
                             : v.isNull() ? QStringLiteral("null")
                                          : QStringLiteral("value");
        return what + text + QStringLiteral(" is not a number");
    }
    const double d = v.toDouble();
    const QString number = QString::fromStdString(SettingNumberText(d));
    // JSON numbers arrive as doubles, so wholeness is tested on the value: for an integer setting
    // 210.0 passes and 210.5 is refused.
    if (item->Type == ParamType::Int && d != std::floor(d)) return what + number + QStringLiteral(" is not a whole number");
    // Both ends of the range are accepted. The negated form also refuses a NaN, for which either
    // comparison is false.
    if (!(d >= item->Range.min && d <= item->Range.max))
        return what + number +
               QString::fromStdString(" is outside the range " + SettingNumberText(item->Range.min) + " to " +
                                      SettingNumberText(item->Range.max));
    return QString();
}

// Why a material record of the printer cannot join the material list, or
// an empty text: it needs a name, an ID in the range a slice accepts and
// every other value it carries inside its range.
QString MaterialFault(const QJsonObject& m)
{
    // The first fault found is the only one reported, so the order of the tests below decides
    // which reason the log shows.
    const QJsonValue id = m.value(QStringLiteral("Mat ID"));
    const QJsonValue name = m.value(QStringLiteral("Mat Name"));
    double lo = 0, hi = 0;
    // The range lookup runs only for a numeric ID. Otherwise lo and hi stay 0, and the text built
    // from them goes unused because the two returns for a missing or non-numeric ID come first.
    const bool inRange = id.isDouble() && InShippedRange("Mat ID", id.toDouble(), &lo, &hi);
    const QString range = QString::fromStdString(SettingNumberText(lo) + " to " + SettingNumberText(hi));
    if (id.isUndefined()) return QStringLiteral("it has no ID");
    if (!id.isDouble()) {
        const QString text = id.isString() ? QLatin1Char('"') + Shortened(id.toString()) + QLatin1Char('"')
                             : id.isNull()  ? QStringLiteral("null")
                                            : QStringLiteral("no number");
        return QStringLiteral("its ID %1 is not a number").arg(text);
    }
    const QString number = QString::fromStdString(SettingNumberText(id.toDouble()));
    // Tested ahead of the range, so a fractional ID is reported as not whole even when it also
    // lies outside.
    if (id.toDouble() != std::floor(id.toDouble()))
        return QStringLiteral("its ID %1 is not a whole number").arg(number);
    if (!inRange) return QStringLiteral("its ID %1 is outside the range %2").arg(number, range);
    if (!name.isString() || name.toString().trimmed().isEmpty()) return QStringLiteral("it has no name");
    for (const char* key : kMaterialValues) {
        const QString why = ValueFault(m, key);
        if (!why.isEmpty()) return why;
    }
    return QString();
}

// The replies to these three words share one layout, a result number and then the printer's serial
// number, and LocalReceiveDataControl handles them in one branch.
bool IsConnectWord(const QString& word)
{
    return word == QLatin1String("serv_contusbdev") || word == QLatin1String("serv_contnetdev") ||
           word == QLatin1String("serv_contserialdev");
}

}  // namespace

bool IsPrivateDir(const QString& path)
{
    if (path.isEmpty())
        return false;
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    // The mask 077 covers every permission bit of group and others: mode 0700 passes, while 0750
    // leaves 050 and fails.
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

QString ToveRuntimeDir()
{
    // An empty variable counts as unset. A folder named here that fails the privacy test below is
    // not replaced by the cache folder; the result is then "".
    const QByteArray xdg = qgetenv("XDG_RUNTIME_DIR");
    QString dir;
    if (!xdg.isEmpty()) {
        dir = QFile::decodeName(xdg);
    } else {
        const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
        if (cache.isEmpty())
            return QString();
        dir = cache + QStringLiteral("/orv-tove");
        // mkpath provides the parent, and mkdir creates the folder closed to others from its first
        // moment. Neither result is tested here, because a folder that could not be made fails
        // IsPrivateDir below. The permissions of an existing folder are left as they are.
        if (!QFileInfo::exists(dir)) {
            QDir().mkpath(cache);
            ::mkdir(QFile::encodeName(dir).constData(), 0700);
        }
    }
    if (!IsPrivateDir(dir)) {
        std::printf("ToveRuntimeDir() Error: %s is not a private folder of this user\n",
                    QFile::encodeName(dir).constData());
        std::fflush(stdout);
        return QString();
    }
    return dir;
}

bool LocalPeerUid(qintptr fd, unsigned& uid)
{
    if (fd < 0)
        return false;
    struct ucred cred;
    socklen_t len = sizeof(cred);
    // The kernel supplies these credentials, not the peer's own messages. uid is written only on
    // success, so a caller's variable keeps its value on failure.
    if (::getsockopt(int(fd), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof(cred))
        return false;
    uid = cred.uid;
    return true;
}

PrinterClient::PrinterClient(QObject* parent) : QObject(parent) {}

// The socket is left to the end of the process, as the client is.
PrinterClient::~PrinterClient()
{
    // The socket to the printer-connection application is this client's.
    if (m_pLocalSocket) {
        // Cut the signals first: deleting a connected socket closes it, which could otherwise call
        // LocalDisconnect on an object being destroyed. The socket was created without a parent,
        // so this delete is what frees it.
        m_pLocalSocket->disconnect(this);
        delete m_pLocalSocket;
    }
}

unsigned PrinterClient::OwnUid()
{
    return ::getuid();
}

QString PrinterClient::ToveServerPath() const
{
    const QString dir = ToveRuntimeDir();
    // A server name containing a slash could lead out of the folder just checked, so it is
    // refused. The empty result makes IsToveLaunched skip the connection attempt.
    if (dir.isEmpty() || m_strToveServer.isEmpty() || m_strToveServer.contains(QLatin1Char('/')))
        return QString();
    return dir + QLatin1Char('/') + m_strToveServer;
}

bool PrinterClient::CheckTovePeer()
{
    if (m_bPeerChecked)
        return true;
    unsigned uid = 0;
    // A user ID that cannot be read counts as a mismatch.
    if (LocalPeerUid(m_pLocalSocket->socketDescriptor(), uid) && uid == m_uTovePeerUid) {
        m_bPeerChecked = true;
        return true;
    }
    std::printf("IsToveLaunched() Error: the local server does not run as the expected user\n");
    std::fflush(stdout);
    // Dropping the connection returns the socket to the unconnected state, so the next
    // IsToveLaunched call starts afresh instead of finding the refused peer still connected.
    m_pLocalSocket->abort();
    return false;
}

bool PrinterClient::SetCurPrinter(const QString& sn)
{
    // The first entry with the serial number wins and replaces the whole current record. When none
    // matches, the old record stays.
    for (const QVariant& v : m_PrinterList) {
        QVariantMap p = v.toMap();
        if (p.value("sn").toString() == sn) {
            m_CurPrinterInfo = p;
            return true;
        }
    }
    return false;
}

bool PrinterClient::IsToveLaunched()
{
    // The socket belongs to this object's thread; others get the last answer.
    if (QThread::currentThread() != thread())
        return m_bToveUp;
    // Created only after the thread test above, so the socket belongs to the same thread as this
    // object and its signals arrive there.
    if (!m_pLocalSocket) {
        m_pLocalSocket = new QLocalSocket();
        connect(m_pLocalSocket, &QLocalSocket::readyRead, this, &PrinterClient::LocalReceive);
        connect(m_pLocalSocket, &QLocalSocket::disconnected, this, &PrinterClient::LocalDisconnect);
    }
    bool up = false;
    if (m_pLocalSocket->state() == QLocalSocket::ConnectedState) {
        up = CheckTovePeer();
    } else {
        const QString path = ToveServerPath();
        if (!path.isEmpty()) {
            // An attempt still connecting or closing has to be ended first, since connectToServer
            // needs an unconnected socket.
            if (m_pLocalSocket->state() != QLocalSocket::UnconnectedState)
                m_pLocalSocket->abort();
            // The approval of a peer holds for one connection; left set, it would let the next
            // server through unchecked.
            m_bPeerChecked = false;
            // A fresh buffer drops any half frame of the former connection, which would otherwise
            // be joined to the first bytes of the new one.
            m_pFrames = std::make_shared<CFrameBuffer>(kTag);
            m_pLocalSocket->connectToServer(path, QIODevice::ReadWrite);
            // Blocks this thread until the connection stands or the wait runs out; the outcome is
            // read from the state on the next line.
            m_pLocalSocket->waitForConnected(kConnectWaitMs);
            up = m_pLocalSocket->state() == QLocalSocket::ConnectedState && CheckTovePeer();
        }
    }
    m_bToveUp = up;
    return up;
}

void PrinterClient::LocalSendServerData(QString message)
{
    if (QThread::currentThread() != thread()) {
        // The message is copied into the queued call, so the caller's text need not outlive it,
        // and the caller learns nothing of the outcome.
        QMetaObject::invokeMethod(this, [this, message] { LocalSendServerData(message); }, Qt::QueuedConnection);
        return;
    }
    // Every command goes through this test, so the connection is made if necessary, and its peer
    // checked, before the write.
    if (!IsToveLaunched()) {
        emit signal_Prompt(LangTrans::Instance()->Trans_Code(-8000), 3);
        return;
    }
    const QString sn = m_pPrinterSettings ? m_pPrinterSettings->CurPrinterSN() : QString();
    // The serial number is always the last word. "serv_popup  " with the printer SN1 gives a body
    // of 12 + 1 + 3 = 16 characters; without a printer the body ends in a blank.
    const QString body = message + QLatin1Char(' ') + sn;
    // The length counts characters; the bytes are UTF-8 whatever the locale.
    const QByteArray bytes = PresPack(kTag, body).toUtf8();
    if (!m_pLocalSocket || m_pLocalSocket->state() != QLocalSocket::ConnectedState)
        return;
    m_pLocalSocket->write(bytes);
    m_pLocalSocket->flush();
    // One wait may cover only part of the bytes, hence the loop. It ends when nothing is left to
    // write or a wait fails, and it blocks this thread meanwhile.
    while (m_pLocalSocket->bytesToWrite() > 0 && m_pLocalSocket->waitForBytesWritten(kWriteWaitMs)) {
    }
}

void PrinterClient::LocalReceive()
{
    // sender() is null when the slot is called directly rather than by a signal; the client's own
    // socket is read then.
    auto* socket = qobject_cast<QLocalSocket*>(sender());
    if (!socket)
        socket = m_pLocalSocket;
    if (!socket)
        return;
    if (!m_pFrames)
        m_pFrames = std::make_shared<CFrameBuffer>(kTag);
    // A read may end inside a frame or hold several; the buffer keeps the unfinished rest for the
    // next call.
    m_pFrames->AppendBytes(socket->readAll());
    // Each message is handled later on this thread, in arrival order.
    for (const QString& body : m_pFrames->TakeFrames())
        QMetaObject::invokeMethod(this, [this, body] { LocalReceiveDataControl(body); }, Qt::QueuedConnection);
}

void PrinterClient::LocalDisconnect()
{
    m_bToveUp = false;
}

void PrinterClient::LocalReceiveDataControl(QString body)
{
    if (body.isEmpty())
        return;
    const QStringList parts = SplitAtFirstSpace(body);
    const QString& word = parts.at(0);
    const QString& rest = parts.at(1);
    if (word.isEmpty())
        return;
    int code = 0;
    if (word == QLatin1String("serv_getprinter")) {
        SetPrinterList(rest);
        // The rest is either a JSON list or an error number. A list starts with a bracket, so it
        // yields 0 and no prompt; "-8000" leaves the printer list empty and prompts with that
        // code's text.
        code = FirstInt(rest, 0);
        if (code != 0)
            emit signal_Prompt(LangTrans::Instance()->Trans_Code(code), 3);
    } else if (word == QLatin1String("serv_searchprinter")) {
        SetSearchPrinterList(rest);
    } else if (word == QLatin1String("serv_getcurprinterinfo")) {
        SetCurPrinterInfo(rest);
    } else if (IsConnectWord(word)) {
        // For "serv_contusbdev 0 SN1" the rest is "0 SN1": the first split gives the result 0, and
        // the first word of what remains is the serial number SN1.
        const QStringList r = SplitAtFirstSpace(rest);
        // A result that is no number is a failed connection, never a success.
        code = FirstInt(r.at(0), -1);
        if (code != 0) {
            emit signal_Prompt(LangTrans::Instance()->Trans_QStr(QStringLiteral("Can't connect to printer, time out")), 3);
        } else {
            // The port is told first because GetCurDeviceInfo ends its message with the port's
            // current serial number; in the other order the request could name the previous
            // printer.
            if (m_pPrinterSettings) m_pPrinterSettings->PrinterConnected(SplitAtFirstSpace(r.at(1)).at(0));
            GetCurDeviceInfo();
        }
    } else {
        code = FirstInt(rest, 0);
        if (code != 0)
            emit signal_Prompt(LangTrans::Instance()->Trans_Code(code), 3);
    }
    // Sent for unknown words too, after the reply has been handled. Search and printer-record
    // replies always report 0, as no code is read from them.
    emit signal_UICmd(word + QLatin1Char(' ') + QString::number(code));
}

void PrinterClient::SetPrinterList(QString json)
{
    // Cleared before parsing, so a reply that is not JSON leaves an empty list rather than an
    // outdated one.
    m_PrinterList.clear();
    QJsonParseError err;
    const QJsonDocument d = QJsonDocument::fromJson(json.toUtf8(), &err);
    if (err.error != QJsonParseError::NoError)
        return;
    m_PrinterList = d.array().toVariantList();
    // When the new list shows the current printer with link state 1, its record is requested; the
    // answer comes back later as a separate reply.
    if (m_pPrinterSettings && PrinterLinkState(m_pPrinterSettings->CurPrinterSN()) == 1)
        GetCurDeviceInfo();
}

int PrinterClient::PrinterLinkState(const QString& sn) const
{
    if (sn.isEmpty() || sn == QLatin1String("undefined"))
        return -1;
    // The first matching entry decides; one without a "bLink" value gives 0.
    for (const QVariant& v : m_PrinterList) {
        const QVariantMap p = v.toMap();
        if (p.value(QStringLiteral("sn")).toString() == sn)
            return p.value(QStringLiteral("bLink")).toInt();
    }
    return 2;
}

void PrinterClient::SetSearchPrinterList(QString json)
{
    SetPrinterList(json);
}

void PrinterClient::SetCurPrinterInfo(QString json)
{
    // A reply that cannot be parsed leaves the record empty and returns before the port is called.
    m_CurPrinterInfo.clear();
    QJsonParseError err;
    const QJsonDocument d = QJsonDocument::fromJson(json.toUtf8(), &err);
    if (err.error != QJsonParseError::NoError)
        return;
    // The record keeps the materials as reported, including those refused below; only the list
    // handed to the port is filtered.
    m_CurPrinterInfo = d.object().toVariantMap();
    // Only whole material records join the material list, and only with an
    // ID the slicer accepts: one outside its range would be offered and then
    // refuse every slice. Each record left out is named in the log.
    QVariantList mats;
    int damaged = 0;
    // A missing "mats" gives an empty array, and the port then receives an empty list. An element
    // that is no object turns into an empty one and is refused for having no ID.
    for (const QJsonValue& v : d.object().value(QStringLiteral("mats")).toArray()) {
        const QJsonObject m = v.toObject();
        const QJsonValue name = m.value(QStringLiteral("Mat Name"));
        const QString why = MaterialFault(m);
        if (why.isEmpty()) {
            mats.append(m.toVariantMap());
            continue;
        }
        if (++damaged <= kNamedFaults) {
            const QString shown = name.isString() ? QLatin1Char('"') + Shortened(name.toString()) + QLatin1Char('"')
                                                  : QStringLiteral("without a name");
            std::printf("SetCurPrinterInfo() Error: the printer's material %s is left out: %s\n",
                        shown.toUtf8().constData(), why.toUtf8().constData());
        }
    }
    // With 20 refused records, 16 are named above and this line reports the other 4.
    if (damaged > kNamedFaults)
        std::printf("SetCurPrinterInfo() Error: %d more materials of the printer are left out\n",
                    damaged - kNamedFaults);
    std::fflush(stdout);
    if (m_pPrinterSettings)
        m_pPrinterSettings->PrinterMaterials(m_CurPrinterInfo.value(QStringLiteral("sn")).toString(), mats);
}

void PrinterClient::FindTove()
{
    emit openWithFilter(QStringLiteral("Tove app(*.app)"), QStringLiteral("toveapp"));
}

void PrinterClient::Tove(const QString& args, PlatformShell* shell)
{
    if (args == QLatin1String("path")) {
        FindTove();
        return;
    }
    if (args == QLatin1String("reset")) {
        if (m_pPrinterSettings) m_pPrinterSettings->ForgetTovePath();
        emit signal_UICmd(QStringLiteral("tove reset"));
        return;
    }
    // A running application is only asked to show itself; the stored path matters just when none
    // answers.
    if (IsToveLaunched()) {
        LocalSendServerData(QStringLiteral("serv_popup  "));
        return;
    }
    const QString path = m_pPrinterSettings ? m_pPrinterSettings->TovePath() : QString();
    if (path.isEmpty()) {
        emit signal_Prompt(LangTrans::Instance()->Trans_QStr(QStringLiteral("Select tove application manually")), 0);
        FindTove();
        return;
    }
    // Only an executable file is started, on its own: no shell and none of
    // the command's words.
    const QFileInfo info(path);
    // Also catches a stored path whose file has since been moved or removed: the user is asked to
    // choose again.
    if (!info.isFile() || !info.isExecutable()) {
        FindTove();
        return;
    }
    emit signal_Prompt(QLatin1Char('"') + path + QLatin1Char('"'), 0);
    if (shell)
        shell->StartDetached(path, QStringList());
}

void PrinterClient::GetPrinters(PlatformShell* shell)
{
    if (IsToveLaunched()) {
        LocalSendServerData(QStringLiteral("serv_getprinter  "));
        return;
    }
    m_PrinterList.clear();
    emit signal_UICmd(QStringLiteral("serv_getprinter"));
    // Empty arguments match neither "path" nor "reset", so this goes on to start the application
    // or ask for its program.
    Tove(QString(), shell);
}

void PrinterClient::SearchPrinters()
{
    if (IsToveLaunched()) {
        LocalSendServerData(QStringLiteral("serv_searchprinter  "));
        return;
    }
    // Unlike GetPrinters, a search does not start the application; it empties the list and reports
    // the command at once.
    m_PrinterList.clear();
    emit signal_UICmd(QStringLiteral("serv_searchprinter"));
}

void PrinterClient::GetCurDeviceInfo()
{
    LocalSendServerData(QStringLiteral("serv_getcurprinterinfo  "));
}

void PrinterClient::SetCurDevice(const QString& args)
{
    LocalSendServerData(QStringLiteral("serv_setcurdev ") + args);
}

void PrinterClient::SetDia(const QString& args)
{
    LocalSendServerData(QStringLiteral("serv_setdia ") + args);
}

void PrinterClient::SetMat(const QString& args)
{
    const QStringList parts = SplitAtFirstSpace(args);
    // Any first word other than "0" selects the second extruder's material.
    const QString key = parts.at(0) == QLatin1String("0") ? QStringLiteral("E1 Mat") : QStringLiteral("E2 Mat");
    const QVariantMap info = m_pPrinterSettings ? m_pPrinterSettings->MaterialInfo(key) : QVariantMap();
    QString arg = args;
    // With "0 12" and an "E1 Mat" record whose ID is 12, the message carries "0 " and the record
    // as compact JSON. With any other ID the arguments go out unchanged.
    if (info.contains(QStringLiteral("Mat ID")) &&
        QString::number(info.value(QStringLiteral("Mat ID")).toInt()) == parts.at(1)) {
        const QString json = QString::fromUtf8(
            QJsonDocument(QJsonObject::fromVariantMap(info)).toJson(QJsonDocument::Compact));
        arg = parts.at(0) + QLatin1Char(' ') + json;
    }
    LocalSendServerData(QStringLiteral("serv_setmat ") + arg);
}

void PrinterClient::Connecting(int waitMs, const QString& message)
{
    // Emitted before the send, which can block while connecting and writing. The time travels only
    // with this signal; the send does not use it.
    emit signal_Wait(waitMs, true, false, LangTrans::Instance()->Trans_QStr(QStringLiteral("Waiting for printer connection")),
                     QString());
    LocalSendServerData(message);
}

void PrinterClient::ConnectUsbDevice(const QString& args)
{
    Connecting(5000, QStringLiteral("serv_contusbdev ") + args);
}

void PrinterClient::ConnectNetDevice(const QString& args)
{
    Connecting(10000, QStringLiteral("serv_contnetdev ") + args);
}

void PrinterClient::ConnectSerialDevice(const QString& args)
{
    Connecting(8000, QStringLiteral("serv_contserialdev ") + args);
}
