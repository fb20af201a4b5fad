#include "printer/FrameBuffer.h"

#include <QChar>

#include <algorithm>
#include <cstdio>

namespace {

// Digits of the largest body length accepted.
constexpr int kMaxDigits = 8;

}  // namespace

CFrameBuffer::CFrameBuffer(const QString& tag) : m_tag(tag.isEmpty() ? QStringLiteral("TR") : tag) {}

CFrameBuffer::~CFrameBuffer() = default;

void CFrameBuffer::AppendBytes(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return;
    Compact();
    // Room at least doubles when it runs out: a frame arriving in many small
    // reads is copied a few times, not once per read.
    const int need = m_text.size() + bytes.size();
    if (need > m_text.capacity())
        m_text.reserve(std::max(need, 2 * m_text.capacity()));
    for (const char c : bytes)
        Decode(static_cast<unsigned char>(c));
}

void CFrameBuffer::Decode(unsigned char b)
{
    if (m_nNeed > 0) {
        if (b >= m_nLow && b <= m_nHigh) {
            m_nCode = (m_nCode << 6) | (b & 0x3Fu);
            m_nLow = 0x80;
            m_nHigh = 0xBF;
            if (--m_nNeed == 0) {
                if (QChar::requiresSurrogates(m_nCode)) {
                    m_text += QChar(QChar::highSurrogate(m_nCode));
                    m_text += QChar(QChar::lowSurrogate(m_nCode));
                } else {
                    m_text += QChar(static_cast<ushort>(m_nCode));
                }
            }
            return;
        }
        // The sequence broke off: one replacement for it, and the byte
        // starts afresh.
        m_nNeed = 0;
        m_nLow = 0x80;
        m_nHigh = 0xBF;
        m_text += QChar(QChar::ReplacementCharacter);
    }
    if (b < 0x80) {
        m_text += QChar(static_cast<ushort>(b));
    } else if (b >= 0xC2 && b <= 0xDF) {
        m_nNeed = 1;
        m_nCode = b & 0x1Fu;
    } else if (b >= 0xE0 && b <= 0xEF) {
        m_nNeed = 2;
        m_nCode = b & 0x0Fu;
        if (b == 0xE0) m_nLow = 0xA0;   // no overlong forms
        if (b == 0xED) m_nHigh = 0x9F;  // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        m_nNeed = 3;
        m_nCode = b & 0x07u;
        if (b == 0xF0) m_nLow = 0x90;   // no overlong forms
        if (b == 0xF4) m_nHigh = 0x8F;  // nothing above U+10FFFF
    } else {
        m_text += QChar(QChar::ReplacementCharacter);
    }
}

void CFrameBuffer::Compact()
{
    // Consumed text is dropped in one step once it is at least half the
    // buffer, so taking many small frames stays linear.
    if (m_pos > 0 && m_pos >= m_text.size() / 2) {
        m_text.remove(0, m_pos);
        m_pos = 0;
    }
}

void CFrameBuffer::SkipToNextTag(int from)
{
    const int next = m_text.indexOf(m_tag, from);
    int skipped;
    if (next >= 0) {
        skipped = next - m_pos;
        m_pos = next;
    } else {
        // Keep a tail that may be the start of a tag still arriving.
        const int keep = std::min(m_tag.size() - 1, m_text.size() - from);
        const int newPos = m_text.size() - std::max(keep, 0);
        skipped = newPos - m_pos;
        m_pos = newPos;
    }
    ++m_nSkipped;
    std::printf("CFrameBuffer::TakeFrame() Error: malformed frame head, %d characters skipped\n", skipped);
    std::fflush(stdout);
}

bool CFrameBuffer::TakeFrame(QString& body)
{
    for (;;) {
        const int size = m_text.size();
        if (m_pos >= size) {
            m_text.clear();
            m_pos = 0;
            return false;
        }
        // The head must start with the tag.
        const int tagLen = m_tag.size();
        const int avail = size - m_pos;
        if (avail < tagLen) {
            if (m_tag.startsWith(m_text.midRef(m_pos)))
                return false;  // may still become the tag
            SkipToNextTag(m_pos + 1);
            continue;
        }
        if (m_text.midRef(m_pos, tagLen) != m_tag) {
            SkipToNextTag(m_pos + 1);
            continue;
        }
        int i = m_pos + tagLen;
        long long n = 0;
        int digits = 0;
        while (i < size && m_text.at(i).isDigit() && m_text.at(i).unicode() < 128 && digits <= kMaxDigits) {
            n = n * 10 + (m_text.at(i).unicode() - '0');
            ++digits;
            ++i;
        }
        if (digits > kMaxDigits || n > kMaxBody) {
            SkipToNextTag(m_pos + 1);
            continue;
        }
        if (i >= size)
            return false;  // head not complete yet
        if (digits == 0 || m_text.at(i) != QLatin1Char(' ')) {
            SkipToNextTag(m_pos + 1);
            continue;
        }
        const int bodyStart = i + 1;
        if (static_cast<long long>(size - bodyStart) < n)
            return false;  // body not complete yet
        body = m_text.mid(bodyStart, static_cast<int>(n));
        m_pos = bodyStart + static_cast<int>(n);
        return true;
    }
}

QStringList CFrameBuffer::TakeFrames()
{
    QStringList frames;
    QString body;
    while (TakeFrame(body))
        frames.append(body);
    return frames;
}
