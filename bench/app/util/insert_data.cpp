// Inserts a 40 KB thumbnail-sized block after line 10 of a 200 MB G-code
// file, as the view does when it embeds a preview picture.
// Usage: bench_insert_data [folder for the scratch file] [size in MB]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include "benchutil.h"
#include "util/cfutility.h"

// Builds a scratch G-code file of the requested size, times one InsertFileData call on it and
// judges the result by the call's return value and the file's growth. The exit code is 1 when the
// file can't be written or the check fails.
int main(int argc, char** argv)
{
    const std::string dir = argc > 1 ? argv[1] : "/tmp";
    const long long mb = argc > 2 ? std::atoll(argv[2]) : 200;
    const QString path = QString::fromStdString(dir) + QString("/bench_insert_%1.gcode").arg(::getpid());

    {
        // The block's end closes the file, so buffered data is on disk before its size is read and
        // the insertion starts.
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) {
            std::printf("cannot write %s\n", path.toLocal8Bit().constData());
            return 1;
        }
        QByteArray block;
        for (int i = 0; i < 20000; ++i)
            block += "G1 X" + QByteArray::number(100 + i % 97) + ".123 Y" + QByteArray::number(50 + i % 89) +
                     ".456 E" + QByteArray::number(i) + ".7890\n";
        const long long target = mb * 1024 * 1024;
        // Writes whole blocks only, so the file may pass the target by less than one block.
        for (long long written = 0; written < target; written += block.size())
            if (f.write(block) != block.size()) {
                std::printf("write failed\n");
                return 1;
            }
    }
    const long long before = QFileInfo(path).size();
    const QByteArray data(40 * 1024, 'T');

    bench::Stage stage("InsertFileData 40 KB after line 10 of " + std::to_string(before >> 20) + " MB");
    const bool ok = InsertFileData(path, 10, data, 0, true, true);
    stage.Report();

    const long long after = QFileInfo(path).size();
    QFile::remove(path);
    // The file must grow by exactly two bytes more than the data: 40960 + 2 = 40962.
    if (!ok || after != before + data.size() + 2) {
        std::printf("insertion failed (%lld -> %lld bytes)\n", before, after);
        return 1;
    }
    return 0;
}
