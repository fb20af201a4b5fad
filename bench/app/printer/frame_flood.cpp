// The printer-connection client's frame reader under floods: one large
// frame (by default the largest it accepts, 16 MB of body) and a hundred
// thousand small frames, each arriving in reads of 4 KB as a local socket
// delivers them. Prints wall time, CPU time and peak memory per stage; both
// should grow in step with the bytes.
//
//   bench_frame_flood [megabytes of the large frame's body]
#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "benchutil.h"
#include "printer/FrameBuffer.h"
#include "util/cfutility.h"

namespace {

// Feeds the bytes in reads of 4 KB and counts the frames and their length.
void Read(const char* name, const QByteArray& bytes)
{
    bench::Stage stage(name);
    CFrameBuffer frames;
    long long count = 0, chars = 0;
    for (int at = 0; at < bytes.size(); at += 4096) {
        frames.AppendBytes(bytes.mid(at, 4096));
        for (const QString& f : frames.TakeFrames()) {
            ++count;
            chars += f.size();
        }
    }
    stage.Report();
    std::printf("  %lld frames, %lld characters of body, %d bytes in\n", count, chars, bytes.size());
}

}  // namespace

int main(int argc, char** argv)
{
    const int mb = argc > 1 ? std::atoi(argv[1]) : 16;
    if (mb < 1 || mb > 16) {
        std::printf("usage: bench_frame_flood [megabytes, 1 to 16]\n");
        return 2;
    }
    const QString big = QStringLiteral("serv_getcurprinterinfo ") +
                        QString(std::min(mb * 1024 * 1024, CFrameBuffer::kMaxBody - 23), QLatin1Char('x'));
    Read(("one frame of " + std::to_string(mb) + " MB").c_str(), PresPack(QStringLiteral("TR"), big).toUtf8());
    QByteArray flood;
    for (int i = 0; i < 100000; ++i) flood += PresPack(QStringLiteral("TR"), QStringLiteral("serv_print 0")).toUtf8();
    Read("100000 small frames", flood);
    return 0;
}
