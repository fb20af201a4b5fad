// The ranges of lost layers a build tells of, from what each layer loses.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pipeline/layers/unprinted.h"

namespace {

using unprinted::Layer;
using unprinted::Range;

// Layers 0.2 mm thick, written one a character from the bottom up:
//   '.' prints all its slice      'b' prints nothing of its slice
//   'p' prints, loses part of it  'B' prints nothing of its slice but has
//   '-' no slice, no paths            paths (a brim's)
//   'R' a raft's: no slice, none of the model's paths
//   'a' prints, but leaves a piece apart without a path
//   'c' prints nothing of its slice, which lies along the rim of the
//       layers next to it
//   'q' prints, loses part of it along the rim of the layers next to it
// each with the area it loses (mm^2; 0 for '.', 'R' and '-').
std::vector<Layer> Layers(const std::string& kinds, const std::vector<double>& lost)
{
    std::vector<Layer> out;
    for (size_t i = 0; i < kinds.size(); ++i) {
        Layer l;
        l.thick = 0.2;
        l.lost = i < lost.size() ? lost[i] : 0.0;
        const char k = kinds[i];
        l.sliced = k != '-' && k != 'R';
        l.printed = k == '.' || k == 'p' || k == 'a' || k == 'q';
        l.apart = k == 'a';
        l.paths = l.printed || k == 'B';
        l.rimBelow = l.rimAbove = k == 'c' || k == 'q';
        out.push_back(l);
    }
    return out;
}

// n layers of one kind, each losing a.
std::pair<std::string, std::vector<double>> Rows(char kind, size_t n, double a)
{
    return {std::string(n, kind), std::vector<double>(n, a)};
}

std::pair<std::string, std::vector<double>> Join(std::vector<std::pair<std::string, std::vector<double>>> parts)
{
    std::pair<std::string, std::vector<double>> out;
    for (auto& p : parts) {
        out.first += p.first;
        out.second.insert(out.second.end(), p.second.begin(), p.second.end());
    }
    return out;
}

std::string Str(const std::vector<Range>& ranges)
{
    std::string s;
    for (const Range& r : ranges)
        s += "[" + std::to_string(r.first) + "," + std::to_string(r.last) + (r.whole ? " whole] " : " part] ");
    return s;
}

}  // namespace

TEST(UnprintedRanges, LossesAreWeighedByAreaInAllAndByHeight)
{
    const auto plate = Rows('.', 5, 0);
    struct Case {
        const char* name;
        std::pair<std::string, std::vector<double>> layers;
        std::vector<Range> told;
    } cases[] = {
        {"nothing lost", Rows('.', 10, 0), {}},
        // One layer that prints nothing: a sliver is untold, as much as a
        // thin ring or a few fins is.
        {"one layer of 2.4 mm2", Join({plate, Rows('b', 1, 2.4)}), {}},
        {"one layer of 3.9 mm2", Join({plate, Rows('b', 1, 3.9), plate}), {}},
        {"one layer of 4 mm2", Join({plate, Rows('b', 1, 4.0)}), {{5, 5, true}}},
        // Two layers that print nothing or more: a square millimetre in all
        // on one of them.
        {"two layers of 0.9 mm2", Join({plate, Rows('b', 2, 0.9)}), {}},
        {"two layers, one of 1 mm2", {".....bb", {0, 0, 0, 0, 0, 1.0, 0.3}}, {{5, 6, true}}},
        // Layers that print and lose a part beside: three of them or more
        // that lose a square millimetre; however few, when one loses as
        // much as a layer that prints nothing and is told (a line of small
        // relief text), unless a single layer loses a sliver along a rim.
        {"a layer that prints losing 13.8 mm2 along a rim", Join({plate, Rows('q', 1, 13.8), plate}), {}},
        {"a layer on top that prints losing 13.8 mm2 along a rim", Join({plate, Rows('q', 1, 13.8)}), {}},
        {"a layer that prints losing 13.8 mm2", Join({plate, Rows('p', 1, 13.8)}), {{5, 5, false}}},
        {"a layer that prints losing 3.9 mm2", Join({plate, Rows('p', 1, 3.9), plate}), {}},
        {"a layer that prints losing 4 mm2", Join({plate, Rows('p', 1, 4.0), plate}), {{5, 5, false}}},
        {"two layers that print losing 1.5 mm2", Join({plate, Rows('p', 2, 1.5), plate}), {}},
        {"two layers that print losing 8.75 mm2", Join({plate, Rows('p', 2, 8.75), plate}), {{5, 6, false}}},
        {"two layers that print losing 8.75 mm2 along rims", Join({plate, Rows('q', 2, 8.75), plate}),
         {{5, 6, false}}},
        {"three layers that print losing 1 mm2", Join({plate, Rows('p', 3, 1.0), plate}), {{5, 7, false}}},
        // However little each layer loses, a tall range adds up: 0.9 mm2 over
        // 56 layers (10.08 mm3), not over 55 (9.9 mm3) beside a part, nor
        // 0.6 mm2 over 50 (6 mm3). (Layers that print nothing are told by
        // their height as well.)
        {"a blade of 0.9 mm2, 11.2 mm tall", Join({plate, Rows('b', 56, 0.9)}), {{5, 60, true}}},
        {"a blade of 0.9 mm2 beside a part, 11.2 mm tall", Join({plate, Rows('p', 56, 0.9), plate}), {{5, 60, false}}},
        {"a blade of 0.9 mm2 beside a part, 11 mm tall", Join({plate, Rows('p', 55, 0.9), plate}), {}},
        {"a pin of 0.6 mm2 beside a part", Join({plate, Rows('p', 50, 0.6), plate}), {}},
        {"a pin of 0.9 mm2 beside a part", Join({plate, Rows('p', 60, 0.9), plate}), {{5, 64, false}}},
        // A layer that prints nothing of its slice counts to the range
        // whatever it loses; a point's last layers alone are no loss.
        {"a point", Join({plate, Rows('p', 3, 0.0), Rows('b', 3, 0.0)}), {}},
        {"a fin ending in a speck", {"...bbb", {0, 0, 0, 2.0, 0.5, 0.0}}, {{3, 5, true}}},
        // Layers that lose nothing part ranges.
        {"two slivers apart", {".b.b.", {0, 2.4, 0, 2.4, 0}}, {}},
        {"two ranges", {"..bb..ppp..", {0, 0, 1.5, 1.5, 0, 0, 1.5, 1.5, 1.5}}, {{2, 3, true}, {6, 8, false}}},
        // Layers that print nothing and layers that print are named apart:
        // the rim of a vase narrowing to nothing, where from some layer up
        // nothing prints.
        {"part, then nothing", Join({plate, Rows('p', 3, 8.0), Rows('b', 4, 6.0)}), {{5, 7, false}, {8, 11, true}}},
        {"nothing, then part", Join({plate, Rows('b', 2, 6.0), Rows('p', 3, 8.0)}), {{5, 6, true}, {7, 9, false}}},
        {"nothing, a little part, nothing", {"..bbpbb.", {0, 0, 3, 3, 3, 3, 3}}, {{2, 3, true}, {5, 6, true}}},
        {"a part that prints ending in a speck", {"..pppb", {0, 0, 2, 2, 2, 0.1}}, {{2, 4, false}}},
        // Neither kind told apart: all of it, as layers that print.
        {"nothing and part by turns", {"..bpbpbp..", {0, 0, 2, 2, 2, 2, 2, 2}}, {{2, 7, false}}},
        // Below the print's first layer (the first that has paths), named
        // at that layer as part of the model, in one range.
        {"lost below the first layer", {"bb-b-..", {5, 5, 0, 5}}, {{5, 5, false}}},
        {"lost below the first layer and from it up",
         {"bb-BBbb...", {5, 5, 0, 5, 5, 5, 5}},
         {{3, 3, false}, {4, 6, true}}},
        {"lost below the first layer and on it", {"bb-pppp...", {5, 5, 0, 5, 5, 5, 5}}, {{3, 6, false}}},
        {"lost below the first layer and above it", {"b-...bb.", {5, 0, 0, 0, 0, 5, 5}}, {{2, 2, false}, {5, 6, true}}},
        {"lost on the first layer", {"BB...", {5, 5}}, {{0, 1, true}}},
        // A ball with a bore whose first slice prints nothing and whose
        // second prints but for a sliver: on a raft, and without, named at
        // the first layer that prints.
        {"first slice on a raft", {"RRRRbp...", {0, 0, 0, 0, 13, 2}}, {{5, 5, false}}},
        {"first slice", {"bp...", {13, 2}}, {{1, 1, false}}},
        // Its rings a layer short, along the rim of the layer next to them,
        // at the bottom and at the top: no user misses them. Two layers
        // short, or one beside a layer that prints nothing, are told.
        {"first slice along the rim on a raft", {"RRRRcp...", {0, 0, 0, 0, 13, 2}}, {}},
        {"first slice along the rim", {"cp...", {13, 2}}, {}},
        {"first slice along the rim, the next along it too", {"cq...", {13, 5}}, {}},
        {"last slice along the rim", {"....qc", {0, 0, 0, 0, 2, 13}}, {}},
        {"a slice along the rim between two that print", {"..c..", {0, 0, 13}}, {}},
        {"two last slices along the rim", {"....cc", {0, 0, 0, 0, 13, 13}}, {{4, 5, true}}},
        {"first slice along the rim of one that prints nothing", {"cb...", {13, 13}}, {{2, 2, false}}},
        {"a layer along the rim among layers that lose", {"..pqp..", {0, 0, 5, 5, 5}}, {{2, 4, false}}},
        // Ribs a layer tall on a plate, far from its rim.
        {"ribs a layer tall on a plate", {".....b", {0, 0, 0, 0, 0, 48}}, {{5, 5, true}}},
        // No layer prints: the print is refused, not warned of.
        {"nothing printed", Rows('b', 10, 5.0), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Range> got = unprinted::FindRanges(Layers(c.layers.first, c.layers.second));
        EXPECT_EQ(got, c.told) << Str(got) << "expected " << Str(c.told);
    }
}

// However little a layer loses, layers that print nothing, or leave a piece
// apart without any path, are told when they stand taller than about a
// millimetre (6 layers of 0.2 mm, not 5) and lose half a cubic millimetre
// or more in all: a mast, pins, bristles, not the point of a pencil or a
// spike. Layers that only lose slivers beside their paths are not, however
// tall.
TEST(UnprintedRanges, LayersThatLosePiecesApartAreWeighedByHeight)
{
    const auto plate = Rows('.', 5, 0);
    struct Case {
        const char* name;
        std::pair<std::string, std::vector<double>> layers;
        std::vector<Range> told;
    } cases[] = {
        {"a mast of 0.45 mm2 five layers tall", Join({plate, Rows('b', 5, 0.45)}), {}},
        {"a mast of 0.45 mm2 six layers tall", Join({plate, Rows('b', 6, 0.45)}), {{5, 10, true}}},
        {"a point of 0.2 mm2 six layers tall", Join({plate, Rows('b', 6, 0.2)}), {}},
        {"a mast of 0.2 mm2 a hundred layers tall", Join({plate, Rows('b', 100, 0.2)}), {{5, 104, true}}},
        {"a mast of 0.03 mm2 a hundred layers tall", Join({plate, Rows('b', 100, 0.03)}), {{5, 104, true}}},
        {"a sliver of 0.02 mm2 a hundred layers tall", Join({plate, Rows('b', 100, 0.02)}), {}},
        {"a pin apart of 0.45 mm2 five layers tall", Join({plate, Rows('a', 5, 0.45), plate}), {}},
        {"a pin apart of 0.45 mm2 six layers tall", Join({plate, Rows('a', 6, 0.45), plate}), {{5, 10, false}}},
        {"a sliver apart of 0.1 mm2 six layers tall", Join({plate, Rows('a', 6, 0.1), plate}), {}},
        {"slivers beside the paths 100 layers tall", Join({plate, Rows('p', 100, 0.3), plate}), {}},
        // Apart in five layers of a longer range of slivers.
        {"a pin apart in part of a range",
         Join({plate, Rows('p', 3, 0.3), Rows('a', 5, 0.05), Rows('p', 3, 0.3), plate}),
         {}},
        {"a pin apart on top of a part that prints nothing", Join({plate, Rows('a', 3, 0.45), Rows('b', 3, 0.45)}),
         {{5, 10, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Range> got = unprinted::FindRanges(Layers(c.layers.first, c.layers.second));
        EXPECT_EQ(got, c.told) << Str(got) << "expected " << Str(c.told);
    }
}
