// Renders SVG pictures to PNG with alpha.
//
//   orv_svgrender LIST
//
// LIST holds one job per line: source SVG, target PNG, width, height,
// separated by tabs. Exits non-zero, naming the file, when a source does not
// load or a target cannot be written. The pictures hold no text, so no
// application object (and no platform or fonts) is needed.
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QStringList>
#include <QSvgRenderer>
#include <QTextStream>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: orv_svgrender LIST\n");
        return 2;
    }
    QFile list(QString::fromLocal8Bit(argv[1]));
    if (!list.open(QIODevice::ReadOnly | QIODevice::Text)) {
        std::fprintf(stderr, "orv_svgrender: cannot read %s\n", argv[1]);
        return 1;
    }
    QTextStream in(&list);
    in.setCodec("UTF-8");
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (line.isEmpty()) continue;
        const QStringList f = line.split('\t');
        bool okW = false, okH = false;
        const int w = f.size() == 4 ? f[2].toInt(&okW) : 0;
        const int h = f.size() == 4 ? f[3].toInt(&okH) : 0;
        if (!okW || !okH || w <= 0 || h <= 0 || w > 8192 || h > 8192) {
            std::fprintf(stderr, "orv_svgrender: bad job line: %s\n", line.toUtf8().constData());
            return 1;
        }
        QSvgRenderer svg(f[0]);
        if (!svg.isValid()) {
            std::fprintf(stderr, "orv_svgrender: cannot load %s\n", f[0].toUtf8().constData());
            return 1;
        }
        QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        svg.render(&p, QRectF(0, 0, w, h));
        p.end();
        if (!img.convertToFormat(QImage::Format_ARGB32).save(f[1], "PNG")) {
            std::fprintf(stderr, "orv_svgrender: cannot write %s\n", f[1].toUtf8().constData());
            return 1;
        }
    }
    return 0;
}
