// Loads a material database file of many materials with many print sets, as
// the start-up does six times, then exports it again.
// Usage: bench_material_import [materials] [print sets per material] [folder]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include <QCoreApplication>
#include <QStandardPaths>

#include "settings/materials/Materials.h"
#include "util/TLanguage.h"
#include "benchutil.h"
#include "util/cfutility.h"

// Writes a scratch file of generated materials, one hex-encoded JSON text per line, then times
// three stages on it through Materials: import, selection and export. The selection loop runs over
// the list that the import filled, and the export writes from the same object, so the order of
// stages matters. Both scratch files carry the process ID in their names and are removed at the
// end. The exit code is 0 only when the list holds as many materials as were asked for.
int main(int argc, char** argv)
{
    const int nMats = argc > 1 ? std::atoi(argv[1]) : 500;
    const int nSets = argc > 2 ? std::atoi(argv[2]) : 80;
    const std::string dir = argc > 3 ? argv[3] : "/tmp";

    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName("Quillmar");
    QCoreApplication::setApplicationName("OrvMaterialBench");
    QStandardPaths::setTestModeEnabled(true);
    auto lang = std::make_unique<LangTrans>();

    const std::string path = dir + "/bench_materials_" + std::to_string(::getpid()) + ".fmd";
    {
        // The enclosing block closes the stream, so the whole file is written out before the
        // import reads it.
        std::ofstream f(path, std::ios::binary);
        const int types[] = {-1, 10102, 10104, 10110, 10113};
        for (int m = 0; m < nMats; ++m) {
            CPrintMaterial mat;
            const std::string name = "Material " + std::to_string(m);
            mat.SetMatNameMFR(name.c_str(), "Quillmar");
            mat.ID = 0x01000000 + m;
            for (int s = 0; s < nSets; ++s) {
                QM_tagMateriPrintSet set = DefaultPrintSet();
                set.VerifyNewParam();
                // The four fields count like digits, p1 fastest, so combinations repeat only after
                // 5 * 4 * 6 * 4 = 480 sets. For s = 47: p1 = 10104, p2 = 0.4, p3 = 0.15, p4 = 0.
                set.p1 = types[s % 5];
                set.p2 = 0.2f + 0.2f * ((s / 5) % 4);
                set.p3 = 0.05f + 0.05f * ((s / 20) % 6);
                set.p4 = (s / 120) % 4;
                mat.AddOrUpdatePrintSet(set, mat.lockCode);
            }
            std::string text;
            mat.SaveMatToJsonString(text);
            f << BinToHex(text) << "\n";
        }
    }

    // The diagnostics of the import go to a scratch stream.
    std::FILE* saved = std::freopen("/dev/null", "w", stdout);
    (void)saved;
    std::ios::sync_with_stdio(true);

    Materials db;
    bench::Stage load("import " + std::to_string(nMats) + " materials x " + std::to_string(nSets) + " sets");
    db.importMaterials(QString::fromStdString(path), true);
    const double loadMs = load.Report();

    bench::Stage select("select every material down to one print set");
    for (const auto& e : db.MatList()) {
        db.selectMaterial(e.material.ID);
        // These values match the set written for s = 26.
        db.selectPrinter(10102);
        db.selectNozzle(0.4f);
        db.selectLayerThick(0.1f);
        db.selectQuality(0);
    }
    const double selectMs = select.Report();

    const std::string out = path + ".out";
    bench::Stage exp("export");
    db.exportMaterials(QString::fromStdString(out), false);
    const double exportMs = exp.Report();

    const size_t count = db.MatList().size();
    std::remove(path.c_str());
    std::remove(out.c_str());
    // Goes to stderr because stdout, where Report prints, now leads to /dev/null.
    std::fprintf(stderr, "import %.1f ms, select %.1f ms, export %.1f ms, %zu materials, peak RSS %.1f MB\n", loadMs,
                 selectMs, exportMs, count, bench::PeakRssMB());
    return count == static_cast<size_t>(nMats) ? 0 : 1;
}
