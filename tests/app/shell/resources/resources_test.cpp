// The pictures compiled into the program's resources (res/images.qrc,
// written with the pictures by scripts/gen_data.py --only pictures): every
// name the user interface asks for loads with alpha at its size, and the
// application icons load in both formats.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QSet>
#include <QString>

namespace {

// Qt keeps using argc and argv for as long as the application object lives, so both are static
// here. The early return lets each test call this in whatever order they run, since a process may
// hold only one application object.
void EnsureApp() {
    static int argc = 1;
    static char name[] = "test_app_resources";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance()) return;
    // Qt picks its platform plugin while the application is constructed, so this must come first.
    // A platform already named in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    new QGuiApplication(argc, argv);  // kept for the whole run
}

// Each name is put into the path as it stands, so spelling and case must match the resource. A new
// entry needs a 64 by 64 picture with alpha whose pixels differ from all the others.
const char* const kIcons[] = {
    "fold", "unfold", "load", "slice", "preview", "print", "move", "rotate", "scale", "flip", "autoplace", "view",
    "display", "clip", "fix", "merge", "supports_edit", "undo", "reset", "zplat", "orient", "link", "unlink",
    "free_view", "view_top", "view_bottom", "view_left", "view_right", "view_front", "view_back", "solid", "group",
    "triangle", "transparent", "solid_vir", "show", "hide", "savemodel", "folder", "setting", "device", "nozzle",
    "material1", "material2", "thickness", "usb", "wifi", "Account_main", "pwd", "upload", "download", "remove",
    "help_doc", "add-stl", "add-image"};

const char* const kSubTypes[] = {
    "Union", "Subtract", "Infill 100%", "Infill 50%", "Infill 33%", "Infill 25%", "Infill 15%", "Infill 10%",
    "Infill 0%", "Separate", "Extruder 2", "Extruder 3", "Support", "Surface", "Purge Tower", "Cube", "Sphere",
    "Cylinde", "Prism", "Cone", "Pyramid", "Torus", "Tube", "Roof", "Wedge", "Star", "Files", "Original"};

// The ASSERT returns from this helper only, so after a missing picture the caller's loop goes on
// and reports the rest.
void ExpectPicture(const QString& path, int w, int h, QSet<QByteArray>& seen) {
    const QImage img(path);
    ASSERT_FALSE(img.isNull()) << path.toStdString();
    EXPECT_TRUE(img.hasAlphaChannel()) << path.toStdString();
    EXPECT_EQ(img.width(), w) << path.toStdString();
    EXPECT_EQ(img.height(), h) << path.toStdString();
    // Every picture is drawn for its own name: no two are the same.
    const QImage px = img.convertToFormat(QImage::Format_ARGB32);
    // Converting to one format first makes the comparison one of pixels, whatever the file's own
    // depth. This is a deep copy, which outlives px in the set: 64 x 64 x 4 = 16384 bytes for a
    // small icon.
    const QByteArray bytes(reinterpret_cast<const char*>(px.constBits()), int(px.sizeInBytes()));
    EXPECT_FALSE(seen.contains(bytes)) << path.toStdString() << " repeats another picture";
    seen.insert(bytes);
}

}  // namespace

TEST(Resources, EveryPictureLoadsWithAlphaAtItsSize) {
    EnsureApp();
    QSet<QByteArray> seen;
    for (const char* n : kIcons) ExpectPicture(QString(":/res/image/%1.png").arg(n), 64, 64, seen);
    for (const char* n : kSubTypes) ExpectPicture(QString(":/res/image/SubType/%1.png").arg(n), 240, 240, seen);
    ExpectPicture(":/res/image/banner_default.png", 1600, 900, seen);
}

TEST(Resources, ApplicationIconsLoadInBothFormats) {
    EnsureApp();
    for (const char* path : {":/ico/brio.icns", ":/ico/brio.ico"}) {
        SCOPED_TRACE(path);
        const QIcon icon(path);
        EXPECT_FALSE(icon.isNull());
        const QImage big = icon.pixmap(256, 256).toImage();
        EXPECT_FALSE(big.isNull());
        QImageReader reader(path);
        ASSERT_TRUE(reader.canRead()) << reader.errorString().toStdString();
        // Widths go into a set, so several images of one size count once and further sizes do no
        // harm; only a missing size from the list below fails.
        QSet<int> sizes;
        for (int i = 0; i < reader.imageCount(); ++i) {
            // An ASSERT here leaves the whole test, so a bad image in the first file also keeps
            // the second from being checked.
            ASSERT_TRUE(reader.jumpToImage(i));
            const QImage img = reader.read();
            ASSERT_FALSE(img.isNull()) << "image " << i;
            EXPECT_TRUE(img.hasAlphaChannel());
            sizes.insert(img.width());
        }
        for (int s : {16, 32, 64, 128, 256}) EXPECT_TRUE(sizes.contains(s)) << s << " px missing";
    }
}
