// One sentence per failure code of the engine's operations (layer heights,
// build, task generation, job assembly, saving, merging, mesh and archive
// files), for callers that show a code to a user.
#pragma once

// The sentence for code, or "Unknown failure." for a code the engine does not
// return. Codes -1 and -2 are those of the build; path planning gives them
// other meanings (see PlanScanResult).
const char* ResultText(int code);
