// G-code job writing: helpers shared by the job writer's sources and the
// safe save of a whole job into a ".gcode" or ".tsg" file.
//
// The writer's operations are members of CPrintJob (PrintJob.h): tasks and
// file sections in GCode.cpp, paths in GCode_Path.cpp, nozzle switching and
// the purge tower in PurgeSwitch.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "toolpath/gcode/PrintJob.h"

namespace gcode {

// Bytes of the stdio buffer of a G-code file being written.
constexpr size_t kGCodeFileBuffer = size_t(1) << 20;

// Copies at most maxLen bytes of src (up to its NUL) into dst (dstSize > 0,
// always NUL-terminated) with CR and LF replaced by a blank, so that outside
// text written into a comment line cannot start a line of its own.
void CommentSafe(const char* src, size_t maxLen, char* dst, size_t dstSize);

// Hours, minutes and seconds of a print time: trunc(t) / 3600,
// trunc(t / 60) mod 60, trunc(t) mod 60.
void SplitPrintTime(double t, int* h, int* m, int* s);

// Truncation to int that stays defined for NaN and out-of-range values
// (NaN gives 0, the rest is clamped).
int TruncInt(double v);

// Writes n bytes to the job's file (if any); a short write marks the job
// failed.
void WriteFile(CPrintJob& job, const char* text, size_t n);
void WriteFile(CPrintJob& job, const char* text);
void WriteFileF(CPrintJob& job, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Writes v as printf's "%.<prec>f" does (same digits, rounding and sign)
// at p and returns the end; needs at most 330 + prec bytes.
char* FormatFixed(char* p, double v, int prec);

// Appends the move line "G1 X%.2f Y%.2f E%.5f" followed by tail (for
// example "\n") as one piece, without going through printf.
void AppendMoveXYE(CodeBuffer& buf, double x, double y, double e, const char* tail);

}  // namespace gcode

// Writes a whole job to path: the program (CreatePrintJob with the job's
// style and compact flag as set by the caller), then trailer. The text goes
// to a temporary file beside the target, which replaces the target only when
// every write and the close succeeded. 0 on success, -1 when the temporary
// file cannot be created, -2 when a write, the close or the rename failed
// (the target is then left as it was).
int SaveJobToGCodeFile(CPrintJob* job, tag_QMPrint* printer, const char* path, const std::string& trailer);
