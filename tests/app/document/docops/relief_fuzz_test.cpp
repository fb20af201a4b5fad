// Damaged image files given to the relief builder: each loads or is refused
// with the warning, and never breaks the document.
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QUrl>

#include "opsfixture.h"

namespace {

// Saves one tiny image as PNG and BMP, damages 30 copies of each, and checks the mesh count after
// Image2Surface against whether the warning appeared.
class ReliefFuzzTest : public OpsTest {};

TEST_F(ReliefFuzzTest, DamagedImagesLoadOrAreRefused)
{
    StartRoad();
    QImage img(6, 4, QImage::Format_RGB32);
    img.fill(Qt::black);
    img.setPixel(2, 1, qRgb(255, 255, 255));
    // The fixed seed repeats the same damage on every run, so a reported format and round can be
    // reproduced.
    QRandomGenerator rng(116);
    for (const char* format : {"PNG", "BMP"}) {
        QByteArray good;
        QBuffer buffer(&good);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(img.save(&buffer, format));
        const QString path = folders.path() + "/damaged." + QString(format).toLower();
        for (int i = 0; i < 30; ++i) {
            QByteArray bytes = good;
            if (i % 2 == 0) {
                // bounded() excludes its upper limit, so at least one byte goes and the file may
                // end up empty.
                bytes.truncate(int(rng.bounded(bytes.size())));
            } else {
                for (int k = 0; k < 3; ++k) bytes[int(rng.bounded(bytes.size()))] = char(rng.bounded(256));
            }
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(bytes);
            f.close();
            const QString json = QString("{\"prevFile\":\"%1\",\"nCopy\":1,\"nCopyH\":1,\"xSize\":10,\"ySize\":10,"
                                         "\"zSize\":2,\"baseHeight\":1}")
                                     .arg(QUrl::fromLocalFile(path).toString());
            QVector3D pos;
            // Meshes from earlier rounds stay in the document, so the baseline is read anew each
            // time.
            const int before = CountMeshes();
            Prompts().clear();
            EXPECT_EQ(doc->Image2Surface(json, pos), 1);
            const bool refused = CountPrompt("Can't load image file: " + path, 3) == 1;
            // An accepted image may add no mesh, so the count is only capped at one more.
            EXPECT_TRUE(refused || CountMeshes() <= before + 1) << format << " " << i;
            if (refused) EXPECT_EQ(CountMeshes(), before);
        }
    }
}

}  // namespace
