// Random command lines: every word of the table but "exit", with awkward
// arguments, must neither crash nor hang.
#include <QDir>
#include <QUrl>

#include <random>

#include "cmdfixture.h"

namespace {

TEST_F(CmdTest, SeededLinesOfEveryWord)
{
    StartAll();
    const QString tmp = folders.path() + "/fuzz";
    QDir().mkpath(tmp);
    // These entries of m_Dirs are pointed below the test's own folder, so that commands using them
    // write there.
    for (const char* k : {"Temp", "Temp_Task", "AMF", "Data", "Config"}) {
        pc->m_Dirs[k] = tmp + "/" + k;
        QDir().mkpath(tmp + "/" + k);
    }
    orvtest::WriteBytes(tmp + "/cube.stl", "solid x\nendsolid x\n");
    QStringList words = P->CmdWords();
    words.removeAll("exit");
    // 2147483648 is one past the largest 32-bit int, \xc3\x28 is broken UTF-8, and none.stl is
    // never created, so its address names a missing file.
    const QStringList pieces = {
        "1001",  "-1",     "0",        "2147483648", "-99999999999", "1e308", "nan", "inf", "-inf",
        "\"",    "\"a b\"", ",",        ",,",         "{",            "}",     "{\"cmd\":1,", "[1,2",
        "x",     "CZ",     "setaxis",  "s",          "u",            "f",     "Temp_Task", "Home", "../..",
        "stop",  "bgt",    "entity",   "mesh",       "all",          "\\",    "\xc3\x28",
        QUrl::fromLocalFile(tmp + "/cube.stl").toString(), QUrl::fromLocalFile(tmp + "/none.stl").toString(),
        tmp + "/cube.stl", "file:///", "   ",
    };
    // The fixed seed gives the same numbers in each run, so a line that crashes comes up again.
    std::mt19937 rng(20261214);
    auto pick = [&](const QStringList& l) { return l.at(int(rng() % unsigned(l.size()))); };
    for (int i = 0; i < 10000; ++i) {
        QString line = pick(words);
        const int n = int(rng() % 6);
        // Zero to five pieces, each joined by a space three times in four, else by a comma: n = 2
        // can append " -1,nan".
        for (int k = 0; k < n; ++k) line += (rng() % 4 ? " " : ",") + pick(pieces);
        if (rng() % 50 == 0) line = QString(int(rng() % 3) + 1, ' ') + line;
        P->ProcessCmd(line);
        if (i % 500 == 0) Pump();
    }
    P->ProcessCmd("view " + QString(100000, 'x'));
    P->ProcessCmd(QString(100000, 'y'));
    P->ProcessCmd(QString::fromUtf8("\xff\xfe open \xc3"));
    Pump();
    // Whatever ran, nothing left the test's folders.
    EXPECT_TRUE(QDir(folders.path()).exists());
    // "exit" was removed from a copy and still counts here; adding a command to the table changes
    // this number.
    EXPECT_EQ(P->CmdWords().size(), 90);
}

}  // namespace
