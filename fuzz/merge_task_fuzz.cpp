// Merging task files into one: two or three inputs (the parts between
// separator lines, see merge_inputs.h), each raised by its own height.
#include "merge_inputs.h"
#include "pipeline/dpu.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<std::string> files = orvfuzz::WriteParts(data, size, "input_", ".tsk", 3);
    std::vector<double> heights;
    for (size_t i = 0; i < files.size(); ++i) heights.push_back(0.5 * double(i));
    DPU::MergeTask(files, heights, orvfuzz::ScratchDir() + "/merged.tsk");
    return 0;
}
