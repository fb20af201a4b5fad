// Always-on invariant check. Unlike <cassert> it stays in Release builds.
//
// Use it only for true invariants of the program's own logic. Anything that
// input from a file, a setting, a command line or a peer can reach must return
// a failure code or print a diagnostic instead.
#pragma once

namespace orv {
[[noreturn]] void AssertFail(const char* cond, const char* file, int line);
}

#define ORV_ASSERT(cond) \
    ((cond) ? static_cast<void>(0) : ::orv::AssertFail(#cond, __FILE__, __LINE__))
