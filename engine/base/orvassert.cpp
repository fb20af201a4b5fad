/*
 * Ends the program on a failed ORV_ASSERT, after printing the condition and its place to stderr.
 */
#include "base/orvassert.h"

#include <cstdio>
#include <cstdlib>

namespace orv {
void AssertFail(const char* cond, const char* file, int line)
{
    // Buffered output goes out first, since abort need not flush it.
    std::fflush(stdout);
    std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", cond, file, line);
    std::fflush(stderr);
    std::abort();
}
}  // namespace orv
