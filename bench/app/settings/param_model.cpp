// Start-up of the parameter model with the shipped data (directory map,
// material databases, configurations, material match) and the settings
// panel's list of the whole default configuration at the expert level.
//
// Usage: bench_param_model [shipped data folder]   (default: the source tree's Data)
// Runs with a home folder of its own under the temporary folder.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

#include "commands/CUIBinder.h"
#include "util/TLanguage.h"
#include "benchutil.h"
#include "settings/paramcontrol.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QString data = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString(ORV_DATA_DIR);
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName("QuillmarBench");
    QCoreApplication::setApplicationName("orv_bench_param_model");
    // The shipped files are reached through links in "Data" beside the
    // driver, so that databases the model creates stay out of the source tree.
    QString exeData = QCoreApplication::applicationDirPath() + "/Data";
    if (QFileInfo(exeData).isSymLink()) QFile::remove(exeData);
    QDir().mkpath(exeData);
    for (const QFileInfo& f : QDir(data).entryInfoList(QDir::Files | QDir::NoDotAndDotDot)) {
        QString target = exeData + "/" + f.fileName();
        if (QFileInfo::exists(target) && !QFileInfo(target).isSymLink()) QFile::remove(target);
        if (!QFileInfo(target).isSymLink()) QFile::link(f.absoluteFilePath(), target);
    }
    new LangTrans();
    CUIBinder::Instance();

    bench::Stage first("first ParamControl::Instance()");
    ParamControl* pc = ParamControl::Instance();
    first.Report();
    std::printf("  materials: %s\n", pc->matchParam() ? "matched" : "not matched");

    QVariantList list;
    const int runs = 20;
    bench::Stage lists("getParamList(0, \"\", 6, false) x 20");
    for (int i = 0; i < runs; ++i) list = pc->getParamList(0, "", 6, false);
    double ms = lists.Report();
    std::printf("  %d items, %.2f ms per list\n", static_cast<int>(list.size()), ms / runs);
    return 0;
}
