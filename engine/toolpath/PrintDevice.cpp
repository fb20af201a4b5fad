/*
 * Resets printer records to zero; a cleared grid is assigned last because default construction
 * gives it nonzero cell sizes.
 */
#include "toolpath/PrintDevice.h"

void tag_ZCorrectGrid::Clear()
{
    fOrgX = fOrgY = 0.0f;
    fCellX = fCellY = 0.0f;
    fInvCellX = fInvCellY = 0.0f;
    nReserved = 0;
    Matrix.clear();
    nRows = nCols = 0;
    nReserved2 = 0;
    fReserved3 = 0.0f;
}

void tag_QMPrint::Clear()
{
    tag_ZCorrectGrid grid;
    grid.Clear();
    *this = tag_QMPrint();
    ZGrid = grid;
}
