// Collects the bytes a local-socket connection delivers and yields every
// complete frame of the printer-connection protocol in order: the tag, the
// body's length n in UTF-16 units as decimal digits, one space and exactly n
// units of body (a body's leading blanks are kept). Bytes are decoded as
// UTF-8 across reads, so a character split between two reads arrives whole;
// each maximal invalid part of a sequence becomes one U+FFFD, so the text,
// and with it the frames, never depend on where the reads cut the bytes.
//
// An incomplete frame waits for more bytes. A malformed head (no tag, no
// digits, no blank after them, or a length above kMaxBody) is skipped up to
// the next tag with one diagnostic line on standard output.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

class CFrameBuffer {
public:
    static constexpr int kMaxBody = 16 * 1024 * 1024;

    explicit CFrameBuffer(const QString& tag = QStringLiteral("TR"));
    ~CFrameBuffer();
    CFrameBuffer(const CFrameBuffer&) = delete;
    CFrameBuffer& operator=(const CFrameBuffer&) = delete;

    void AppendBytes(const QByteArray& bytes);
    // The next complete frame's body; false when none is complete yet.
    bool TakeFrame(QString& body);
    // Every complete frame's body, in order.
    QStringList TakeFrames();
    // Decoded characters held for frames not yet complete.
    int PendingSize() const { return m_text.size() - m_pos; }
    // Number of malformed heads skipped so far.
    int SkippedHeads() const { return m_nSkipped; }

private:
    void Compact();
    void SkipToNextTag(int from);
    void Decode(unsigned char byte);

    QString m_tag;
    QString m_text;
    int m_pos = 0;
    int m_nSkipped = 0;
    // The UTF-8 sequence in progress: the continuation bytes still wanted,
    // the code point so far and the range the next byte must lie in.
    int m_nNeed = 0;
    uint32_t m_nCode = 0;
    unsigned char m_nLow = 0x80, m_nHigh = 0xBF;
};
