// Merging G-code and ".tsg" files layer by layer: two to four inputs (the
// parts between separator lines, see merge_inputs.h) merged into one file.
#include <cstdio>
#include <cstdlib>

#include "merge_inputs.h"
#include "pipeline/dpu.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string> files = orvfuzz::WriteParts(data, size, "input_", ".gcode", 4);
    if (files.size() < 2) files.push_back(orvfuzz::WriteFile("input_empty.tsg", nullptr, 0));
    const int r = DPU::MergeGCodeFiles(files, orvfuzz::ScratchDir() + "/merged.gcode");
    if (r != 0) {
        std::fprintf(stderr, "MergeGCodeFiles returned %d on readable files\n", r);
        std::abort();
    }
    return 0;
}
