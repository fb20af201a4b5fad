// Small C-style logging facility: process-wide settings and one entry point
// that prints a message on standard output and appends it to a daily file
// under the log folder. Levels above the assertion level stop the program.
#pragma once

typedef enum {
    LOG_DEBUG = 1,
    LOG_INFO = 2,
    LOG_WARNING = 3,
    LOG_NULL = 4,
    LOG_ERROR = 5,
    LOG_SYSERROR = 6,
    LOG_FATAL = 7,
} log_level_type;

typedef enum {
    LOG_MODE_PLAIN = 1,   // message text only
    LOG_MODE_MIXED = 2,   // header for alarm levels (4-7), plain otherwise
    LOG_MODE_HEADER = 3,  // header for every message
} log_mode_type;

void setIsShowLog(int on);
void setIsWriteLog(int on);
void setLogPrintLevel(log_level_type level);
void setLogWriteLevel(log_level_type level);
void setOpenAssertLevel(log_level_type level);
// The path and name are copied.
void setLogFilePath(const char* path);
void setLogMode(log_mode_type mode);
void setLogFileName(const char* name);
void setIsPrintLineBreak(int on);
void setIsOpenAssert(int on);

// Creates a folder with permissions 0775; the system call's result.
int dlcpMkdir(const char* path);

// Formats the message printf-style and logs it. Text from users or peers
// goes in as an argument of a fixed "%s" format, never as the format.
void DLlogFormat(log_level_type level, int line, const char* function, const char* file,
                 const char* format, ...) __attribute__((format(printf, 5, 6)));

#define DLLOG(level, ...) DLlogFormat((level), __LINE__, __FUNCTION__, __FILE__, __VA_ARGS__)
