// Print-task pieces built by code, shared by the task and job tests.
#pragma once

#include <cstring>

#include "toolpath/PrintTask.h"

namespace orvtest {

// A material record with every field cleared but the ones given, a 60 degree
// plate, white and an extrusion factor of 1.
inline TaskMaterial MakeMaterial(const char* name, int id, int temp, float density)
{
    TaskMaterial m;
    std::memset(&m, 0, sizeof(m));
    std::strncpy(m.Name, name, sizeof(m.Name) - 1);
    m.nMatID = id;
    m.nTemp = temp;
    m.nPlatTemp = 60;
    m.nColor = 0xFFFFFF;
    m.dFactor = 1.0f;
    m.dDensity = density;
    return m;
}

}  // namespace orvtest
