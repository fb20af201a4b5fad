// Reading the writing process back out of an own name: the temporaries of
// file saves, the folders of folder saves and the journal files all end in
// "<pid>-<count>" (before a tail), and each is told by that one reader.
#include <unistd.h>

#include <climits>
#include <string>

#include <gtest/gtest.h>

#include "files/freshname.h"

TEST(OwnName, TheWriterIsReadBackFromTheEndOfTheName)
{
    struct Case {
        const char* name;
        size_t tail;
        long pid;        // 0: no own name
        size_t stemEnd;  // where the ID starts, when there is one
    } cases[] = {
        {".job.gcode.123-4", 0, 123, 11},
        {".p.prj.old-77-0", 0, 77, 11},
        {"filesave-9-12.journal", 8, 9, 9},
        {"foldersave-2147483647-1.journal", 8, 2147483647, 11},
        // Digits in the stem are the stem's: the ID runs back to the first
        // byte that is no digit.
        {".a.12.34-5", 0, 34, 6},
        {"1-2", 0, 1, 0},
        // Ten digits at most, one to INT_MAX.
        {"x.0000000001-1", 0, 1, 2},
        {"x.00000000001-1", 0, 0, 0},
        {"x.2147483648-1", 0, 0, 0},
        {"x.0-1", 0, 0, 0},
        // No count, no ID, no dash between them, a tail not ending so.
        {".job.gcode.123-", 0, 0, 0},
        {".job.gcode.-4", 0, 0, 0},
        {".job.gcode.1234", 0, 0, 0},
        {".job.gcode.12a-3", 0, 0, 0},
        {".job.gcode.12-3x", 0, 0, 0},
        {"filesave-9-x.journal", 8, 0, 0},
        {"-4", 0, 0, 0},
        {"", 0, 0, 0},
        {".journal", 8, 0, 0},
        {"5-6.journal", 9, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        size_t stemEnd = 12345;
        EXPECT_EQ(OwnNameWriter(c.name, c.tail, &stemEnd), c.pid);
        EXPECT_EQ(stemEnd, c.pid ? c.stemEnd : 12345u);
    }
    // What OwnName makes reads back as this process, the stem before it.
    for (const char* tail : {"", ".journal"}) {
        const std::string stem = ".x.prj.new-", name = OwnName(stem, tail);
        size_t stemEnd = 0;
        EXPECT_EQ(OwnNameWriter(name, std::string(tail).size(), &stemEnd), long(::getpid())) << name;
        EXPECT_EQ(stemEnd, stem.size());
    }
}
