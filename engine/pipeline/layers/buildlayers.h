// The layer facts of one build, made once by the pipeline and read by every
// step and by the print task that needs them: how many layers at the bottom
// of the stack are the raft's, which layer prints first and which first
// prints the model, which layer holds the brim, and each layer's height,
// thickness and whether it prints.
#pragma once

#include <cstddef>
#include <map>
#include <vector>

class CLayer;
class CLayers;

class CBuildLayers {
public:
    static constexpr size_t npos = size_t(-1);

    // The number of raft layers a build lays with these settings ("Raft
    // Enable", "Raft Layer"): the raft's layers are the lowest of the stack.
    static size_t RaftLayers(int raftEnable, int raftLayer);

    // Whether a layer of the build's path layers prints: it has a path that
    // is neither the raft's nor a brim ring.
    static bool Prints(const CLayer& layer);
    // The first of layers [from, count) of a stack that prints; count when
    // none does. The one rule of the first printed layer: the record takes
    // it over the build's path layers above the raft, the print task over
    // its planned layers.
    static size_t FirstPrinting(const CLayers& layers, size_t from, size_t count);

    // Forgets everything of the last build.
    void Clear();

    // From the layer heights (height -> thickness, ascending) and the
    // raft's layer count: the heights and thicknesses of the stack. Nothing
    // prints yet.
    void SetHeights(const std::map<double, double>& heights, size_t raft);

    // From the build's path layers (one per height, as the heights): which
    // layers print, the first that prints above the raft and the first that
    // prints the model. The brim's layer is the first that prints, where a
    // brim is made (no raft).
    void SetPrinted(const CLayers& paths, bool brim);

    size_t Count() const { return m_Height.size(); }
    size_t Raft() const { return m_nRaft; }
    // The first layer above the raft that prints, model or support; npos
    // when none does (or before SetPrinted).
    size_t FirstPrinted() const { return m_nFirstPrinted; }
    // The first layer that prints the model; npos when none does.
    size_t FirstModel() const { return m_nFirstModel; }
    // The layer that holds the brim; npos without one.
    size_t Brim() const { return m_nBrim; }
    double Height(size_t n) const { return m_Height[n]; }
    double Thick(size_t n) const { return m_Thick[n]; }
    bool LayerPrints(size_t n) const { return n < m_Prints.size() && m_Prints[n] != 0; }

private:
    size_t m_nRaft = 0;
    size_t m_nFirstPrinted = npos;
    size_t m_nFirstModel = npos;
    size_t m_nBrim = npos;
    std::vector<double> m_Height, m_Thick;
    std::vector<char> m_Prints;
};

// The outline a brim is laid around on a layer that prints support as well
// as the model: the model's cleaned slice pre, the footprint of the support
// paths of the layer and of the next (each path widened by half the support
// line supWidth, mm), the gaps of up to 2 gap mm between them closed, with no
// holes: the brim goes round the outside of all that stands on the bed
// there.
CLayer BrimOutlineWithSupport(const CLayer& pre, const CLayer* layers[2], double supWidth, double gap);

// The area the support paths of a layer cover (each path widened by half
// the support line supWidth, mm; the outlines filled), without holes.
CLayer SupportFootprint(const CLayer& layer, double supWidth);
