/*
 * Turns a printf-style call into one text that goes to standard output and to a dated file, each
 * under its own switch and level threshold. DLlogFormat drives the call: it formats the message,
 * adds the saved system error where the level asks for it, prints, writes, frees its buffers and
 * last checks for the assertion. Settings are process-wide; flags and levels are atomics, while
 * the folder and file name share a mutex. Failures inside the facility are printed directly, not
 * logged through it.
 */
#include "util/dllog.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include "base/orvassert.h"

namespace {

const char* const kOwnFile = "Tools/dllog";

// Each setting is loaded on its own, so a change from another thread can take effect partway
// through a call. With these defaults level 1 and up is shown and level 3 and up is written.
std::atomic<int> s_isShowLog{1};
std::atomic<int> s_isWriteLog{1};
std::atomic<int> s_printLevel{LOG_DEBUG};
std::atomic<int> s_writeLevel{LOG_WARNING};
std::atomic<int> s_assertLevel{LOG_WARNING};
std::atomic<int> s_mode{LOG_MODE_HEADER};
std::atomic<int> s_isLineBreak{0};
std::atomic<int> s_isOpenAssert{0};

std::mutex s_nameMutex;
std::string s_filePath = "./dllog/";
std::string s_fileName = "dllog";

// Prints whatever the show switch and levels say. The text brings its own newline if it needs one.
void PrintOwnError(const char* step, int line, const char* text)
{
    std::printf("LEVEL:error     FILE:%s     FUNC:%s     LINE:%d     DESCRIPTION:%s", kOwnFile, step,
                line, text);
    std::fflush(stdout);
}

// Formats into a fresh heap buffer that grows to the text's length, so no
// text is cut. Null when no memory can be had. `noticeStep` null prints the
// facility's own error line as the long-text notice, otherwise the caller's
// notice form.
char* FormatV(const char* noticeFunc, int noticeLine, const char* format, va_list args)
{
    const size_t kStart = 1024;
    char* buf = static_cast<char*>(std::malloc(kStart));
    if (!buf) {
        PrintOwnError("_mallocBuffer", 167, "malloc fail\n");
        return nullptr;
    }
    va_list copy;
    // vsnprintf uses up the list it is given, so each pass gets its own copy and args stays usable
    // for the second.
    va_copy(copy, args);
    const int need = std::vsnprintf(buf, kStart, format, copy);
    va_end(copy);
    // An encoding error gives an empty text, not null, so the call still goes on.
    if (need < 0) {
        buf[0] = '\0';
        return buf;
    }
    // The count leaves out the terminator: 1023 characters fit in the 1024 bytes, while 1024 need
    // a second buffer of 1025.
    if (static_cast<size_t>(need) < kStart)
        return buf;
    if (noticeFunc)
        std::printf("re malloc Func:%s Line:%d\n", noticeFunc, noticeLine);
    else
        PrintOwnError("_mallocStrFormat", 181, "re malloc");
    std::free(buf);
    buf = static_cast<char*>(std::malloc(static_cast<size_t>(need) + 1));
    if (!buf) {
        PrintOwnError("_mallocBuffer", 167, "malloc fail\n");
        return nullptr;
    }
    va_copy(copy, args);
    std::vsnprintf(buf, static_cast<size_t>(need) + 1, format, copy);
    va_end(copy);
    return buf;
}

char* MallocStrFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
char* MallocStrFormat(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    char* s = FormatV(nullptr, 0, format, args);
    va_end(args);
    return s;
}

const char* LevelName(int level)
{
    switch (level) {
    case LOG_DEBUG: return "debug";
    case LOG_INFO: return "info";
    case LOG_WARNING: return "warning";
    case LOG_NULL: return "null";
    case LOG_ERROR: return "error";
    case LOG_SYSERROR: return "syserror";
    case LOG_FATAL: return "fatal";
    default:
        PrintOwnError("_getLogLevelStr", 159, "undifined log_level");
        return "unknown";
    }
}

// Levels 4 to 7, with LOG_NULL among them; DLlogFormat rings the bell for these and gives them a
// header in mixed mode.
bool IsAlarmLevel(int level)
{
    return level >= LOG_NULL && level <= LOG_FATAL;
}

void PrintHeader(const char* levelName, int line, const char* function, const char* file,
                 const char* desc)
{
    if (s_isLineBreak.load())
        std::printf("LEVEL:%s\nFILE:%s\nFUNC:%s\nLINE:%d\nDESCRIPTION:%s\n", levelName, file, function,
                    line, desc);
    else
        std::printf("LEVEL:%-10sFILE:%s   FUNC:%s     LINE:%d     DESCRIPTION:%s\n", levelName, file,
                    function, line, desc);
    std::fflush(stdout);
}

void WriteRecord(const char* levelName, int line, const char* function, const char* file,
                 const char* desc)
{
    // Copied out under the lock, so that a setter never waits for the file work below.
    std::string folder, stem;
    {
        std::lock_guard<std::mutex> lock(s_nameMutex);
        folder = s_filePath;
        stem = s_fileName;
    }
    char* record = MallocStrFormat("LEVEL:%-10sLINE:%-10dFILE:%s   FUNC:%s   DESCRIPTION:%s\n", levelName,
                                   line, file, function, desc);
    if (!record)
        return;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // Month and day get no leading zero, so sorting the files by name does not put them in date
    // order.
    char* date = MallocStrFormat("%d-%d-%d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    if (!date) {
        std::free(record);
        return;
    }
    // Opening the folder tests that it exists. mkdir makes one level only, so the parent must be
    // there already.
    DIR* dir = opendir(folder.c_str());
    if (dir) {
        closedir(dir);
    } else if (dlcpMkdir(folder.c_str()) != 0) {
        const int err = errno;
        PrintOwnError("_createFilePath", 211, "");
        std::printf("dir:%s create dir fail errno:%d errordesc:%s \n", folder.c_str(), err, std::strerror(err));
        std::fflush(stdout);
    }
    // The parts are joined with nothing between them, so the folder has to end in a slash: the
    // defaults give ././dllog/dllog followed by the date.
    char* path = MallocStrFormat("./%s%s%s.dllog", folder.c_str(), stem.c_str(), date);
    if (path) {
        // Append mode keeps the day's earlier records. If the file cannot be opened, the record is
        // dropped and the call goes on.
        if (FILE* f = std::fopen(path, "a")) {
            std::fputs(record, f);
            std::fclose(f);
        }
        std::free(path);
    }
    std::free(date);
    std::free(record);
}

}  // namespace

void setIsShowLog(int on) { s_isShowLog = on; }
void setIsWriteLog(int on) { s_isWriteLog = on; }
void setLogPrintLevel(log_level_type level) { s_printLevel = level; }
void setLogWriteLevel(log_level_type level) { s_writeLevel = level; }
void setOpenAssertLevel(log_level_type level) { s_assertLevel = level; }
void setLogMode(log_mode_type mode) { s_mode = mode; }
void setIsPrintLineBreak(int on) { s_isLineBreak = on; }
void setIsOpenAssert(int on) { s_isOpenAssert = on; }

void setLogFilePath(const char* path)
{
    std::lock_guard<std::mutex> lock(s_nameMutex);
    s_filePath = path ? path : "";
}

void setLogFileName(const char* name)
{
    std::lock_guard<std::mutex> lock(s_nameMutex);
    s_fileName = name ? name : "";
}

int dlcpMkdir(const char* path)
{
    return mkdir(path, 0775);
}

void DLlogFormat(log_level_type level, int line, const char* function, const char* file,
                 const char* format, ...)
{
    // Taken first, because formatting and printing may change errno before level 6 reports it.
    const int savedErrno = errno;
    if (!function)
        function = "";
    if (!file)
        file = "";
    if (!format)
        format = "";

    va_list args;
    va_start(args, format);
    char* message = FormatV("DLlogFormat", 341, format, args);
    va_end(args);
    if (!message)
        return;

    const int lvl = static_cast<int>(level);
    const char* levelName = LevelName(lvl);
    // Read once, so that printing and the assertion check go by the same mode.
    const int mode = s_mode.load();

    // Level 6 carries the system error that was current at the call.
    char* desc = message;
    char* extended = nullptr;
    if (lvl == LOG_SYSERROR) {
        extended = MallocStrFormat("%s   system errno:%d system error description:%s", message, savedErrno,
                                   std::strerror(savedErrno));
        if (extended)
            desc = extended;
    }

    if (s_isShowLog.load() && lvl >= s_printLevel.load()) {
        const bool alarm = IsAlarmLevel(lvl);
        if (alarm)
            std::fputs("\a\a\a\a\a\a", stdout);
        switch (mode) {
        case LOG_MODE_HEADER:
            PrintHeader(levelName, line, function, file, desc);
            break;
        case LOG_MODE_MIXED:
            if (alarm)
                PrintHeader(levelName, line, function, file, desc);
            else
                std::printf("%s\n", desc);
            break;
        case LOG_MODE_PLAIN:
            std::printf("%s\n", desc);
            break;
        // An unknown mode loses the message on the console only; the file record is still made.
        default:
            PrintOwnError("_checkLogMode", 280, "unkown log mode");
            break;
        }
        std::fflush(stdout);
    }

    if (s_isWriteLog.load() && lvl >= s_writeLevel.load())
        WriteRecord(levelName, line, function, file, desc);

    // desc points to one of these two buffers, so they are freed only after its last use.
    std::free(extended);
    std::free(message);

    // Comes last, so that the message has been printed and written before the assertion fires. The
    // comparison is strict: at the default level 3 a warning passes and level 4 asserts, provided
    // the switch is on and the mode is header.
    if (mode == LOG_MODE_HEADER && s_isOpenAssert.load() && lvl > s_assertLevel.load())
        ::orv::AssertFail("0", "_checkIsAssertAbort", __LINE__);
}
