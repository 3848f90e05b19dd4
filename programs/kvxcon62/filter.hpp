// The point store of kvxcon62 and the three searches of its filter: the
// near-duplicate marks within a pass, the nearest points of the neighbouring
// passes and the isolation of the extra points.
//
// Every search gives exactly the result of comparing a point with every other
// candidate in file order, with the same 4-byte float expressions, but looks
// only at the candidates that can pass the test (grids and sorted copies), so
// that the run stays near linear in the number of points.
#pragma once

#include <cstdint>
#include <vector>

namespace con62 {

// The y (or, for the extra points, the z) that a dropped point carries.
constexpr float DROPPED = 99999.0f;

// The points of one input file, in file order (index 0 is the first point).
struct Points {
    std::vector<float> x, y, z, w;
    int size() const { return static_cast<int>(x.size()); }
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
    int first = 0;
    int end = 0;
    int size() const { return end - first; }
};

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
    int count() const { return count_; }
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
    int count_ = 0;
    float xmin_ = 0, xmax_ = 0;
    std::vector<float> ys_, zs_;            // sorted copies
    struct Entry {
        float y, z;
        int rank;                            // position in scan order
    };
    // The neighbours by (y, z, rank), one entry per distinct (y, z) (the
    // first in scan order: the others can never win), in runs of equal y.
    std::vector<Entry> by_yz_;
    std::vector<float> run_y_;
    std::vector<int> run_start_;            // one more than the runs: the end
    // Sparse table over by_yz_: level k, position p holds the entry of
    // smallest rank among p .. p + 2^k - 1.
    std::vector<std::vector<int>> least_rank_;
    int least_rank_between(int a, int b) const;  // entries a .. b, a <= b
    void nearest_in_run(int run, float dy2, float pz, float& best, int& best_entry, bool& found) const;
};

// The isolation of the extra points: every point whose smallest
// (y - yj)^2 + (x - xj)^2 over the other points exceeds limit gets z =
// 999999; a point alone is always dropped. The grid cell must satisfy
// cell * cell > limit as floats, so that no pair within the limit lies in
// cells that are not next to each other.
void mark_isolated(Points& pt, float limit, float cell);

} // namespace con62
