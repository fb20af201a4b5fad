// Bytes from the printer-connection application's socket: split into
// frames however the reads cut them, and every frame handled as the
// printer-connection client handles a message of its peer.
//
// The frames must not depend on where the reads cut the bytes: the input is
// cut at places drawn from a generator seeded by its size, and the frames
// are compared with those of the whole input in one read.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <cstdlib>

#include "app_env.h"
#include "commands/CmdProcessor.h"
#include "printer/FrameBuffer.h"
#include "printer/PrinterClient.h"
#include "printeraccess.h"
#include "settings/paramcontrol.h"

namespace {

CmdProcessor* g_Processor = nullptr;
// The general configuration as the program starts with it: a peer's
// printer materials join it, and each input starts again from it (and from
// an empty book of printer materials).
ParamTree* g_General = nullptr;

QStringList Frames(const QByteArray& bytes, uint32_t seed)
{
    CFrameBuffer frames(QStringLiteral("TR"));
    QStringList out;
    uint32_t state = seed * 2654435761u + 1;
    int at = 0;
    while (at < bytes.size()) {
        int n = bytes.size() - at;
        if (seed != 0) {
            state = state * 1664525u + 1013904223u;
            n = std::min(n, 1 + int((state >> 16) % 64));
        }
        frames.AppendBytes(bytes.mid(at, n));
        at += n;
        out += frames.TakeFrames();
        if (frames.PendingSize() < 0) {
            std::fprintf(stderr, "negative pending size\n");
            std::abort();
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    orvfuzz::StartApp();
    g_General = new ParamTree(ParamControl::Instance()->CfgManager().GetGeneralConfig());
    g_Processor = CUIBinder::Instance()->CurProcessor();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    const QStringList whole = Frames(bytes, 0);
    const QStringList cut = Frames(bytes, uint32_t(size) + 1);
    if (whole != cut) {
        std::fprintf(stderr, "%d frames in one read, %d when cut\n", whole.size(), cut.size());
        for (int i = 0; i < std::max(whole.size(), cut.size()); ++i)
            std::fprintf(stderr, "%d: [%s]\n   [%s]\n", i, whole.value(i).toUtf8().toHex().constData(),
                         cut.value(i).toUtf8().toHex().constData());
        std::abort();
    }
    // The replies of one input do not see the printers of the previous one.
    PrinterClientTestAccess::PrinterList(*g_Processor->Printer()).clear();
    PrinterClientTestAccess::CurPrinterInfo(*g_Processor->Printer()).clear();
    ParamControl::Instance()->PrinterMaterials() = PrinterMaterialBook();
    for (const QString& body : cut) g_Processor->Printer()->LocalReceiveDataControl(body);
    orvfuzz::Pump();
    ParamControl::Instance()->CfgManager().GetGeneralConfig() = *g_General;
    return 0;
}
