// The point store of kvxcon62 and its filter: the near-duplicate marks
// within a pass, the neighbour test against the nearest points of the
// neighbouring passes, and the isolation of the extra points.
//
// Every search gives exactly the result of comparing a point with every other
// candidate in file order, with the same 4-byte float expressions, but looks
// only at the candidates that can pass the test (grids and sorted copies), so
// that the run stays near linear in the number of points.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "compute/markers.hpp"

namespace con62 {

// The y (or, for a t2.res point, the first field) that a dropped point
// carries: the marker value, so that the next stage passes over the line.
constexpr float DROPPED = cmp::SEPARATOR;
// The z that an isolated extra point gets; such a point is not written.
constexpr float ISOLATED = 999999.0f;

// Weights, the 4th value of a kvxcon.tmp line. The next stage takes a point
// as a seed or a normal candidate only from 2000 on.
constexpr float STRONG = 9000.0f;
constexpr float WEAK = 1000.0f;
constexpr float CORNER = 8000.0f;  // the points of t3.res

enum class Variant {
    Plain,    // filtre: the smallest dy and the smallest dz, each on its own
    Nearest,  // filtre3d: the dy and dz of the nearest neighbour in (y, z)
};

// The points of one input file, in file order (index 0 is the first point).
struct Points {
    std::vector<float> x, y, z, w;
    std::size_t size() const { return x.size(); }
    void clear() {
        x.clear();
        y.clear();
        z.clear();
        w.clear();
    }
    void add(float px, float py, float pz, float pw) {
        x.push_back(px);
        y.push_back(py);
        z.push_back(pz);
        w.push_back(pw);
    }
};

// A pass: the points [first, end).
struct Pass {
    std::size_t first = 0;
    std::size_t end = 0;
    std::size_t size() const { return end - first; }
};

// The limits of the filter, derived once from the scan step s. s1 is the
// largest x gap to a neighbour and the base of the others:
//   dy above y_weak (1.01 s1) makes a point weak, above y_drop (1.5 s1)
//   drops it; dz above z_weak (2 s1, nearest variant only) makes it weak,
//   above z_drop (5 s1) drops it; isolation is (s/2)^2 (nearest variant
//   only: squaring a huge step in the plain variant would trap on a value
//   it never uses).
struct Limits {
    float s1 = 0.0f;
    float y_weak = 0.0f, y_drop = 0.0f, z_weak = 0.0f, z_drop = 0.0f;
    float isolation = 0.0f;
};
Limits limits_for(float s, Variant variant);

// Duplicates within one pass: for every pair i < j (i in file order, j after
// it) whose squared (y, z) distance is at most 0.01, the point of smaller
// weight (point i on equal weights) gets y = DROPPED; a marked point takes
// part in the later pairs at its new y.
void mark_duplicates(Points& pt, Pass pass);

// The points of the two passes next to a pass, in scan order (pass p + 1,
// then pass p - 1), prepared for the nearest-point questions of the
// neighbour test. Prepare it when the pass is reached: the passes before it
// have their final values by then, and the test changes only the pass itself.
class Neighbours {
public:
    void prepare(const Points& pt, Pass next, Pass previous);
    std::size_t count() const { return count_; }
    // True when some neighbour lies farther than limit in x from px
    // (|px - x| > limit as floats).
    bool far_in_x(float px, float limit) const;
    // Smallest |py - y| and smallest |pz - z| over the neighbours, each on
    // its own, both starting at start.
    void smallest_each(float py, float pz, float start, float& dymin, float& dzmin) const;
    // The neighbour with the smallest dy*dy + dz*dz (the first in scan order
    // on a tie, and only below start); dymin, dzmin are its |dy|, |dz|, or
    // start when none is below it.
    void nearest(float py, float pz, float start, float& dymin, float& dzmin) const;

private:
    std::size_t count_ = 0;
    float xmin_ = 0, xmax_ = 0;
    std::vector<float> ys_, zs_;  // sorted copies
    struct Entry {
        float y, z;
        std::size_t rank;  // position in scan order
    };
    // The neighbours by (y, z, rank), one entry per distinct (y, z) (the
    // first in scan order: the others can never win), in runs of equal y.
    std::vector<Entry> by_yz_;
    std::vector<float> run_y_;
    std::vector<std::size_t> run_start_;  // one more than the runs: the end
    // Sparse table over by_yz_: level k, position p holds the entry of
    // smallest rank among p .. p + 2^k - 1.
    std::vector<std::vector<std::size_t>> least_rank_;
    std::size_t least_rank_between(std::size_t a, std::size_t b) const;  // entries a .. b, a <= b
    void nearest_in_run(std::size_t run, float dy2, float pz, float& best, std::size_t& best_entry, bool& found) const;
};

// The neighbour test of point i against the prepared neighbours: the
// variant's rules, in their order, on its y and w.
void apply_rules(Points& pt, std::size_t i, const Neighbours& nb, const Limits& lim, Variant variant);

// Receives the index of each point that goes to the output, in order.
using PointSink = std::function<void(std::size_t)>;

// The filter of one pass file: the duplicates of every pass, then for the
// passes 2 to npass - 1 the neighbour test of each point in order, each
// tested point handed to write. A point with a neighbour farther than s1
// in x ends its pass: it and the rest of the pass are neither tested nor
// written.
void filter_passes(Points& pt, const std::vector<Pass>& passes, const Limits& lim, Variant variant,
                   const PointSink& write);

// The isolation of the extra points: every point whose smallest
// (y - yj)^2 + (x - xj)^2 over the other points exceeds limit gets z =
// ISOLATED; a point alone is always dropped. The grid cell must satisfy
// cell * cell > limit as floats, so that no pair within the limit lies in
// cells that are not next to each other.
void mark_isolated(Points& pt, float limit, float cell);

}  // namespace con62
