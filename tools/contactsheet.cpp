// Draws every picture of the program's resources (":/res/image", ":/ico")
// with its name into one PNG, for looking over them at a glance.
//
//   orv_contactsheet OUT.png
#include <QDirIterator>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QStringList>

#include <algorithm>
#include <cstdio>

// Collects the resource paths, sorts them, paints one grid cell per picture and saves the sheet.
// Unreadable pictures become red squares and do not stop the run: the sheet is still written, but
// the exit code is 1, as for a failed save. Wrong usage gives 2.
int main(int argc, char** argv)
{
    // Must precede QGuiApplication, which picks its platform plugin when constructed. A value
    // already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: orv_contactsheet OUT.png\n");
        return 2;
    }
    QStringList files;
    for (const char* root : {":/res/image", ":/ico"}) {
        QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) files << it.next();
    }
    std::sort(files.begin(), files.end());

    // The side margin of 23 used below is (150 - 104) / 2, and 104 holds exactly 13 checker
    // squares of 8.
    const int cell = 150, pic = 104, cols = 10;
    // Rounds up: 20 pictures give 2 rows, 21 give 3. With none, the sheet keeps one row, since an
    // image of zero height would be null.
    const int rows = (files.size() + cols - 1) / cols;
    QImage sheet(cols * cell, std::max(1, rows) * cell, QImage::Format_ARGB32);
    sheet.fill(QColor("#dfe4ea"));
    QPainter p(&sheet);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QFont font("DejaVu Sans");
    font.setPixelSize(11);
    p.setFont(font);
    int bad = 0;
    for (int i = 0; i < files.size(); ++i) {
        const int x = (i % cols) * cell, y = (i / cols) * cell;
        // A checkerboard behind each picture shows its transparency.
        for (int cy = 0; cy < pic; cy += 8)
            for (int cx = 0; cx < pic; cx += 8)
                p.fillRect(x + 23 + cx, y + 6 + cy, 8, 8, ((cx + cy) / 8) % 2 ? QColor("#ffffff") : QColor("#c8ccd0"));
        QImage img(files[i]);
        if (img.isNull()) {
            ++bad;
            p.fillRect(x + 23, y + 6, pic, pic, Qt::red);
        } else {
            const QImage s = img.scaled(pic, pic, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            // Centres the scaled picture: 200x100 becomes 104x52 and moves down by 26.
            p.drawImage(x + 23 + (pic - s.width()) / 2, y + 6 + (pic - s.height()) / 2, s);
        }
        QString name = files[i];
        // Drops the 12 characters of ":/res/image/", or just ":/", so icons keep their "ico/"
        // prefix.
        name.remove(0, name.startsWith(":/res/image/") ? 12 : 2);
        p.setPen(Qt::black);
        p.drawText(QRect(x + 2, y + pic + 10, cell - 4, 34), Qt::AlignHCenter | Qt::TextWordWrap,
                   name + QString(" %1x%2").arg(img.width()).arg(img.height()));
    }
    p.end();
    if (!sheet.save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "orv_contactsheet: cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("%d pictures, %d unreadable\n", int(files.size()), bad);
    return bad ? 1 : 0;
}
