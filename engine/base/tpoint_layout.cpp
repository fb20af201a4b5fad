// Compile-time checks that contour points can be handed to the polygon
// library without conversion.
#include <clipper.hpp>

#include <cstddef>
#include <type_traits>

#include "base/tpoint.h"

// Nothing here runs: the build stops unless size, alignment, member offsets and coordinate type of
// the two point types agree.
static_assert(sizeof(_Point2<long long>) == sizeof(ClipperLib::IntPoint),
              "contour points must match the polygon library's point size");
static_assert(alignof(_Point2<long long>) == alignof(ClipperLib::IntPoint),
              "contour points must match the polygon library's alignment");
static_assert(offsetof(_Point2<long long>, x) == offsetof(ClipperLib::IntPoint, X) &&
                  offsetof(_Point2<long long>, y) == offsetof(ClipperLib::IntPoint, Y),
              "contour points must match the polygon library's member layout");
// The type itself is compared, so another 64-bit type such as long fails too.
static_assert(std::is_same<ClipperLib::cInt, long long>::value ||
                  std::is_same<ClipperLib::cInt, signed long long>::value,
              "the polygon library must be built with 64-bit coordinates");
// Standard layout is what makes the offsetof comparison above well defined; a virtual function in
// _Point2 would break it.
static_assert(std::is_standard_layout<_Point2<long long>>::value, "standard layout");
