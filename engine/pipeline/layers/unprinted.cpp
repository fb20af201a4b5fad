#include "pipeline/layers/unprinted.h"

#include <algorithm>

namespace unprinted {

namespace {

bool Blank(const Layer& l)
{
    return l.sliced && !l.printed;
}

bool Loses(const Layer& l)
{
    return l.lost > 0.0 || Blank(l);
}

// Whether layers [first, last] lose enough to tell; blank when none of them
// prints anything of the model.
bool Told(const std::vector<Layer>& layers, size_t first, size_t last, bool blank)
{
    double most = 0.0, volume = 0.0, height = 0.0;
    for (size_t i = first; i <= last; ++i) {
        most = std::max(most, layers[i].lost);
        volume += layers[i].lost * layers[i].thick;
        // How tall the model stands where no path prints a piece of it.
        if (Blank(layers[i]) || layers[i].apart) height += layers[i].thick;
    }
    const size_t count = last - first + 1;
    if (volume >= kRunVolume || (height >= kRunHeight && volume >= kTallVolume)) return true;
    if (blank) return (count >= 2 && most >= kRunLayerArea) || most >= kLayerArea;
    return (count >= kPrintedRunLayers && most >= kRunLayerArea) || most >= kLayerArea;
}

// The layers with the slivers along a rim that are no loss (Layer::rimBelow,
// rimAbove) taken as losing nothing.
std::vector<Layer> WithoutRims(std::vector<Layer> layers)
{
    const size_t n = layers.size();
    auto prints = [&](size_t i) { return i < n && layers[i].printed; };
    auto blank = [&](size_t i) { return i < n && Blank(layers[i]); };
    // Layers that print nothing first: a layer that prints beside them may
    // then be the only one in its row that loses.
    for (size_t i = 0; i < n; ++i) {
        Layer& l = layers[i];
        if (!Blank(l)) continue;
        const bool below = l.rimBelow && i > 0 && prints(i - 1) && !blank(i + 1);
        const bool above = l.rimAbove && prints(i + 1) && !(i > 0 && blank(i - 1));
        if (below || above) {
            l.sliced = false;
            l.lost = 0.0;
            l.apart = false;
        }
    }
    auto loses = [&](size_t i) { return i < n && Loses(layers[i]); };
    std::vector<size_t> rims;
    for (size_t i = 0; i < n; ++i) {
        const Layer& l = layers[i];
        if (l.printed && l.lost > 0.0 && (l.rimBelow || l.rimAbove) && !(i > 0 && loses(i - 1)) && !loses(i + 1))
            rims.push_back(i);
    }
    for (const size_t i : rims) {
        layers[i].lost = 0.0;
        layers[i].apart = false;
    }
    return layers;
}

}  // namespace

std::vector<Range> FindRanges(const std::vector<Layer>& all)
{
    const size_t n = all.size();
    // Nothing printed at all is refused as an empty print instead.
    if (std::none_of(all.begin(), all.end(), [](const Layer& l) { return l.printed; })) return {};
    const std::vector<Layer> layers = WithoutRims(all);

    // The layers in a row that lose something, weighed in parts that print
    // nothing or print, each on its own; where no part is told, as a whole.
    std::vector<Range> told;
    for (size_t i = 0; i < n;) {
        if (!Loses(layers[i])) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < n && Loses(layers[end])) ++end;
        const size_t before = told.size();
        for (size_t a = i; a < end;) {
            const bool blank = Blank(layers[a]);
            size_t b = a;
            while (b + 1 < end && Blank(layers[b + 1]) == blank) ++b;
            if (Told(layers, a, b, blank)) told.push_back({a, b, blank});
            a = b + 1;
        }
        if (told.size() == before && Told(layers, i, end - 1, false)) told.push_back({i, end - 1, false});
        i = end;
    }

    // The print starts with its first layer that has paths: what is lost
    // below it is named at that layer, as part of the model missing there,
    // in one range with what is lost at that layer.
    size_t bottom = 0;
    while (bottom < n && !layers[bottom].paths) ++bottom;
    std::vector<Range> out;
    for (Range r : told) {
        if (r.last < bottom) r = {bottom, bottom, false};
        r.first = std::max(r.first, bottom);
        if (!out.empty() && out.back().last >= r.first) {
            // Only the range named at the first layer for what lies below.
            Range& below = out.back();
            if (!r.whole) {
                below.last = r.last;
                continue;
            }
            if (r.last == below.last) continue;
            r.first = below.last + 1;
        }
        out.push_back(r);
    }
    return out;
}

}  // namespace unprinted
