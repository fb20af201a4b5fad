// "_imgprev" through the command processor, as the relief dialog's threshold
// slider sends it: a 2048 x 2048 RGBA PNG is read, turned grey with its
// alpha put on white, thresholded and written as a BMP. Prints the time of
// each call and, for comparison, of reading the PNG alone.
//
//   bench_image_prep [calls] [edge pixels]
#include <QCoreApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "commands/CUIBinder.h"
#include "commands/CmdProcessor.h"
#include "util/TLanguage.h"
#include "appbench.h"
#include "benchutil.h"
#include "settings/paramcontrol.h"

int main(int argc, char** argv)
{
    const int calls = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const int edge = argc > 2 ? std::max(16, std::atoi(argv[2])) : 2048;
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    QCoreApplication app(argc, argv);
    bench::UseBenchApp("orv_image_prep");
    LangTrans lang;
    ParamControl::Instance()->m_Dirs["Temp_Task"] = home.path() + "/Temp_Task";

    // A photo-like picture: smooth shading with noise and a soft alpha edge.
    QImage src(edge, edge, QImage::Format_ARGB32);
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> noise(-12, 12);
    for (int y = 0; y < edge; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(src.scanLine(y));
        for (int x = 0; x < edge; ++x) {
            auto clamp = [](int v) { return std::min(255, std::max(0, v)); };
            const int r = clamp(x * 255 / edge + noise(rng));
            const int g = clamp(y * 255 / edge + noise(rng));
            const int b = clamp((x + y) * 127 / edge + noise(rng));
            const int a = clamp(std::min(x, edge - 1 - x) * 4);
            line[x] = qRgba(r, g, b, a);
        }
    }
    const QString png = home.path() + "/source.png";
    if (!src.save(png)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(png));
        return 1;
    }

    CUIBinder* hub = CUIBinder::Instance();
    CmdProcessor* P = hub->CurProcessor();
    P->InitCmdMap();
    int replies = 0;
    QObject::connect(hub, &CUIBinder::signal_uiJsonCmd, [&replies](QString) { ++replies; });

    {
        bench::Stage s("read the PNG alone");
        QImage img(png);
        s.Report();
        if (img.isNull()) return 1;
    }
    std::vector<double> ms;
    for (int k = 0; k < calls; ++k) {
        QJsonObject o{{"srcFile", QUrl::fromLocalFile(png).toString()},
                      {"threshold", 100 + k},
                      {"flat", k % 2 == 0},
                      {"reverseGray", k % 3 == 0}};
        const QString line = "_imgprev " + QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
        bench::Stage s("_imgprev " + std::to_string(edge) + "x" + std::to_string(edge) + " RGBA, call " +
                       std::to_string(k + 1));
        P->ProcessCmd(line);
        ms.push_back(s.Report());
    }
    if (replies != calls) {
        std::fprintf(stderr, "%d of %d calls answered\n", replies, calls);
        return 1;
    }
    std::sort(ms.begin(), ms.end());
    std::printf("_imgprev per call: median %.1f ms, max %.1f ms over %d calls\n", ms[ms.size() / 2], ms.back(),
                calls);
    return 0;
}
