// Render geometry built from meshes, layer stacks and print tasks for the 3D
// view: vertex data and the per-layer display heights of print tasks.
#pragma once

#include <vector>

class CPrintTask;

namespace GLData {

// Display height per layer index of a task's main model: element i is the
// largest height among the main layers of index i, -2147483648.0 for an
// index without a layer. Sized to the last main layer's index + 1 (grown
// for a larger index further up); empty for an empty main model. Layers
// with a negative index (damaged files) are ignored.
std::vector<double> GetTaskLH4Display(const CPrintTask& task);

}  // namespace GLData
