// Slicing of region, surface and addition sub-models.
#include "pipeline/dpu.h"
#include "slice/slicer.h"

int DPU::SliceSubModel()
{
    const double c = m_dChordError;
    CSlicer slicer({10 * c, 10 * c, 0.0});
    for (const auto& hp : m_LayerPathParams) slicer.m_SliceHeights.insert(hp.first);
    for (SubModel& sm : m_SubModels) {
        // Infill-density regions (3 to 8) and surfaces (13); the other
        // kinds are sliced with the model or as addition models.
        const int t = sm.subType;
        if (t < SMT_Fill50 || IsAdditionType(t)) continue;
        slicer.m_SliceMeshes.assign(1, &sm.mesh);
        slicer.ExecSlice();
        sm.layers.swap(slicer.m_SliceLayers);
    }
    return 0;
}

int DPU::SliceAdditionModels()
{
    const double c = m_dChordError;
    for (auto& am : m_AdditionMeshes) {
        const int t = am.first;
        // A type whose merged mesh has no facets keeps the empty layers of
        // the reset.
        if (am.second.Facets().empty()) continue;
        CSlicer slicer({c, c, 0.0});
        slicer.m_dMaxGap = m_dProfileGap;
        slicer.m_SliceMeshes.push_back(&am.second);
        for (const auto& hp : m_LayerPathParams) slicer.m_SliceHeights.insert(hp.first);
        slicer.ExecSlice();
        CLayers& set = LayerSet(AdditionLayers(LMN_Sliced, t));
        set.swap(slicer.m_SliceLayers);

        if (t == SMT_PurgeTower) {
            // The tower stands on the platform: the layers below its first
            // cut carry that cut's contours.
            size_t first = 0;
            while (first < set.size() && set[first].m_Contours.empty()) ++first;
            if (first < set.size())
                for (size_t i = 0; i < first; ++i) set[i].MergeLayer(set[first], -1);
        }
    }
    return 0;
}
