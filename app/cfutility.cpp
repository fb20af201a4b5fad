/*
 * Encodes QString text in the locale's 8-bit encoding and tests whether a file begins as plain
 * ASCII. The codec pointer is shared between threads through an atomic; the file test keeps no
 * state.
 */
#include "cfutility.h"

#include <QByteArray>
#include <QFile>
#include <QTextCodec>

#include <atomic>
#include <cstring>

namespace {

// The locale codec is looked up once and kept for the process. Qt's codecs
// are process-wide objects, so the pointer stays valid.
QTextCodec* LocaleCodecForEncoding()
{
    static std::atomic<QTextCodec*> s_codec{nullptr};
    QTextCodec* c = s_codec.load(std::memory_order_acquire);
    if (!c) {
        // Two threads may both get here on first use; they look up the same codec, so the second
        // store does no harm. A null result is not remembered and is looked up again next time.
        c = QTextCodec::codecForLocale();
        s_codec.store(c, std::memory_order_release);
    }
    return c;
}

}  // namespace

std::string ConvertQString(const QString& str)
{
    QTextCodec* codec = LocaleCodecForEncoding();
    const QByteArray bytes = codec ? codec->fromUnicode(str) : str.toLocal8Bit();
    const char* data = bytes.constData();
    const size_t n = static_cast<size_t>(bytes.size());
    // memchr is bounded by n, so text without a zero byte is kept whole, while "ab", zero, "cd"
    // gives "ab".
    const void* nul = std::memchr(data, 0, n);
    return std::string(data, nul ? static_cast<const char*>(nul) - data : n);
}

bool IsTextFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    char buf[512];
    const qint64 n = file.read(buf, sizeof(buf));
    file.close();
    if (n < 0)
        return false;
    for (qint64 i = 0; i < n; ++i) {
        const unsigned char b = static_cast<unsigned char>(buf[i]);
        // One byte outside 1..127 decides it: a UTF-8 "é" starts with 195, so such a file is not
        // text here. With n = 0 the loop is skipped and the result is true.
        if (b == 0 || b > 127)
            return false;
    }
    return true;
}
