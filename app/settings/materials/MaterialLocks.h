// Edit-lock codes of the three known material brands. They are configuration
// data: read once from the application settings (keys "QUILLMAR", "PELLAN3D",
// "CORVEX"), never written to a file or a log by the program.
#pragma once

#include <string>

namespace matlock {

// The lock code of brand 1 ("QUILLMAR"), 2 ("PELLAN3D") or 3 ("CORVEX"): 32
// lower-case hexadecimal digits, or empty when the brand has no valid code
// configured (or for any other brand number).
std::string BrandLockCode(int brand);

// True for exactly 32 lower-case hexadecimal digits.
bool IsLockCodeText(const std::string& code);

}  // namespace matlock
