// Random lines of the surface, paint and image words, and damaged pictures
// and JSON texts: no crash, no hang, no half-written image.
#include "surfacefixture.h"

#include <QRegularExpression>

#include <random>

namespace {


// Words are drawn by index with equal chance, so adding or removing one changes the lines the
// fixed seed yields. "_imgprev" is absent because the loop sends it itself in every second round.
const char* const s_Words[] = {"surface", "pick",   "reverse", "autonormal", "paint", "paintend", "imgture",
                               "_imgproc", "_voxel", "_snap",   "_snapThumbnail", "_meshpc", "_txt2img", "del"};

// Besides plain numbers and option words these hold both ends of a 32-bit int, 1e39, which
// overflows a float, the non-finite spellings, and a lone quote, comma and braces to unbalance the
// parsing.
const char* const s_Tokens[] = {"0",   "1",   "-1",   "2",   "3",    "7",    "18",     "90",   "200",   "360",
                                "361", "nan", "inf",  "-inf", "1e39", "abc",  "s",      "f",    "e",     "o",
                                "r",   "x",   "surface", "region", "cut", "extruder2", "stretch", "rm", "facets",
                                "\"",  ",",   "{",    "}",   "[1]",  "a.gcode", "\"a b.stl\"", "x.obj", "2147483647",
                                "-2147483648"};

// Random truncations and byte flips of a valid text.
QByteArray Damage(QByteArray bytes, std::mt19937& rng)
{
    // The + 1 lets a cut keep anything from nothing to the whole text: 10 bytes leave 0 to 10. It
    // also keeps the divisor above zero for empty input.
    if (rng() % 2) bytes.truncate(int(rng() % unsigned(bytes.size() + 1)));
    const int flips = int(rng() % 4);
    // Up to three bytes get random values, and the same one may be hit twice. The empty check
    // comes first, as the modulo would otherwise divide by zero after a cut to nothing.
    for (int k = 0; k < flips && !bytes.isEmpty(); ++k) bytes[int(rng() % unsigned(bytes.size()))] = char(rng());
    return bytes;
}

}  // namespace

TEST_F(SurfTest, RandomLinesAndDamagedInput)
{
    // The fixed seed repeats the same draws in each run, so a failing line can be reached again.
    std::mt19937 rng(1214);
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    // A "del" line can leave stale ids in this list, so later lines also name entities that are
    // gone.
    std::vector<int> ids = {Cube(P3(0, 0, 0)), Cube(P3(30, 0, 0), 10)};
    Run(QString("sel reset %1").arg(ids[0]));

    QImage img(24, 16, QImage::Format_ARGB32);
    // The largest values are red 230 and green 225, and alpha falls from 255 to 140, so no channel
    // leaves its range.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 24; ++x) img.setPixel(x, y, qRgba(x * 10, y * 15, 90, 255 - x * 5));
    const QString png = dirs.path() + "/src.png";
    ASSERT_TRUE(img.save(png));
    QByteArray pngBytes = orvtest::ReadBytes(png);
    const QString bad = dirs.path() + "/bad.png";
    const QByteArray prev = QJsonDocument(QJsonObject{{"srcFile", QUrl::fromLocalFile(bad).toString()},
                                                      {"threshold", 120},
                                                      {"flat", true},
                                                      {"reverseGray", true},
                                                      {"updateMesh", true}})
                                .toJson(QJsonDocument::Compact);
    // This request names the intact picture, so only its JSON text is ever damaged.
    const QByteArray relief =
        QJsonDocument(QJsonObject{{"preview", true}, {"parentID", -1}, {"prevFile", QUrl::fromLocalFile(png).toString()},
                                  {"mode", "Plane"}, {"xSize", 20}, {"ySize", 20}, {"zSize", 2}, {"baseHeight", 1},
                                  {"nCopy", 1}, {"nCopyH", 1}})
            .toJson(QJsonDocument::Compact);
    const QByteArray text = R"({"txt":"Ab\nC","font":"Tahoma","bold":true,"size":48,"reverseGray":true})";

    const int nWords = int(sizeof(s_Words) / sizeof(s_Words[0]));
    const int nTokens = int(sizeof(s_Tokens) / sizeof(s_Tokens[0]));
    for (int i = 0; i < 400; ++i) {
        const QString word = s_Words[pick(nWords)];
        QString line;
        if (word == "_imgproc") {
            line = word + " " + QString::fromUtf8(pick(4) == 0 ? QByteArray() : Damage(relief, rng));
        } else if (word == "_txt2img") {
            line = word + " " + QString::fromUtf8(Damage(text, rng));
        } else if (word == "_voxel") {
            // Small voxels only make the run slow.
            const char* forms[] = {"", "1", "2.5", "0.01", "abc", "nan", "-1", "1e39"};
            line = word + " " + forms[pick(8)];
        } else if (word == "_meshpc") {
            const char* forms[] = {"", "1 2", "1 1 -10000", "0 1 1", "1 0 1", "nan 1 1", "1 -1 1", "a b c"};
            line = word + " " + forms[pick(8)];
        } else {
            QStringList args;
            const int n = pick(5);
            // About a quarter of the arguments are ids from the list, so that some lines get past
            // the lookup of an entity.
            for (int k = 0; k < n; ++k)
                args << (pick(4) == 0 ? QString::number(ids[size_t(pick(int(ids.size())))]) : s_Tokens[pick(nTokens)]);
            line = word + " " + args.join(pick(3) == 0 ? "," : " ");
        }
        Run(line);
        // Damaged pictures and preparation requests.
        if (i % 2 == 0) {
            // Damage works on a copy, so each round starts from the whole picture and the harm
            // does not add up.
            orvtest::WriteBytes(bad, Damage(pngBytes, rng));
            // Two of three requests stay valid JSON, so the damaged picture itself gets loaded.
            Run("_imgprev " + QString::fromUtf8(pick(3) == 0 ? Damage(prev, rng) : prev));
        }
        // With no mesh left the ids would all be stale, so a new cube replaces the list.
        if (doc->m_Meshes.empty()) ids = {Cube(P3(pick(50), pick(50), 0), 5 + pick(20))};
        if (i % 40 == 0) {
            // Leave whatever mode a line entered.
            Run("paintend");
            Run("_imgproc ");
            P->LeaveMode();
        }
    }
    // Every written picture is whole.
    for (const QFileInfo& f : QDir(ImageDir()).entryInfoList(QDir::Files)) {
        EXPECT_FALSE(QImage(f.absoluteFilePath()).isNull()) << f.fileName().toStdString();
        // No temporary file is left behind.
        EXPECT_TRUE(QRegularExpression("^img_([0-9]+|Font)\\.bmp$").match(f.fileName()).hasMatch())
            << f.fileName().toStdString();
    }
}
