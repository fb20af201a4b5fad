// Compact binary form of extrusion moves (G1 X Y E, G1 X Y B, G1 X Y E B)
// in G-code files: one record of 8 to 14 bytes per move, ended by a line
// feed.
//
// Record: marker 0x30 + 1 (wide form) + 2 (E present) + 4 (B present), then
// X, Y, E (when present), B (when present), then 0x0A.
//  - Short form, 2 bytes per value in base 253: X and Y with 0.01 mm, E and B
//    (stored as 10 x value) with 0.001 mm. Digits are mapped around the
//    bytes 0x00, 0x0A and ';', so a short record never holds them.
//  - Wide form, 3 bytes per value in base 192 (bytes 64..255), 0.001 mm, for
//    |value| <= 3538.844.
#pragma once

#include <cstddef>
#include <cstdint>

// Absent E or B value of a move record.
constexpr double COMPACT_ABSENT = -1e20;
// Largest magnitude the wide form holds.
constexpr double COMPACT_WIDE_LIMIT = 3538.844;

// 0 when the line is not a compactable move; 1 for X Y E, 2 for X Y B, 3 for
// X Y E B. vals receives X, Y, E, B (COMPACT_ABSENT for a missing E or B).
// The line ends at its NUL; the range form at e.
int IsG1XYEB(const char* line, double vals[4]);
int IsG1XYEB(const char* b, const char* e, double vals[4]);

void FloatToChar2(float v, unsigned char out[2]);
void FloatToChar2E(float v, unsigned char out[2]);
void FloatToChar3(float v, unsigned char out[3]);
float Char2ToFloat(const unsigned char in[2]);
float Char2ToFloatE(const unsigned char in[2]);
float Char3ToFloat(const unsigned char in[3]);

// Short-form test on {X, Y, E, B}.
bool IsChar2Range(const double vals[4]);

// Builds the record of one move into out (at least 14 bytes) and returns its
// length. Every present value must lie within COMPACT_WIDE_LIMIT.
size_t EncodeCompactMove(const double vals[4], unsigned char out[14]);
