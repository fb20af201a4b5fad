// The support editor on the real support model: the whole program (a child
// process) opens a model with two overhanging slabs at different heights,
// designs its supports and is driven through the editor with real clicks.
#include <gtest/gtest.h>

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include "CoreWindow.h"

namespace {

// Boxes as one ASCII STL, each given by its low corner and its size.
struct Box {
    float x, y, z, sx, sy, sz;
};

void WriteBoxesStl(const QString& path, std::initializer_list<Box> boxes)
{
    static const int f[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                                 {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
    QByteArray text = "solid tables\n";
    for (const Box& b : boxes) {
        const float v[8][3] = {{b.x, b.y, b.z},
                               {b.x + b.sx, b.y, b.z},
                               {b.x + b.sx, b.y + b.sy, b.z},
                               {b.x, b.y + b.sy, b.z},
                               {b.x, b.y, b.z + b.sz},
                               {b.x + b.sx, b.y, b.z + b.sz},
                               {b.x + b.sx, b.y + b.sy, b.z + b.sz},
                               {b.x, b.y + b.sy, b.z + b.sz}};
        for (const auto& t : f) {
            text += "facet normal 0 0 0\nouter loop\n";
            for (int k = 0; k < 3; ++k)
                text += "vertex " + QByteArray::number(v[t[k]][0]) + " " + QByteArray::number(v[t[k]][1]) + " " +
                        QByteArray::number(v[t[k]][2]) + "\n";
            text += "endloop\nendfacet\n";
        }
    }
    text += "endsolid tables\n";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(text), text.size());
}

std::vector<double> Numbers(const QString& list)
{
    std::vector<double> v;
    for (const QString& s : list.split(',', Qt::SkipEmptyParts))
        v.push_back(s.toDouble());
    return v;
}

}  // namespace

TEST(SupportEditorOnTheCore, DesignSortByHeightFilterAndExit)
{
    QTemporaryDir dir;
    const QString stl = dir.filePath("tables.stl");
    // Two tables: slabs over pillars at 20 mm and at 12 mm.
    WriteBoxesStl(stl, {{10, 10, 0, 6, 6, 20}, {0, 0, 20, 26, 26, 4}, {60, 10, 0, 6, 6, 12}, {50, 0, 12, 26, 26, 4}});
    ASSERT_TRUE(corewindow::WriteQuietProfile(dir.filePath("config"), "bAutoPlace=0\n"));

    const QString results = dir.filePath("results.txt");
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", dir.path());
    env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
    env.insert("XDG_DATA_HOME", dir.filePath("data"));
    env.insert("XDG_CACHE_HOME", dir.filePath("cache"));
    env.insert("SUPCORE_OUT", results);
    env.insert("SUPCORE_SHOTS", ORV_SHOTS_DIR);
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(dir.path());
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(QString(ORV_TEST_BIN_DIR) + "/supcore_child", {"-m", stl});
    ASSERT_TRUE(p.waitForStarted(30000));
    // A bound against a hang only.
    const bool ended = p.waitForFinished(280000);
    if (!ended)
        p.kill();

    QFile f(results);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QMap<QString, QString> r;
    QStringList warnings;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const int eq = line.indexOf('=');
        if (eq < 0)
            continue;
        const QString key = QString::fromUtf8(line.left(eq)), value = QString::fromUtf8(line.mid(eq + 1));
        if (key == "warning")
            warnings << value;
        else
            r[key] += (r.contains(key) ? ";" : "") + value;
    }
    const std::string all = [&] {
        QStringList l;
        for (auto it = r.begin(); it != r.end(); ++it)
            l << it.key() + "=" + it.value();
        return l.join("\n").toStdString();
    }();
    ASSERT_TRUE(ended) << all;
    EXPECT_EQ(p.exitCode(), 0) << all;
    EXPECT_EQ(r.value("error"), "") << all;
    ASSERT_EQ(r.value("listed"), "1") << all;
    EXPECT_FALSE(r.value("bShowPrompt") == "true") << all;

    // Index order first; Height once ascending, twice descending.
    const std::vector<double> first = Numbers(r.value("heightsFirstClick"));
    const std::vector<double> second = Numbers(r.value("heightsSecondClick"));
    ASSERT_GE(second.size(), 2u) << all;
    EXPECT_EQ(first.size(), second.size()) << all;
    EXPECT_TRUE(std::is_sorted(first.begin(), first.end())) << all;
    EXPECT_TRUE(std::is_sorted(second.rbegin(), second.rend())) << all;
    EXPECT_GT(second.front(), second.back()) << all;

    EXPECT_EQ(r.value("filterOpen"), "1") << all;
    EXPECT_EQ(r.value("editorDuringFilter"), "false") << all;
    EXPECT_EQ(r.value("filterTitle"), QString("Filter %1 / %1 Supports").arg(r.value("rows"))) << all;
    EXPECT_EQ(r.value("editorAfterFilter"), "true") << all;
    EXPECT_EQ(r.value("rowsAfterFilter"), r.value("rows")) << all;
    EXPECT_EQ(r.value("editorAfterExit"), "false") << all;
    // Only Support and Exit went to the command processor; the editor's own
    // words went to the support model.
    const QStringList sent = r.value("sent").split(" | ");
    EXPECT_TRUE(sent.contains("support")) << all;
    EXPECT_EQ(sent.last(), "exitsup") << all;
    EXPECT_FALSE(r.value("sent").contains("sort")) << all;
    EXPECT_EQ(r.value("editModeAfterExit"), "0") << all;
    EXPECT_FALSE(r.value("shot").contains("failed")) << all;
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
}
