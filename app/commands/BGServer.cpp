// The standard-input and command-file readers of the command processor.
#include "commands/BGServer.h"
#include "commands/CmdProcessor.h"
#include "util/BoxText.h"
#include "util/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextCodec>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>

BGServer* BGServer::m_Instance = nullptr;
std::mutex BGServer::m_Mutex;

namespace {

std::atomic<int> s_runningReaders{0};

std::mutex s_hookMutex;
std::function<void(const QString&)> s_afterRead;

// Emits the command through the link; false once the object has left it.
bool PushThroughLink(BGServer::Link& link, const QString& cmd)
{
    std::lock_guard<std::mutex> lock(link.mutex);
    if (!link.target)
        return false;
    link.target->PushCmd(cmd);
    return true;
}

// The head of a refused line that names it in the log: its first word,
// itself cut to a few dozen characters.
QString RefusedHead(const QByteArray& head)
{
    constexpr int kHeadChars = 40;
    int end = 0;
    while (end < head.size() && end < kHeadChars * 4 && head[end] != ' ' && head[end] != '\t')
        ++end;
    return boxtext::Head(QString::fromUtf8(head.constData(), end), kHeadChars, QStringLiteral("..."));
}

void RefuseLongLine(const QByteArray& head, qint64 bytes)
{
    CmdProcessor::LogLine(QStringLiteral("Command refused: ") + RefusedHead(head) +
                       QStringLiteral(": the line holds %1 bytes, more than the %2 a command line may hold")
                           .arg(bytes)
                           .arg(BGServer::kMaxLineBytes));
}

// Reads one line of the file (without its break) into line, at most
// kMaxLineBytes of it: the rest of a longer line is read into scratch and
// dropped, and its whole length goes to bytes. 1 for a line taken, 0 for
// one too long, -1 when the file cannot be read on.
int ReadBoundedLine(QFile& f, QByteArray& scratch, QByteArray& line, qint64& bytes)
{
    scratch.resize(int(BGServer::kMaxLineBytes + 2));
    qint64 n = f.readLine(scratch.data(), scratch.size());
    if (n <= 0)
        return -1;
    line = QByteArray(scratch.constData(), int(n));
    bytes = n;
    if (line.endsWith('\n') || f.atEnd()) {
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        bytes = line.size();
        return bytes <= BGServer::kMaxLineBytes ? 1 : 0;
    }
    // Past the bound: what is left of the line goes through the same
    // buffer, never held whole.
    bool broken = false;
    while (!broken && !f.atEnd()) {
        n = f.readLine(scratch.data(), scratch.size());
        if (n <= 0)
            break;
        broken = scratch.at(int(n) - 1) == '\n';
        bytes += n - (broken ? (n > 1 && scratch.at(int(n) - 2) == '\r' ? 2 : 1) : 0);
    }
    return 0;
}

void RefuseUndecodable(const QByteArray& line)
{
    CmdProcessor::LogLine(QStringLiteral("Command refused: ") + RefusedHead(line) +
                          QStringLiteral(": the line is not %1 text, so a file name in it would not reach "
                                         "the file system as written")
                              .arg(QString::fromLatin1(QTextCodec::codecForLocale()->name())));
}

// Hands on each line of the open command file, in order.
void EmitLines(QFile& f, BGServer::Link& link)
{
    QByteArray scratch, line;
    qint64 bytes = 0;
    while (!f.atEnd()) {
        const int taken = ReadBoundedLine(f, scratch, line, bytes);
        if (taken < 0)
            break;
        if (taken == 0) {
            RefuseLongLine(line, bytes);
            continue;
        }
        const int nul = line.indexOf('\0');
        if (nul >= 0)
            line.truncate(nul);
        // A path in the line reaches the file system through encodeName:
        // the line is taken only when that gives its own bytes back.
        const QString cmd = QFile::decodeName(line);
        if (QFile::encodeName(cmd) != line) {
            RefuseUndecodable(line);
            continue;
        }
        PushThroughLink(link, cmd);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

// Where the file under path is moved to be compared with the file read:
// beside it (a rename stays on its file system), under a name of this
// process.
QString AsideName(const QString& path)
{
    const QFileInfo info(path);
    return info.dir().filePath(QStringLiteral(".") + info.fileName() + QStringLiteral(".read-") +
                               QString::number(::getpid()));
}

// Reads the command file open in f under path, then takes that file off
// the name and no other. Whatever lies under the name is moved aside in one
// step and removed when it is the file read; a file renamed onto the name
// while this one was read is the one moved aside instead, and it is read in
// turn, then removed.
void ReadCommandFile(BGServer::Link& link, QFile& f, const QString& path)
{
    const QString aside = AsideName(path);
    const QByteArray pathBytes = QFile::encodeName(path), asideBytes = QFile::encodeName(aside);
    bool readingAside = false;
    for (;;) {
        struct stat wasRead {};
        const bool known = ::fstat(f.handle(), &wasRead) == 0;
        EmitLines(f, link);
        f.close();
        if (readingAside) {
            ::unlink(asideBytes.constData());
            return;
        }
        {
            std::lock_guard<std::mutex> lock(s_hookMutex);
            if (s_afterRead)
                s_afterRead(path);
        }
        // Gone already (removed by another), or not ours to remove.
        if (::rename(pathBytes.constData(), asideBytes.constData()) != 0)
            return;
        // Compared as read: through a link, the file it leads to.
        struct stat moved {};
        if (!known || (::stat(asideBytes.constData(), &moved) == 0 && moved.st_dev == wasRead.st_dev &&
                       moved.st_ino == wasRead.st_ino)) {
            ::unlink(asideBytes.constData());
            return;
        }
        f.setFileName(aside);
        QString why;
        if (!OpenRegularQFile(f, QIODevice::ReadOnly | QIODevice::Text, &why)) {
            // No file to read (a FIFO, a folder): back under the name,
            // where the reader says so, unless a newer file took it.
            if (::renameat2(AT_FDCWD, asideBytes.constData(), AT_FDCWD, pathBytes.constData(), RENAME_NOREPLACE) != 0)
                CmdProcessor::LogLine(QStringLiteral("Command refused: command file ") + aside +
                                      QStringLiteral(": ") + why);
            return;
        }
        readingAside = true;
    }
}

}  // namespace

BGServer::BGServer(QObject* parent) : QObject(parent), m_Link(std::make_shared<Link>())
{
    m_Link->target = this;
}

BGServer::~BGServer()
{
    std::lock_guard<std::mutex> lock(m_Link->mutex);
    m_Link->target = nullptr;
}

BGServer* BGServer::Instance()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (!m_Instance)
        m_Instance = new BGServer(nullptr);
    return m_Instance;
}

int BGServer::RunningReaders()
{
    return s_runningReaders.load();
}

void BGServer::StartConsoleThread()
{
    ++s_runningReaders;  // counted from the start, so a caller never misses it
    m_ConsoleThread = std::thread(&BGServer::Thread_ReadConsole, m_Link);
    m_ConsoleThread.detach();
}

void BGServer::StartBatfileThread()
{
    ++s_runningReaders;
    m_bBatfileRunning = true;
    m_BatfileThread = std::thread(&BGServer::Thread_ReadBatFile, m_Link, this);
    m_BatfileThread.detach();
}

void BGServer::PushCmd(const QString& cmd)
{
    emit signal_BGCmd(cmd);
}

void BGServer::SetBatfilePath(const QString& path)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_strBatfilePath = path;
}

void BGServer::SetAfterReadHook(std::function<void(const QString& path)> hook)
{
    std::lock_guard<std::mutex> lock(s_hookMutex);
    s_afterRead = std::move(hook);
}

void BGServer::Thread_ReadConsole(std::shared_ptr<Link> link)
{
    struct Done {
        ~Done() { --s_runningReaders; }
    } done;
    std::string word;
    qint64 bytes = 0;
    for (;;) {
        // One word, of which at most kMaxLineBytes are kept.
        word.clear();
        bytes = 0;
        int c = std::cin.get();
        while (c != EOF && std::isspace(c))
            c = std::cin.get();
        while (c != EOF && !std::isspace(c)) {
            if (bytes++ < kMaxLineBytes)
                word.push_back(static_cast<char>(c));
            c = std::cin.get();
        }
        if (bytes == 0)
            return;  // end of the input
        if (bytes > kMaxLineBytes) {
            RefuseLongLine(QByteArray::fromStdString(word), bytes);
            continue;
        }
        if (!PushThroughLink(*link, QString::fromUtf8(word.data(), static_cast<int>(word.size()))))
            return;  // released: the word is dropped and reading ends
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

void BGServer::Thread_ReadBatFile(std::shared_ptr<Link> link, BGServer* self)
{
    struct Done {
        ~Done() { --s_runningReaders; }
    } done;
    // `self` stays valid until this reader acknowledges the stop: the
    // release waits for that while this reader runs. Between two reads the
    // reader sleeps the whole interval, woken early only by a stop request.
    int stop = self->m_nStopState.load();
    // A file that is there but cannot be read is said once, not at every
    // read; said again when the reason changes.
    QString refused;
    while (stop == 0) {
        {
            std::unique_lock<std::mutex> lock(self->m_WakeMutex);
            self->m_Wake.wait_for(lock, std::chrono::milliseconds(self->m_nBatfileInterval),
                                  [self] { return self->m_nStopState.load() != 0; });
        }
        stop = self->m_nStopState.load();
        if (stop != 0)
            break;
        QString path;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            path = self->m_strBatfilePath;
        }
        QFile f(path);
        QString why;
        if (!path.isEmpty() && !OpenRegularQFile(f, QIODevice::ReadOnly | QIODevice::Text, &why)) {
            // No file yet is the usual wait for the next one.
            if (!QFile::exists(path))
                why.clear();
            if (!why.isEmpty() && why != refused)
                CmdProcessor::LogLine(QStringLiteral("Command refused: command file ") + path + QStringLiteral(": ") + why);
            refused = why;
        } else if (!path.isEmpty()) {
            refused.clear();
            ReadCommandFile(*link, f, path);
        }
        stop = self->m_nStopState.load();
    }
    // Told under the lock: once it is released the object may go.
    std::lock_guard<std::mutex> lock(self->m_WakeMutex);
    self->m_nStopState.store(stop + 1);
    self->m_bBatfileRunning = false;
    self->m_Wake.notify_all();
}

void BGServer::ReleaseInstance()
{
    BGServer* obj;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        obj = m_Instance;
        if (!obj)
            return;
        m_Instance = nullptr;
    }
    int old;
    {
        std::lock_guard<std::mutex> lock(obj->m_WakeMutex);
        old = obj->m_nStopState.fetch_add(1);
    }
    obj->m_Wake.notify_all();
    // Only the command-file reader acknowledges; the request wakes it.
    if (old <= 0) {
        std::unique_lock<std::mutex> lock(obj->m_WakeMutex);
        obj->m_Wake.wait(lock, [obj] { return obj->m_nStopState.load() >= 2 || !obj->m_bBatfileRunning.load(); });
    }
    {
        std::lock_guard<std::mutex> lock(obj->m_Link->mutex);
        obj->m_Link->target = nullptr;
    }
    obj->deleteLater();
}
