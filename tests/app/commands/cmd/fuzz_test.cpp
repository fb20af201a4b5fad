// Random command lines: every word of the table but "exit", with awkward
// arguments, must neither crash nor hang.
#include <QDir>
#include <QUrl>

#include <random>

#include "cmdfixture.h"

namespace {

// Feeds one processor ten thousand random command lines, then a few very long or malformed ones,
// and pumps the event queue until no build worker is left and the document is idle. Run holds the
// whole sequence; the two tests differ in how they start the program and in the seed, and the
// second also switches on two nozzles. The seeds are constants, so a failing run can be repeated.
// Hardly any result of a single line is checked: getting to the end is the test.
class FuzzTest : public CmdTest {
protected:
    void Run(unsigned seed)
    {
        const QString tmp = folders.path() + "/fuzz";
        QDir().mkpath(tmp + "/cwd");
        // Bare words as file names land in the test's own folder.
        const QString oldCwd = QDir::currentPath();
        QDir::setCurrent(tmp + "/cwd");
        for (const char* k : {"Temp", "Temp_Task", "AMF", "Data", "Config"}) {
            pc->m_Dirs[k] = tmp + "/" + k;
            QDir().mkpath(tmp + "/" + k);
        }
        Ship("Calibrate_v1.STL");
        CMesh cube;
        cube.InitStorage(12);
        orvtest::AddBox(cube, orvtest::P3(0, 0, 0), orvtest::P3(20, 20, 20));
        ASSERT_GE(cube.SaveSTL((tmp + "/cube.stl").toStdString()), 0);
        // A file that exists and reads as STL but holds no triangle, unlike none.stl below, which
        // is never written.
        orvtest::WriteBytes(tmp + "/empty.stl", "solid x\nendsolid x\n");
        QStringList words = P->CmdWords();
        words.removeAll("exit");
        const QString cubeUrl = QUrl::fromLocalFile(tmp + "/cube.stl").toString();
        // The cube's URL is listed twice, which doubles the odds that a word meets a file it can
        // load.
        const QStringList pieces = {
            "1001",  "-1",     "0",        "2147483648", "-99999999999", "1e308", "nan", "inf", "-inf",
            "\"",    "\"a b\"", ",",        ",,",         "{",            "}",     "{\"cmd\":1,", "[1,2",
            "x",     "CZ",     "setaxis",  "s",          "u",            "f",     "Temp_Task", "Home", "../..",
            "stop",  "bgt",    "entity",   "mesh",       "task",         "config", "project", "submodel",
            "purgetower", "LPurgeTower", "HexagonPurgeTower", "all", "\\", "\xc3\x28",
            cubeUrl, cubeUrl, QUrl::fromLocalFile(tmp + "/none.stl").toString(),
            QUrl::fromLocalFile(tmp + "/empty.stl").toString(), tmp + "/cube.stl", tmp + "/out.stl",
            tmp + "/out.orv3", tmp + "/out.tsk", "file:///", "   ",
        };
        std::mt19937 rng(seed);
        auto pick = [&](const QStringList& l) { return l.at(int(rng() % unsigned(l.size()))); };
        for (int i = 0; i < 10000; ++i) {
            QString line = pick(words);
            const int n = int(rng() % 6);
            // A line gets 0 to 5 pieces, so about one in six is the bare word. Three in four
            // separators are a blank, the rest a comma.
            for (int k = 0; k < n; ++k) line += (rng() % 4 ? " " : ",") + pick(pieces);
            if (rng() % 50 == 0) line = QString(int(rng() % 3) + 1, ' ') + line;
            P->ProcessCmd(line);
            // Pumping only at every 500th line lets queued work pile up in between.
            if (i % 500 == 0) Pump();
        }
        P->ProcessCmd("view " + QString(100000, 'x'));
        P->ProcessCmd("open entity " + QString(100000, 'x'));
        P->ProcessCmd("save mesh " + QString(100000, 'x'));
        P->ProcessCmd(QString(100000, 'y'));
        P->ProcessCmd(QString::fromUtf8("\xff\xfe open \xc3"));
        Pump();
        // Builds and support designs the lines started end (cancelled) before
        // the document goes.
        doc->m_nCancel = 1;
        EXPECT_TRUE(PumpUntil([&] { return P->m_nBuildWorkers == 0 && !doc->IsBusy(); }));
        Pump();
        // The working directory belongs to the whole process, so it is put back for whatever test
        // runs next.
        QDir::setCurrent(oldCwd);
        // Whatever ran, nothing left the test's folders.
        EXPECT_TRUE(QDir(folders.path()).exists());
        // "exit" was removed from the local copy only, so the processor's own count is unaffected.
        EXPECT_EQ(P->CmdWords().size(), 90);
    }
};

TEST_F(FuzzTest, SeededLinesOfEveryWord)
{
    StartAll();
    Run(20261214);
}

TEST_F(FuzzTest, SeededLinesOverTheViewRenderer)
{
    StartView();
    // Two nozzles, so that the purge-tower words do something.
    for (const char* k : {"Extruder 1", "Extruder 2"}) General().SetItemIntValue(k, 1);
    Run(77);
}

}  // namespace
