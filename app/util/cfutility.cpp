/*
 * Converts text, takes paths and argument strings apart, edits files and images, and frames socket
 * messages, as free functions that share little beyond cached codec pointers. The longest path is
 * the insertion: InsertFileDataInto opens the source, notes its version, runs FindSplitPoint first
 * when the offset is negative, then streams the text through TextSource into a CSafeFile and
 * commits it over the noted version. CropToCounting does the work of both crop functions,
 * Str2StrList feeds the two number parsers, and UnPack reads the frames PresPack builds.
 */
#include "util/cfutility.h"

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QPainter>
#include <QRegularExpression>
#include <QTextCodec>
#include <QUrl>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/orvassert.h"
#include "files/regularfile.h"
#include "files/safefile.h"
#include "util/RegularFile.h"

namespace {

// The locale codec is looked up once per direction and kept for the process.
// Qt's codecs are process-wide objects, so the pointers stay valid.
QTextCodec* LocaleCodecForEncoding()
{
    // The acquire load pairs with the release store, so a thread that sees the pointer also sees
    // the codec behind it. Two threads that both find null just do the lookup twice. A null result
    // is looked up again on the next call.
    static std::atomic<QTextCodec*> s_codec{nullptr};
    QTextCodec* c = s_codec.load(std::memory_order_acquire);
    if (!c) {
        c = QTextCodec::codecForLocale();
        s_codec.store(c, std::memory_order_release);
    }
    return c;
}

QTextCodec* LocaleCodecForDecoding()
{
    static std::atomic<QTextCodec*> s_codec{nullptr};
    QTextCodec* c = s_codec.load(std::memory_order_acquire);
    if (!c) {
        c = QTextCodec::codecForLocale();
        s_codec.store(c, std::memory_order_release);
    }
    return c;
}

size_t LengthToNul(const char* data, size_t n)
{
    // The search is bounded by n, so the data needs no terminator. The bytes "ab", zero, "c" with
    // n = 4 give 2; without a zero byte the result is n.
    const void* nul = std::memchr(data, 0, n);
    return nul ? static_cast<size_t>(static_cast<const char*>(nul) - data) : n;
}

}  // namespace

// ---- Text conversion -------------------------------------------------------

std::string ConvertQString(const QString& str)
{
    QTextCodec* codec = LocaleCodecForEncoding();
    const QByteArray bytes = codec ? codec->fromUnicode(str) : str.toLocal8Bit();
    // Cutting at the zero byte keeps size() and c_str() in agreement; a U+0000 in the text would
    // otherwise leave bytes that C calls do not see.
    return std::string(bytes.constData(), LengthToNul(bytes.constData(), bytes.size()));
}

QString ConvertStdString(const std::string& str)
{
    // The cut comes before decoding, so bytes behind a zero byte cannot add characters to the
    // result.
    const int n = static_cast<int>(LengthToNul(str.data(), str.size()));
    QTextCodec* codec = LocaleCodecForDecoding();
    return codec ? codec->toUnicode(str.data(), n) : QString::fromLocal8Bit(str.data(), n);
}

std::string ConvertFileName(const QString& str)
{
    return ConvertQString(str);
}

void ConvertStdFileName(std::string& str)
{
    // The round trip can change the string: bytes the codec cannot decode come back as its
    // substitute, and whatever follows a zero byte is lost.
    str = ConvertQString(ConvertStdString(str));
}

// ---- Paths -----------------------------------------------------------------

QString GetFileDir(const QString& path)
{
    return QFileInfo(path).path();
}

QString GetFileName(const QString& path)
{
    return QFileInfo(path).fileName();
}

QString GetFileCompleteBaseName(const QString& path)
{
    return QFileInfo(path).completeBaseName();
}

QString GetFileExt(const QString& path)
{
    return QFileInfo(path).suffix();
}

QString URL2FileName(const QString& text)
{
    const QUrl url(text);
    if (url.isValid() && url.scheme() == QLatin1String("file"))
        return url.toLocalFile();
    return text;
}

QString InsertSuffixFileName(const QString& path, const QString& suffix)
{
    // The suffix goes before the last extension: "d/a.tar.gz" with "_1" gives "d/a.tar_1.gz". A
    // bare name gains "./", because path() is "." for it.
    const QFileInfo info(path);
    // A name without an extension gets no dot of its own ("plain" becomes
    // "plain_1"); one that ends in a dot keeps it.
    const QString ext = info.suffix();
    const bool dot = !ext.isEmpty() || info.fileName().endsWith('.');
    return info.path() + "/" + info.completeBaseName() + suffix + (dot ? "." + ext : QString());
}

QString ReplaceFileExt(const QString& path, const QString& ext)
{
    const QFileInfo info(path);
    // The dot is written even when `ext` is empty, so "d/a.txt" then becomes "d/a.". Just the last
    // extension is replaced: "d/a.tar.gz" with "zip" gives "d/a.tar.zip".
    return info.path() + "/" + info.completeBaseName() + "." + ext;
}

QString InsertUnExistIDinFilePath(const QString& path, const QString& separator, int start)
{
    if (!QFileInfo::exists(path))
        return path;
    // The counter is wider than `start`, so counting on from a value near the int limit does not
    // overflow. With "d/a.txt" taken, separator "_" and start 0, the first candidate is "d/a.txt"
    // again, then "d/a_1.txt". Existence is tested, but no file is created to hold the name.
    for (long long n = start;; ++n) {
        const QString s = n == 0 ? QString() : separator + QString::number(n);
        const QString candidate = InsertSuffixFileName(path, s);
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
}

QString GetAccountName()
{
    // "/home/user1" gives "user1"; a home folder of "/" has no last component and gives "Unknown".
    const QString name = QDir::home().dirName();
    return name.isEmpty() ? QStringLiteral("Unknown") : name;
}

// ---- Files and folders -----------------------------------------------------

bool FileExists(const QString& path)
{
    return QFileInfo::exists(path) && QFileInfo(path).isFile();
}

bool CreateDir(const QString& path)
{
    // mkpath also succeeds when the folder is already there, so true does not mean that it was
    // created by this call.
    const bool ok = QDir().mkpath(path);
    std::printf("Create path: %s%s\n", ConvertQString(path).c_str(), ok ? "  Success" : "  failed");
    // Flushing makes the line appear at once even when the output is a pipe and therefore
    // buffered.
    std::fflush(stdout);
    return ok;
}

bool DirExists(const QString& path, bool create)
{
    if (QFileInfo(path).isDir())
        return true;
    // Unlike CreateDir this prints nothing. When the path names a regular file, mkpath fails and
    // the result is false.
    return create ? QDir().mkpath(path) : false;
}

bool RemoveDir(const QString& path, bool removeSelf)
{
    // QDir takes an empty path as the current directory, so without this test the call would empty
    // the working folder.
    if (path.isEmpty())
        return false;
    // Never through a link: what it leads to is not this folder's.
    if (QFileInfo(path).isSymLink())
        return false;
    QDir dir(path);
    // A folder that is already gone counts as removed.
    if (!dir.exists())
        return true;
    // System makes dangling links and special files show up in the list. NoDotAndDotDot keeps the
    // recursion from entering the folder itself or its parent.
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo& e : entries) {
        // A link is removed as a link, whatever it points at.
        if (e.isSymLink() || !e.isDir())
            QFile::remove(e.absoluteFilePath());
        else
            RemoveDir(e.absoluteFilePath(), true);
    }
    // Single removals above are not checked one by one; rmdir refuses a folder that still holds
    // something, so a leftover at any depth, hidden entries included, shows up here as false.
    if (removeSelf)
        return QDir().rmdir(path);
    return true;
}

bool CopyFileQT(const QString& from, const QString& to)
{
    // QFile::copy does not overwrite, so an existing target has to go first.
    if (QFileInfo::exists(to))
        QFile::remove(to);
    return QFile::copy(from, to);
}

QString MoveDamagedAside(const QString& path)
{
    const QByteArray from = QFile::encodeName(path);
    struct stat st;
    // lstat looks at the name itself, so a dangling link can be moved too. A missing source ends
    // here with an empty string, before any name is tried.
    if (::lstat(from.constData(), &st) != 0)
        return QString();
    for (long long n = 0;; ++n) {
        const QString aside = path + QStringLiteral(".damaged") + (n == 0 ? QString() : "." + QString::number(n));
        const QByteArray to = QFile::encodeName(aside);
        // Never over a name that is taken, not even by a dangling link.
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
            return aside;
        // A taken name leads to the next number. EINVAL and ENOSYS mean the exclusive rename is
        // not supported here and lead to the fallback below; any other error would meet the next
        // names as well, so the search stops.
        if (errno == EEXIST)
            continue;
        if (errno != EINVAL && errno != ENOSYS)
            return QString();
        // A file system without the exclusive rename: a free name is looked
        // for first.
        if (::lstat(to.constData(), &st) == 0)
            continue;
        return ::rename(from.constData(), to.constData()) == 0 ? aside : QString();
    }
}

bool ReadFileToString(const std::string& path, std::vector<std::string>& lines)
{
    FILE* f = FOpenRegularFile(path, "r");
    if (!f)
        return false;
    // Every line feed ends a line; what follows the last one is a line too.
    std::string pending;
    // `pending` carries a line across block borders, so a line may be longer than the buffer. The
    // text "ab\ncd" yields "ab\n" and "cd"; a file ending in a line feed yields no empty last
    // line.
    char buf[4095];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) {
        const char* p = buf;
        const char* end = buf + n;
        while (p < end) {
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', end - p));
            if (!nl) {
                pending.append(p, end - p);
                break;
            }
            pending.append(p, nl + 1 - p);
            lines.push_back(std::move(pending));
            // A moved-from string has an unspecified value, so it is cleared before the next line
            // is collected in it.
            pending.clear();
            p = nl + 1;
        }
    }
    std::fclose(f);
    if (!pending.empty())
        lines.push_back(std::move(pending));
    return true;
}

bool IsTextFile(const QString& path)
{
    QFile file(path);
    if (!OpenRegularQFile(file, QIODevice::ReadOnly))
        return false;
    char buf[512];
    const qint64 n = file.read(buf, sizeof(buf));
    file.close();
    if (n < 0)
        return false;
    for (qint64 i = 0; i < n; ++i) {
        // Plain char may be signed, and a byte such as 0xC3 would then be negative and pass the
        // test against 127. Text with UTF-8 characters outside ASCII in the sampled part therefore
        // gives false.
        const unsigned char b = static_cast<unsigned char>(buf[i]);
        if (b == 0 || b > 127)
            return false;
    }
    return true;
}

int FindTextLineIdx(const QString& path, const QString& text, int count)
{
    QFile file(path);
    if (!OpenRegularQFile(file, QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    // Lines are counted whole, as InsertFileData counts them, so the number
    // found can be handed to it. A long line is read in pieces; the end of
    // the previous piece is kept so a text across two pieces is found.
    const QByteArray needle = text.toUtf8();
    QByteArray carry;
    int line = 1;
    // A `count` of zero or less reads nothing and gives -1. The number goes up only after a piece
    // that ends in a line feed, so the pieces of one long line share their number.
    while (line <= count) {
        const QByteArray piece = file.readLine(64 * 1024);
        if (piece.isEmpty())
            break;
        const QByteArray hay = carry + piece;
        if (hay.contains(needle))
            return line;
        if (piece.endsWith('\n')) {
            ++line;
            carry.clear();
        } else {
            // A match across two pieces has at most all but one of its bytes in the earlier one:
            // for a 5-byte text the last 4 bytes suffice. The lower bound of 0 covers an empty
            // text.
            carry = hay.right(std::max(needle.size() - 1, 0));
        }
    }
    return -1;
}

namespace {

// Reads a file in large blocks with every carriage return removed, as a file
// opened in text mode delivers it.
class TextSource {
public:
    // The descriptor is borrowed: the caller closes it and sets its position. The buffer holds 1
    // MiB.
    explicit TextSource(int fd) : m_fd(fd), m_buf(1 << 20) {}

    // Next block of text; empty at the end. Sets `error` on a read failure.
    bool Next(const char*& data, size_t& n, bool& error)
    {
        // The returned pointer leads into the buffer and holds until the next call. False stands
        // for both the end and a failure, so callers look at `error` after their loop.
        for (;;) {
            ssize_t got;
            do {
                got = ::read(m_fd, m_buf.data(), m_buf.size());
            } while (got < 0 && errno == EINTR);
            if (got < 0) {
                error = true;
                return false;
            }
            if (got == 0)
                return false;
            char* p = m_buf.data();
            size_t len = static_cast<size_t>(got);
            // Compaction works in place because the write index never passes the read index:
            // "a\r\nb" becomes "a\nb" with length 3. Blocks without a carriage return skip the
            // copying.
            if (std::memchr(p, '\r', len)) {
                size_t w = 0;
                for (size_t i = 0; i < len; ++i)
                    if (p[i] != '\r')
                        p[w++] = p[i];
                len = w;
            }
            // A block of nothing but carriage returns is empty now, yet not the end of the file,
            // so reading goes on.
            if (len == 0)
                continue;
            data = p;
            n = len;
            return true;
        }
    }

private:
    int m_fd;
    std::vector<char> m_buf;
};

bool WriteAll(FILE* out, const char* data, size_t n)
{
    return n == 0 || std::fwrite(data, 1, n, out) == n;
}

// Length of the text before the split point: the end of the first nLines
// lines plus nOffset bytes (not past the end, not before the start).
bool FindSplitPoint(int fd, int nLines, long long nOffset, long long& split)
{
    // Positions count the text after carriage returns are dropped, the same text the copying pass
    // sees, so the result can be used there directly. For "ab\ncd\nef" with 2 lines and offset -1,
    // the lines end at 6 and the split is 5, just before the second line feed.
    TextSource src(fd);
    const char* data;
    size_t n;
    bool error = false;
    long long pos = 0;
    long long linesLeft = nLines;
    bool linesDone = linesLeft <= 0;
    long long lineEnd = 0;
    while (src.Next(data, n, error)) {
        if (!linesDone) {
            const char* p = data;
            const char* end = data + n;
            while (p < end) {
                const char* nl = static_cast<const char*>(std::memchr(p, '\n', end - p));
                if (!nl)
                    break;
                p = nl + 1;
                if (--linesLeft == 0) {
                    linesDone = true;
                    lineEnd = pos + (p - data);
                    break;
                }
            }
        }
        // Reading continues after the lines are found, because `pos` must end up as the whole
        // length for the upper limit below.
        pos += static_cast<long long>(n);
    }
    if (error)
        return false;
    if (!linesDone)
        lineEnd = pos;  // fewer lines than asked for: after the whole text
    long long s = lineEnd + nOffset;
    if (s < 0)
        s = 0;
    if (s > pos)
        s = pos;
    split = s;
    return true;
}

}  // namespace

bool InsertFileData(const QString& path, int nLines, const QByteArray& data, int nOffset,
                    bool bNewLineBefore, bool bNewLineAfter)
{
    // A default version is passed as the expected one, and both Insert_Superseded and
    // Insert_Failed turn into false.
    return InsertFileDataInto(path, CFileVersion(), nLines, data, nOffset, bNewLineBefore, bNewLineAfter) ==
           Insert_Done;
}

int InsertFileDataInto(const QString& path, const CFileVersion& expected, int nLines, const QByteArray& data,
                       int nOffset, bool bNewLineBefore, bool bNewLineAfter, std::string* reason)
{
    const std::string source = ConvertFileName(path);
    auto fail = [reason](const std::string& why) {
        if (reason)
            *reason = why;
        return int(Insert_Failed);
    };

    const int in = OpenRegularFile(source);
    if (in < 0)
        return fail(std::strerror(errno));
    // Closes the source on each return below, early ones included.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closeIn{in};
    // The text read is the text of this version of the file; it replaces
    // the file only while the name still shows that version.
    const CFileVersion version = CFileVersion::OfDescriptor(in);
    if (expected.Valid() && version != expected)
        return Insert_Superseded;

    // The split point comes from one counting pass when the offset reaches
    // back before the end of the lines; otherwise the copy finds it itself.
    long long split = -1;
    // The copy cannot step back into bytes it has already written, so a negative offset needs its
    // split point beforehand. The counting pass moves the shared descriptor to the end, hence the
    // rewind.
    if (nOffset < 0) {
        if (!FindSplitPoint(in, nLines, nOffset, split) || ::lseek(in, 0, SEEK_SET) != 0)
            return fail(std::strerror(errno ? errno : EIO));
    }

    CSafeFile out;
    if (!out.Open(source))
        return fail(out.Reason());
    FILE* const f = out.File();

    bool ok = true;
    TextSource src(in);
    const char* block;
    size_t n;
    bool readError = false;
    bool inserted = false;
    // These counters live outside the loop because the lines and the offset may stretch over
    // several blocks. `pos` is the length of the text in the blocks already handled.
    long long linesLeft = nLines;
    long long offsetLeft = nOffset > 0 ? nOffset : 0;
    long long pos = 0;

    // After a failed write the remaining ones are skipped. With both flags set, data "X" is
    // written as "\nX\n".
    auto insertData = [&]() {
        if (bNewLineBefore)
            ok = ok && WriteAll(f, "\n", 1);
        ok = ok && WriteAll(f, data.constData(), static_cast<size_t>(data.size()));
        if (bNewLineAfter)
            ok = ok && WriteAll(f, "\n", 1);
        inserted = true;
    };

    while (ok && src.Next(block, n, readError)) {
        const char* p = block;
        const char* end = block + n;
        if (!inserted) {
            // Find where the data goes inside this block, if it does.
            const char* at = nullptr;
            if (split >= 0) {
                // The comparison includes equality, so a split at the very end of a block is
                // served now: split 10 with a first block of 10 bytes puts the data right after
                // it.
                if (split - pos <= static_cast<long long>(n))
                    at = block + (split - pos);
            } else {
                const char* q = p;
                while (linesLeft > 0 && q < end) {
                    const char* nl = static_cast<const char*>(std::memchr(q, '\n', end - q));
                    if (!nl) {
                        q = end;
                        break;
                    }
                    q = nl + 1;
                    --linesLeft;
                }
                // `q` now stands behind the last counted line. For "ab\ncd" with 1 line and offset
                // 1, `q` is at 3 and `at` at 4, giving "ab\nc", the data, then "d". An offset of 5
                // with room for 3 leaves 2 for the next block. With nLines of 0 or less the offset
                // counts from the start of the text.
                if (linesLeft <= 0) {
                    const long long room = end - q;
                    if (offsetLeft <= room) {
                        at = q + offsetLeft;
                        offsetLeft = 0;
                    } else {
                        offsetLeft -= room;
                    }
                }
            }
            if (at) {
                ok = WriteAll(f, p, static_cast<size_t>(at - p));
                insertData();
                // Moving `p` lets the common write below put out the part after the data without
                // repeating the part before it.
                p = at;
            }
        }
        if (ok && p < end)
            ok = WriteAll(f, p, static_cast<size_t>(end - p));
        pos += static_cast<long long>(n);
    }
    // Saved at once, since later calls, Abort among them, may overwrite errno.
    const int readErrno = errno;
    // Reached for an empty file and for one with fewer lines or bytes than asked for.
    if (ok && !readError && !inserted)
        insertData();  // the split point is the end of the text
    if (readError) {
        out.Abort();
        return fail(std::strerror(readErrno));
    }

    // The new text replaces the original in one step; until then the
    // original is untouched.
    if (out.CommitOver(version))
        return Insert_Done;
    if (out.Superseded())
        return Insert_Superseded;
    return fail(out.Reason().empty() ? std::string(std::strerror(EIO)) : out.Reason());
}

QString SelectFile(const QString&, const QString&, bool, bool, const QString&)
{
    // The condition is false whatever the text; the text just appears in the asserted expression.
    ORV_ASSERT(0 && "Can't use file dialog");
    return QString();
}

// ---- Command arguments -----------------------------------------------------

QStringList SplitAtFirstSpace(const QString& text)
{
    // "  open  a b" gives "open" and "a b". The list has two items even for empty or blank text,
    // which lets UnPack index both without a check.
    const int len = text.size();
    int i = 0;
    while (i < len && text.at(i) == QLatin1Char(' '))
        ++i;
    const int wordStart = i;
    while (i < len && text.at(i) != QLatin1Char(' '))
        ++i;
    const QString word = text.mid(wordStart, i - wordStart);
    while (i < len && text.at(i) == QLatin1Char(' '))
        ++i;
    return QStringList{word, text.mid(i)};
}

QStringList Str2StrList(const QString& text)
{
    // The quoted form stands first, so a quoted item is taken whole with its commas and spaces:
    // `a, "b c" d` gives "a", "b c" and "d". The pattern is compiled once and reused.
    static const QRegularExpression re(QStringLiteral("(\"([^\"]*)\"|[^\", ]+)"));
    QStringList items;
    QRegularExpressionMatchIterator it = re.globalMatch(text);
    while (it.hasNext()) {
        // Trimming happens while the quotes are still on, so spaces just inside them survive. An
        // item of two quotes becomes empty and is dropped.
        QString item = it.next().captured(0).trimmed();
        item.remove(QLatin1Char('"'));
        if (!item.isEmpty())
            items.append(item);
    }
    return items;
}

std::vector<int> Str2IntVec(const QString& text)
{
    std::vector<int> values;
    // Items that are no decimal int, or do not fit one, are left out, so later values move up:
    // "1,x,3" gives 1 and 3.
    for (const QString& item : Str2StrList(text)) {
        bool ok = false;
        const int v = item.toInt(&ok, 10);
        if (ok)
            values.push_back(v);
    }
    return values;
}

std::vector<double> Str2DoubleVec(const QString& text)
{
    // The C locale fixes the point as decimal sign whatever the user's settings. An unquoted "1,5"
    // has already been split into 1 and 5.
    const QLocale c = QLocale::c();
    std::vector<double> values;
    for (const QString& item : Str2StrList(text)) {
        bool ok = false;
        const double v = c.toDouble(item, &ok);
        if (ok)
            values.push_back(v);
    }
    return values;
}

// ---- Hex text --------------------------------------------------------------

std::string BinToHex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.resize(bytes.size() * 2);
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Without the unsigned cast a byte above 127 could be negative and index outside the digit
        // table. The high half comes first: 0x4F gives "4f".
        const unsigned char b = static_cast<unsigned char>(bytes[i]);
        hex[2 * i] = digits[b >> 4];
        hex[2 * i + 1] = digits[b & 15];
    }
    return hex;
}

std::string HexToBin(const std::string& hex)
{
    std::string bytes;
    bytes.reserve(hex.size() / 2);
    // -1 means that no digit is waiting. Skipped characters leave a waiting digit in place, so "4
    // f" still gives the byte 0x4F; an unpaired last digit is dropped.
    int high = -1;
    for (const char ch : hex) {
        int v;
        if (ch >= '0' && ch <= '9')
            v = ch - '0';
        else if (ch >= 'a' && ch <= 'f')
            v = ch - 'a' + 10;
        else if (ch >= 'A' && ch <= 'F')
            v = ch - 'A' + 10;
        else
            continue;
        if (high < 0) {
            high = v;
        } else {
            bytes.push_back(static_cast<char>((high << 4) | v));
            high = -1;
        }
    }
    return bytes;
}

// ---- Images ----------------------------------------------------------------

QByteArray ReadImage2ByteArray(const QString& path)
{
    QByteArray bytes;
    if (!QFileInfo::exists(path))
        return bytes;
    const QImage image = ReadRegularImage(path);
    if (image.isNull())
        return bytes;
    // The file is decoded and encoded anew, so the bytes are PNG whatever format the file had.
    Image2ByteArray(image, bytes, QStringLiteral("PNG"));
    return bytes;
}

QSize Image2ByteArray(const QImage& image, QByteArray& bytes, const QString& format)
{
    bytes.clear();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    const QByteArray fmt = format.toLatin1();
    image.save(&buffer, fmt.constData());
    buffer.close();
    // The size is the image's own and does not depend on how the encoding went.
    return image.size();
}

int Txt2Image(const QString& text, QFont& font, int pixelSize, QImage& image)
{
    if (pixelSize <= 0)
        return -1;
    font.setPixelSize(pixelSize);
    const int lines = text.count(QLatin1Char('\n'));
    const QFontMetrics metrics(font);
    // boundingRect treats line feeds as ordinary characters, so it measures all the text as one
    // line. Its height is therefore multiplied by the number of lines: one line feed and a height
    // of 12 give 12 * 2 + 8 = 32.
    const QRect r = metrics.boundingRect(text);
    const long long w = static_cast<long long>(r.width()) + 8;
    const long long h = static_cast<long long>(r.height()) * (lines + 1) + 8;
    // The sizes are computed in long long so that this check sees the true product, not an
    // overflowed int. On refusal `image` is unchanged, but the font already has its new size.
    if (w <= 0 || h <= 0 || w > 32767 || h > 32767)
        return -1;
    QImage out(static_cast<int>(w), static_cast<int>(h), QImage::Format_ARGB32);
    if (out.isNull())
        return -1;
    out.fill(qRgba(255, 255, 255, 0));
    {
        // The inner block ends the painter before `out` is handed over. DestinationOver paints
        // beneath what is there, and since the image is fully transparent the text shows
        // unaltered.
        QPainter painter(&out);
        painter.setCompositionMode(QPainter::CompositionMode_DestinationOver);
        painter.setFont(font);
        painter.setPen(QColor(0, 0, 0, 255));
        painter.drawText(out.rect(), Qt::AlignLeft | Qt::AlignVCenter, text);
    }
    image = out;
    return 0;
}

void ConvertImageToTransparent(QImage& image)
{
    if (image.isNull())
        return;
    // Images without an alpha channel gain one; otherwise no pixel could
    // become transparent.
    if (image.format() != QImage::Format_ARGB32)
        image = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        // The non-const scanLine detaches the image, so other QImage objects sharing these pixels
        // keep theirs. The match is exact: 0xFFFEFEFE stays opaque.
        QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (row[x] == 0xFFFFFFFFu)
                row[x] = 0x00FFFFFFu;
    }
}

namespace {

// Shrinks the image to the smallest rectangle holding each pixel for which `counts` is true;
// pixels inside it stay as they are, counted or not.
template <typename Counts>
void CropToCounting(QImage& image, Counts counts)
{
    if (image.isNull())
        return;
    // The rows are read as QRgb below, which needs 32 bits per pixel. An image that already has
    // them keeps its format.
    if (image.depth() != 32)
        image = image.convertToFormat(QImage::Format_ARGB32);
    // The box starts inside out, so the first counted pixel sets all four sides, and `right` still
    // at -1 means none was found; the image then becomes null.
    int left = image.width(), right = -1, top = image.height(), bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (!counts(row[x]))
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right < 0) {
        image = QImage();
        return;
    }
    // Both corners belong to the rectangle: counted pixels at (2,1) and (5,3) give an image of 4
    // by 3.
    image = image.copy(QRect(QPoint(left, top), QPoint(right, bottom)));
}

}  // namespace

void RemoveImageTransparent(QImage& image)
{
    CropToCounting(image, [](QRgb p) { return qAlpha(p) != 0; });
}

void RemoveImageBorderColor(QImage& image, unsigned int color)
{
    // Alpha takes part in the comparison, so 0xFFFFFFFF does not match a transparent white of
    // 0x00FFFFFF.
    CropToCounting(image, [color](QRgb p) { return p != color; });
}

// ---- Local-socket frame and JSON command -----------------------------------

QString PresPack(const QString& tag, const QString& body)
{
    // Tag "T" and body "hello" give "T5 hello".
    return tag + QString::number(body.size()) + QLatin1Char(' ') + body;
}

bool UnPack(const QString& tag, QString& frame)
{
    const QStringList parts = SplitAtFirstSpace(frame);
    QString head = parts.at(0);
    if (!head.contains(tag))
        return false;
    if (!tag.isEmpty())
        head.remove(tag);
    bool ok = false;
    // "T5 hello world" with tag "T" leaves "5" here and "hello" as the new frame. An unreadable
    // number counts as 0 and empties the frame, while a negative one, or one not below the length
    // of the rest, keeps the whole rest.
    int n = head.toInt(&ok, 10);
    if (!ok)
        n = 0;
    const QString& rest = parts.at(1);
    frame = (n < 0 || n >= rest.size()) ? rest : rest.left(n);
    return true;
}

QString PackJSONCmd(const QStringList& list)
{
    // A last name without a value is left out, and a repeated name keeps its later value. Numbers
    // stay strings: "n", "5" gives {"n":"5"}.
    QJsonObject obj;
    for (int i = 0; i + 1 < list.size(); i += 2)
        obj.insert(list.at(i), list.at(i + 1));
    return QString::fromUtf8(QJsonDocument(obj).toJson(QJsonDocument::Compact));
}
