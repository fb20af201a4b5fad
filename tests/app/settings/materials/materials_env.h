// Shared set-up of the material tests: a core application object, Qt's test
// locations and an INI settings file in a temporary folder holding the brand
// lock codes below (CORVEX deliberately has none), and the translation object.
#pragma once

#include <string>

namespace mattest {

inline const char* const kQuillmarCode = "0123456789abcdef0123456789abcdef";
inline const char* const kPellanCode = "fedcba9876543210fedcba9876543210";

// A folder private to this test run, removed at exit.
std::string TempRoot();

}  // namespace mattest
