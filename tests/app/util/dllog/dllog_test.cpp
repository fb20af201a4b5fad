/*
 * Drives the logger through its setters and DLlogFormat, then compares what reaches standard
 * output and the day's log file. The settings belong to the process and the log path is relative,
 * so the fixture sets every option it relies on and moves into a new folder before each test. A
 * test changes the options it needs, captures standard output around the calls and reads the file
 * back afterwards. Calls that must stop the program run in a child process through EXPECT_DEATH.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include "util/dllog.h"

namespace {

// A file that cannot be opened reads as an empty string, so a missing log shows up as a failed
// comparison.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Builds the name the logger should choose today. Month and day are not padded: tm_mon 2 and
// tm_mday 5 end the name in "-3-5.dllog".
std::string TodayFile()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return "./dllog/dllog" + std::to_string(local.tm_year + 1900) + "-" + std::to_string(local.tm_mon + 1) +
           "-" + std::to_string(local.tm_mday) + ".dllog";
}

// Each test works in a scratch folder, with the settings the program's
// start-up makes.
class DllogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a literal.
        char tmpl[] = "/tmp/orv_dllog_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        ASSERT_NE(getcwd(m_oldCwd, sizeof(m_oldCwd)), nullptr);
        ASSERT_EQ(chdir(m_dir.c_str()), 0);
        setIsShowLog(1);
        setIsWriteLog(1);
        setLogWriteLevel(LOG_ERROR);
        setIsOpenAssert(1);
        setOpenAssertLevel(LOG_SYSERROR);
        setLogMode(LOG_MODE_HEADER);
        setIsPrintLineBreak(0);
        setLogFilePath("./dllog/");
        setLogFileName("dllog");
    }
    void TearDown() override
    {
        // The process leaves the scratch folder before it is deleted, so the next test starts from
        // a working directory that exists.
        ASSERT_EQ(chdir(m_oldCwd), 0);
        std::system(("rm -rf '" + m_dir + "'").c_str());
    }
    std::string m_dir;
    char m_oldCwd[PATH_MAX];
};

}  // namespace

TEST_F(DllogTest, InfoPrintsOneHeaderLineAndWritesNoFile)
{
    testing::internal::CaptureStdout();
    DLlogFormat(LOG_INFO, 12, "Func", "web.cpp", "hello %d", 5);
    const std::string out = testing::internal::GetCapturedStdout();
    // The level is padded to ten characters, which keeps the FILE column aligned for short and
    // long level names.
    EXPECT_EQ(out, "LEVEL:info      FILE:web.cpp   FUNC:Func     LINE:12     DESCRIPTION:hello 5\n");
    // Info lies below the write level set by the fixture, so not even the log folder is created.
    EXPECT_EQ(access("dllog", F_OK), -1);
}

TEST_F(DllogTest, ErrorRingsAndAppendsARecord)
{
    testing::internal::CaptureStdout();
    // The percent sign sits in an argument, not in the format, and must come through unchanged.
    DLlogFormat(LOG_ERROR, 40, "Login", "web.cpp", "%s", "bad % reply");
    DLlogFormat(LOG_ERROR, 41, "Login", "web.cpp", "second");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.substr(0, 6), std::string(6, '\a'));
    // With the newline at index p, the text from index 6 through the newline is p - 5 characters
    // long.
    EXPECT_EQ(out.substr(6, out.find('\n') - 5),
              "LEVEL:error     FILE:web.cpp   FUNC:Login     LINE:40     DESCRIPTION:bad % reply\n");
    // The file record has no bells and puts LINE before FILE, unlike the console line; the second
    // call appends to the first.
    EXPECT_EQ(ReadAll(TodayFile()),
              "LEVEL:error     LINE:40        FILE:web.cpp   FUNC:Login   DESCRIPTION:bad % reply\n"
              "LEVEL:error     LINE:41        FILE:web.cpp   FUNC:Login   DESCRIPTION:second\n");
}

TEST_F(DllogTest, LongMessageArrivesWhole)
{
    const std::string msg(5000, 'm');
    testing::internal::CaptureStdout();
    DLlogFormat(LOG_ERROR, 1, "F", "f.cpp", "%s", msg.c_str());
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string notice = "re malloc Func:DLlogFormat Line:341\n";
    // Searching backwards from position 0 can match only there, so this tests that the output
    // starts with the notice.
    ASSERT_EQ(out.rfind(notice, 0), 0u);
    EXPECT_NE(out.find("DESCRIPTION:" + msg + "\n", notice.size()), std::string::npos);
    EXPECT_NE(ReadAll(TodayFile()).find("DESCRIPTION:" + msg + "\n"), std::string::npos);
}

TEST_F(DllogTest, UnknownLevelPrintsTheErrorLineAndUsesUnknown)
{
    // Level 9 lies above the assertion level too: with stopping on it stops.
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // The stop happens in a child process, so this one goes on and can make the same call again
    // with stopping turned off.
    EXPECT_DEATH(DLlogFormat(static_cast<log_level_type>(9), 3, "F", "f.cpp", "x"), "Assertion failed: 0");
    setIsOpenAssert(0);
    testing::internal::CaptureStdout();
    DLlogFormat(static_cast<log_level_type>(9), 3, "F", "f.cpp", "x");
    const std::string out = testing::internal::GetCapturedStdout();
    // The logger first reports the bad level as an error of its own, then still prints the message
    // under "unknown".
    EXPECT_NE(out.find("LEVEL:error     FILE:Tools/dllog     FUNC:_getLogLevelStr     LINE:159     "
                       "DESCRIPTION:undifined log_level"),
              std::string::npos);
    EXPECT_NE(out.find("LEVEL:unknown   FILE:f.cpp"), std::string::npos);
}

TEST_F(DllogTest, ConsoleStyles)
{
    setIsWriteLog(0);
    setLogMode(LOG_MODE_PLAIN);
    // LOG_SYSERROR adds the current errno and its strerror text to the message, so a known value
    // is planted; ENOENT is 2 on Linux.
    errno = ENOENT;
    testing::internal::CaptureStdout();
    DLlogFormat(LOG_SYSERROR, 1, "F", "f.cpp", "open");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, std::string(6, '\a') + "open   system errno:2 system error description:" +
                       std::strerror(ENOENT) + "\n");

    // In this mode the warning prints as bare text, while LOG_NULL gets the bells and the full
    // header.
    setLogMode(LOG_MODE_MIXED);
    testing::internal::CaptureStdout();
    DLlogFormat(LOG_WARNING, 1, "F", "f.cpp", "careful");
    DLlogFormat(LOG_NULL, 2, "F", "f.cpp", "alarm");
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "careful\n" + std::string(6, '\a') +
                       "LEVEL:null      FILE:f.cpp   FUNC:F     LINE:2     DESCRIPTION:alarm\n");

    setLogMode(LOG_MODE_HEADER);
    setIsPrintLineBreak(1);
    testing::internal::CaptureStdout();
    DLlogFormat(LOG_DEBUG, 7, "F", "f.cpp", "d");
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "LEVEL:debug\nFILE:f.cpp\nFUNC:F\nLINE:7\nDESCRIPTION:d\n");

    // A mode outside the known ones is accepted here; the complaint is expected from the log call,
    // since the capture starts after the setter.
    setLogMode(static_cast<log_mode_type>(5));
    testing::internal::CaptureStdout();
    DLlogFormat(LOG_DEBUG, 7, "F", "f.cpp", "d");
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("FUNC:_checkLogMode     LINE:280     DESCRIPTION:unkown log mode"), std::string::npos);
}

TEST_F(DllogTest, PathSettingsAreCopied)
{
    setLogWriteLevel(LOG_DEBUG);
    setIsShowLog(0);
    {
        // Both strings are overwritten and then destroyed before the log call, so a logger that
        // kept only the pointers would not write to ./logs/app.
        std::string folder = "./logs/";
        std::string stem = "app";
        setLogFilePath(folder.c_str());
        setLogFileName(stem.c_str());
        folder.assign("./gone/");
        stem.assign("gone");
    }
    DLlogFormat(LOG_DEBUG, 1, "F", "f.cpp", "kept");
    std::string expected = TodayFile();
    // Only the folder and stem change; the date and extension from TodayFile stay.
    expected.replace(0, std::string("./dllog/dllog").size(), "./logs/app");
    EXPECT_NE(ReadAll(expected).find("DESCRIPTION:kept"), std::string::npos);
}

TEST_F(DllogTest, FatalStopsTheProgram)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_DEATH(DLlogFormat(LOG_FATAL, 1, "F", "f.cpp", "boom"), "Assertion failed: 0");
    // Below the assertion level the program goes on.
    setIsShowLog(0);
    // LOG_SYSERROR equals the assertion level set by the fixture, so reaching that level does not
    // stop the program; only going above it does.
    DLlogFormat(LOG_SYSERROR, 1, "F", "f.cpp", "survives");
    SUCCEED();
}
