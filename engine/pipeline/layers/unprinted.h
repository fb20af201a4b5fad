// Where a build leaves out parts of the model that no path prints, weighed as
// a user sees them: the ranges of layers in a row that lose something, by
// what a layer loses in all and how tall the range stands.
#pragma once

#include <cstddef>
#include <vector>

namespace unprinted {

// The least area (mm^2) of a part a layer's paths leave out that counts to
// what the layer loses: smaller ones are specks of mesh noise, the corners
// the shells cut and the last layers of a point (a cone's point a line wide
// covers some 0.2 mm^2).
constexpr double kSpeckArea = 0.25;
// Layers in a row that print nothing of the model: the print ends short or
// has a gap there. They are told when one of them loses this
// much in all (mm^2; a fin 0.3 mm thin and 3.3 mm long, or a few) and they
// are two or more,
constexpr double kRunLayerArea = 1.0;
// or when a single one loses as much as a thin ring or a long fin (mm^2):
// less is a one-layer sliver or the tip of a fin.
constexpr double kLayerArea = 4.0;
// Layers that print but leave parts out beside their paths are told when
// one of them loses kRunLayerArea and they are this many or more: the first
// and last layers of a curved part (the sole of a toe, the rim of a tube a
// line wide) leave slivers that the layers over or under them cover;
constexpr size_t kPrintedRunLayers = 3;
// and, however few they are, when one of them loses kLayerArea (relief
// lettering a layer or two tall, of which a line of small text is lost),
// but for a single layer whose loss lies along the rim of a layer next to
// it (Layer::rimBelow, rimAbove).
// Layers of either kind are told, however little each of them loses, when
// all they lose adds up to this much (mm^3): a blade of 0.9 mm^2 standing
// 11.2 mm, a pin of 0.6 mm^2 standing 16.7 mm.
constexpr double kRunVolume = 10.0;
// Layers in a row that print nothing, or that leave a piece of the model
// apart without any path (a mast, a pin, bristles), are told however little
// each loses when those layers stand this tall (mm) and lose kTallVolume in
// all: the print ends that much short of the model's top, or lacks a part
// that tall and that big. The last layers of a point (a cone's, a
// pencil's, a pyramid's) stand 1 mm at most;
constexpr double kRunHeight = 1.1;
// points that stand taller (a pencil's, a spike's) and slivers of a
// detailed figure lose less than this (mm^3); a mast of 0.2 mm^2 standing
// 20 mm, pins and bristles lose more.
constexpr double kTallVolume = 0.5;
// The least area (mm^2) of a piece apart that counts to what a layer loses
// and makes it leave a piece apart: smaller ones are specks of mesh noise.
constexpr double kNoiseArea = 0.01;

// What one layer of a build loses.
struct Layer {
    // The area (mm^2) its paths leave out, summed over the parts of at least
    // kSpeckArea and the pieces apart of at least kNoiseArea; all of its
    // slice when it prints nothing of it.
    double lost = 0.0;
    // A piece of its slice stands apart without any path of its own.
    bool apart = false;
    double thick = 0.0;    // mm
    bool sliced = false;   // its slice holds a part of the model
    bool printed = false;  // a path of it prints the model
    // It has a path other than the raft's (the model's, a brim's): the
    // model's print starts with the first such layer.
    bool paths = false;
    // What it loses (all its slice where it prints nothing) lies within a
    // line of the outline of the slice of the layer below it, or above it:
    // a sliver along a rim. Such a layer is no loss when it is the only
    // one short there: where it prints nothing, when that layer prints and
    // the one on its other side does not print nothing; where it prints,
    // when it is the only layer in a row that loses something.
    bool rimBelow = false, rimAbove = false;
};

// Layers [first, last] of a build that lose a part of the model; whole when
// none of them prints anything of the model.
struct Range {
    size_t first = 0, last = 0;
    bool whole = false;
    bool operator==(const Range& o) const { return first == o.first && last == o.last && whole == o.whole; }
};

// The ranges a user is told of, from the bottom up. Layers in a row that
// lose a part, or print nothing of their slice (a layer that prints nothing
// of its slice loses all of it, however little), are weighed in parts: the
// layers in a row that print nothing, and those that print, each by the
// rules above, by area and by height; where none of the parts is told, all
// the layers together as layers that print. So where nothing prints from
// some layer up, that is a range of its own. A sliver along a rim where the
// print is one layer short (Layer::rimBelow, rimAbove) is no loss. The
// model's print starts with its first layer that has paths (Layer::paths),
// on the raft or on the platform: what is lost below it is named at that
// layer, as part of the model, in one range. Nothing is told when no layer
// prints the model at all.
std::vector<Range> FindRanges(const std::vector<Layer>& layers);

}  // namespace unprinted
