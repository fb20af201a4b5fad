// What holds each layer of written G-code (see printed_support.h): for each
// file the model's area left bare (farther than a line from the model,
// support and raft of the layer below) and the support printed in the air
// (likewise), in total and on the worst layer, with the layers worst off.
//
//   bench_support_rests [--line mm] [--close mm] [--min mm2] [--worst n] [--summary] file.gcode ...
//
// --summary prints one line a file instead: the file, the bare area in all
// and on the worst layer, the support in the air in all and on the worst
// layer (mm²).
//
// The line defaults to 0.6 mm (the shipped "Support Width"), the closing of
// the support and raft fills to 1.5 mm (half the shipped sparse spacing of
// 3 mm), the smallest piece counted to 0.5 mm².
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "printed_support.h"

int main(int argc, char** argv)
{
    printedsupport::Settings s;
    int worst = 3;
    bool summary = false;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if ((a == "--line" || a == "--close" || a == "--min" || a == "--worst") && i + 1 < argc) {
            const double v = std::atof(argv[++i]);
            if (a == "--line") s.line = v;
            if (a == "--close") s.close = v;
            if (a == "--min") s.minPiece = v;
            if (a == "--worst") worst = int(v);
        } else if (a == "--summary") {
            summary = true;
        } else if (!a.empty() && a[0] == '-') {
            std::printf("usage: bench_support_rests [--line mm] [--close mm] [--min mm2] [--worst n] [--summary] "
                        "file.gcode ...\n");
            return 2;
        } else {
            files.push_back(a);
        }
    }
    for (const std::string& f : files) {
        const std::vector<printedsupport::PrintedLayer> layers = printedsupport::ReadGCode(f);
        if (layers.empty()) {
            std::printf("%s: no printed layers\n", f.c_str());
            continue;
        }
        const std::vector<printedsupport::LayerFigures> figs = printedsupport::Measure(layers, s);
        double bare = 0, air = 0, bareMax = 0, airMax = 0;
        for (const auto& l : figs) {
            bare += l.Bare();
            air += l.Air();
            bareMax = std::max(bareMax, l.Bare());
            airMax = std::max(airMax, l.Air());
        }
        if (summary) {
            std::printf("%s %.1f %.1f %.1f %.1f\n", f.c_str(), bare, bareMax, air, airMax);
            continue;
        }
        std::printf("%s: bare %.1f mm² (worst layer %.1f), support in the air %.1f mm² (worst layer %.1f)\n",
                    f.c_str(), bare, bareMax, air, airMax);
        for (int which = 0; which < 2; ++which) {
            std::vector<const printedsupport::LayerFigures*> order;
            for (const auto& l : figs) order.push_back(&l);
            auto value = [&](const printedsupport::LayerFigures* l) { return which ? l->Air() : l->Bare(); };
            std::stable_sort(order.begin(), order.end(), [&](auto a, auto b) { return value(a) > value(b); });
            for (int k = 0; k < worst && k < int(order.size()) && value(order[size_t(k)]) > 0; ++k) {
                const auto* l = order[size_t(k)];
                const auto& p = which ? l->air.front() : l->bare.front();
                std::printf("    %s layer %d z %.2f: %.1f mm², largest %.1f at x %.1f..%.1f y %.1f..%.1f\n",
                            which ? "air " : "bare", l->id, l->z, value(l), p.area, p.x0, p.x1, p.y0, p.y1);
            }
        }
    }
    return 0;
}
