// Region filling in the seven fill modes.
//
// Not built yet: no paths are produced and the hatch angle is 0.
#include "FillRegion.h"

int FillRegion(const CLayer& /*region*/, CLayer& /*result*/, const FillParam& /*param*/,
               int32_t /*flag*/)
{
    return 1;
}

double GetHatchAngle(const ParamTree& /*tree*/, int32_t /*nLayer*/, FillMode /*mode*/)
{
    return 0.0;
}
