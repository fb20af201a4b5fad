// Where a test finds the shipped data, its own data, the real-model set and
// its child programs, and where it leaves its window grabs. The folders are
// this build tree's own; they are compiled once into the tests' small
// library (tests/testdirs.cpp.in), so a test object's command line names no
// folder and compiles alike in every checkout. Every test file sees this
// header first (the build passes it with -include).
#pragma once

namespace orvtest {
const char* DataDir();
const char* ModelsDir();
const char* TestDataDir();
const char* TestBinDir();
const char* ShotsDir();
}  // namespace orvtest

#define ORV_DATA_DIR ::orvtest::DataDir()
#define ORV_MODELS_DIR ::orvtest::ModelsDir()
#define ORV_TEST_DATA_DIR ::orvtest::TestDataDir()
#define ORV_TEST_BIN_DIR ::orvtest::TestBinDir()
#define ORV_SHOTS_DIR ::orvtest::ShotsDir()
