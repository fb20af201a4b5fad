#include "base/heap_growth.h"

#include <cstdlib>  // defines __GLIBC__ with the GNU C library

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void SetHeapGrowthStep()
{
#if defined(__GLIBC__)
    mallopt(M_TOP_PAD, 4 << 20);
#endif
}
