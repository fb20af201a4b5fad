// Configuration files (JSON): the parser, the check of the values before a
// build, and writing the tree read back out and reading that again.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "settings/paramcheck.h"
#include "settings/paramtree.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ShippedSettings();  // parsed once, outside the measured inputs
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    ParamTree tree;
    if (tree.ParseText(text, "fuzz") < 0) return 0;
    ParamTree checked = tree;
    std::vector<std::string> lines;
    CheckSettings(checked, &lines);

    // What was read can be written and read again.
    std::string written;
    if (tree.WriteToText(written) < 0) {
        std::fprintf(stderr, "a tree that was read cannot be written\n");
        std::abort();
    }
    ParamTree again;
    if (again.ParseText(written, "fuzz-written") < 0) {
        std::fprintf(stderr, "a written tree cannot be read back:\n%s\n", written.c_str());
        std::abort();
    }
    return 0;
}
