// Description of the printer a job is written for: model numbers, nozzle
// count, controller family, platform, height limits, motion-controller
// factors, calibration terms, the platform's Z-correction grid, nozzle
// diameter and materials. A plain value type: copies copy every member.
#pragma once

#include <cstdint>
#include <vector>

// Z corrections measured at the nodes of a regular grid over the platform.
// Row index = cell index along X, column index = cell index along Y.
struct tag_ZCorrectGrid {
    float fOrgX = 0.0f;        // grid origin
    float fOrgY = 0.0f;
    float fCellX = 100.0f;     // cell width (X)
    float fCellY = 100.0f;     // cell depth (Y)
    float fInvCellX = 0.01f;   // 1 / cell width
    float fInvCellY = 0.01f;   // 1 / cell depth
    int32_t nReserved = 0;
    std::vector<std::vector<float>> Matrix;  // Z correction (mm) per node
    int32_t nRows = 0;
    int32_t nCols = 0;
    int32_t nReserved2 = 4;
    float fReserved3 = 0.25f;

    // Zeroes every member (the matrix becomes empty).
    void Clear();
};

struct tag_QMPrint {
    // Machine type: the printer model number. A task's PrinterModels list is
    // tested against it; the Brannow family is 10119 and 10201..19999.
    int32_t nMachineType = 0;
    // Second printer ID as NUL-terminated decimal text; tested against a
    // task's PrinterTypes list.
    char ModelID[32] = {};
    int32_t nNozzleNum = 0;
    // Controller family: above 999 selects the ".tsg" dialect; 1003 Brannow.
    int32_t nControllerType = 0;
    // Platform box (mm).
    double dPlatMinX = 0.0, dPlatMaxX = 0.0, dPlatMinY = 0.0, dPlatMaxY = 0.0;
    double dBuildHeight = 0.0;
    // Steps per millimetre of X, Y, Z and E for the motion program.
    double dAxisScale[4] = {0.0, 0.0, 0.0, 0.0};
    // Calibration terms: subtracted from the X, Y and Z scales; skew of Y
    // against X; X and Y shift per millimetre of layer height.
    double dScaleCorrectX = 0.0;
    double dScaleCorrectY = 0.0;
    double dScaleCorrectZ = 0.0;
    double dSkewXY = 0.0;
    double dDriftX = 0.0;
    double dDriftY = 0.0;
    // Motion-controller clock, ticks per second.
    int32_t nTimerFreq = 0;
    double dReserved[2] = {0.0, 0.0};
    double dHeightLimit = 0.0;
    double dHeightOffset = 0.0;
    tag_ZCorrectGrid ZGrid;
    double dNozzleDia = 0.0;
    int32_t nMat1ID = 0;
    int32_t nMat2ID = 0;
    // Amount of each material on the printer and the amount already used.
    double dMat1Amount = 0.0, dMat1Used = 0.0;
    double dMat2Amount = 0.0, dMat2Used = 0.0;

    // Zeroes the whole record, grid included (matrix empty, trailing grid
    // members 0). Default construction instead gives the grid its defaults.
    void Clear();
};
