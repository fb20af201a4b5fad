// Conversion of print-task paths into display contours.
#pragma once

#include "toolpath/PrintTask.h"
#include "slice/path.h"

// Contour flags of a path: the kind from the first of the path flags 0x1,
// 0x2, 0x4, 0x8 that is set (0x1, 0x21, 0x2, 0x4; none: no kind bit), then
// 0x100, 0x40, 0x8, 0x2000 for the path flags 0x10, 0x20, 0x40, 0x80 and the
// extruder's low four bits in bits 16-19.
int ScanPathContourFlag(const CScanPath& path);

// The path as a display contour: its type ID, its flags, the width value and
// its points moved by the offsets, in micrometres (truncated toward zero),
// with the box of those points. Existing points are replaced.
void ScanPathToContour(const CScanPath& path, Contour& contour, float xOffset, float yOffset,
                       float width);

// Millimetres to micrometres, truncated toward zero; values that are not
// finite or do not fit become 0 or the nearest representable bound.
long long MMToMicron(double mm);
