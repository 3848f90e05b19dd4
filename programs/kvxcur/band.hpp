// The band of kvxcur: the parts of two families of scan lines that lie
// within a radius R of a plan polyline, that is inside the union of the
// capsules of its edges (the two sides at distance R and the end circles).
//
// The first sweep runs along the lines x = constant, the second along the
// lines y = constant. Each interval found becomes four records of three
// REALs on the sweep's unit (a segmented record file):
//   x sweep:  (99999, 99999, 99999) (x, y1, 0) (x, y2, 0) (99999, 99999, 99999)
//   y sweep:  (99999, 99999, 99999) (x1, y, 0) (x2, y, 0) (99999, 99999, 99999)
// with y1 < y2 (x1 < x2); intervals ascend along their line, lines ascend.
//
// A line runs from the polyline's box minus R + 0.02 to its box plus
// R - 0.02, the lines S apart, their position accumulated in REAL. When the
// merged boundaries of a line come out odd (two bands that just touch), the
// line is tried again half a step further (up to 0.1 away, or until half a
// step no longer moves it) and then once with the radius R + 0.01; the
// intervals found on a shifted line are still written at its own position. A line that stays odd is left out, and the
// next line starts with the radius R + 0.01 until one succeeds.
//
// Points of the polyline with x of 90000 or more are pen-up markers: no edge
// touches them. Every 10001 lines of a sweep the console shows
// " Calculation in progress ...".
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

namespace cur {

// The band module's identification line: an error report after the band
// has started names it.
inline constexpr std::string_view BAND_IDENT = "OFFZONE V1.0 27/12/2026";

// The two families of scan lines, by the axis along which their position
// runs (and along which the edges' ends are ordered).
enum class Axis : std::int32_t { X = 1, Y = 2 };

// An interval end (x, y), as the pairs lists of offzone receive them.
struct EndPoint {
    float x = 0.0f, y = 0.0f;
};

// Writes the x sweep to unit1 and the y sweep to unit2 (both open,
// segmented). A unit number 0 appends the interval ends to pairs1 (resp.
// pairs2) instead, two ends per interval. Sets the band's identification
// first. X and Y have the same size; S > 0.
void offzone(std::span<const float> X, std::span<const float> Y, float xmin, float xmax, float ymin, float ymax,
             float R, float S, std::int32_t unit1, std::int32_t unit2, std::vector<EndPoint>& pairs1,
             std::vector<EndPoint>& pairs2);

// ------------------------------------------------------------ one sweep

// An interval found on a line: its line's position, the position where it
// was found (shifted by a retry), the radius it was found with, and its two
// ends along the line (lo < hi).
struct Interval {
    float line = 0.0f, found = 0.0f, radius = 0.0f, lo = 0.0f, hi = 0.0f;
};
using IntervalSink = std::function<void(const Interval&)>;

// One sweep of offzone (without its identification): the intervals in the
// order they are written. S > 0.
void sweep(Axis axis, std::span<const float> X, std::span<const float> Y, float xmin, float xmax, float ymin,
           float ymax, float R, float S, const IntervalSink& sink);

// ------------------------------------------------------------ edges

// The edge list: edge k runs from (xa[k], ya[k]) to (xb[k], yb[k]).
struct Edges {
    std::vector<float> xa, ya, xb, yb;
    std::size_t size() const { return xa.size(); }
    void clear();
};

// One edge per pair of consecutive points whose x values are both below
// 90000, its end with the smaller coordinate along the axis first (on equal
// coordinates the later point of the pair).
void prepseg(std::span<const float> X, std::span<const float> Y, Axis axis, Edges& e);

// Shell sort of K ascending, carrying U1, U2, U3 (all of K's size): the
// geometry library's rule, so the order of equal keys is that rule's.
void shell4(std::span<float> K, std::span<float> U1, std::span<float> U2, std::span<float> U3);
// Shell sort of a ascending, the geometry library's rule.
void shello(std::span<float> a);

// The position of the first K above v in an ascending K, or the last
// position when none is (0 for an empty K).
std::size_t dernact(float v, std::span<const float> K);

// The window of the first edges with crossings of the last lines' attempts:
// a line starts looking at the smallest of them, never further back than
// the line before it.
struct Window {
    std::deque<std::size_t> entries;  // oldest first
    std::deque<std::size_t> minima;   // ascending minima of the entries' suffixes
    void clear();
};
// Appends an edge's position to the window and trims it to width entries:
// first = 0 while it holds no more than width entries; once it holds more,
// the oldest goes and first = the smallest of those left.
void fenact(Window& w, std::size_t edge, std::size_t width, std::size_t& first);

// ------------------------------------------------------------ one line

// Chords of one line: chord j is (T[2j], T[2j+1]), start below end.
// A sorted index of chords, to tell in O(log n) whether a value lies
// strictly inside one of them.
class ChordIndex {
public:
    // Every chord of T, or the chords that start at the positions of L.
    void build(std::span<const float> T);
    void build(std::span<const float> T, std::span<const std::size_t> L);
    bool contains_strictly(float v) const;

private:
    void finish();
    std::vector<float> starts_;
    std::vector<float> reach_;  // reach_[k]: the largest end of the chords with the k + 1 smallest starts
    std::vector<std::pair<float, float>> chords_;
};

// flag = 1 when v lies strictly inside one of the indexed chords, else 0.
void dansint(const ChordIndex& chords, float v, std::int32_t& flag);

// The band boundaries P of one line from its chords T (L: the positions in
// T of the long chords' starts): the chord ends that lie strictly inside no
// other chord (the long chords, most likely to hold them, tried first),
// ascending, and of a run of values closer than 0.001 only the last. Two
// chords that touch leave an odd count.
void fusint(std::span<const float> T, std::span<const std::size_t> L, std::vector<float>& P);

}  // namespace cur
