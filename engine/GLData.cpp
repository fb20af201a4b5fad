// Render geometry for the 3D view.
#include "GLData.h"

#include <algorithm>

#include "PrintTask.h"

namespace GLData {

std::vector<double> GetTaskLH4Display(const CPrintTask& task)
{
    // Marks an index that no layer uses. Being far below a real height, it loses to the first one
    // in the max below.
    constexpr double kUnset = -2147483648.0;
    std::vector<double> heights;
    const auto& layers = task.m_ScanModel.m_LayerList;
    if (layers.empty()) return heights;
    // The clamp keeps a negative last index from turning into a huge size.
    heights.assign(size_t(std::max(0, layers.back()->LayerIndex())) + 1, kUnset);
    for (const CScanLayer* l : layers) {
        const int idx = l->LayerIndex();
        if (idx < 0) continue;
        // The list need not be sorted: a last index of 5 gives 6 slots, and an earlier layer with
        // index 7 grows them to 8.
        if (size_t(idx) >= heights.size()) heights.resize(size_t(idx) + 1, kUnset);
        // Layers sharing an index keep the greatest height.
        heights[size_t(idx)] = std::max(heights[size_t(idx)], double(l->m_dHeight));
    }
    return heights;
}

}  // namespace GLData
