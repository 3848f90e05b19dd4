// Chaining the weighted points into 3D polylines.
//
// From a seed the chain steps each time to the neighbour that best carries
// it on, marks every point it takes as used, first forwards from the seed and
// then backwards from it. Two variants judge the continuation:
//   Heading (chaine):  the change of heading in XY and of slope, with the
//                      nearest point as the first step;
//   Turn (chaine3d):   the cosine of the turn at the current point, with the
//                      candidates restricted to the kept box of boite.
// Seeds come from two sweeps over the points: every 20th eligible point from
// index 20 on, then every eligible point (eligible: free, weight >= 2000).
//
// The chaining hands every record it writes and every half it closes to a
// ChainSink; the files are the sink's business (chainfiles.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace con63 {

// Weights of the points (the 4th value of a kvxcon.tmp line).
constexpr float SEED_WEIGHT = 2000.0f;    // seeds and candidates
constexpr float RELAXED_WEIGHT = 500.0f;  // candidates on the failure ladder

// The points read, in file order (index 0 is the first point); active is 1
// for a free point and 0 for a used one.
struct Points {
    std::vector<float> x, y, z, w;
    std::vector<std::int32_t> active;
    std::size_t size() const { return x.size(); }
    void add(float px, float py, float pz, float pw) {
        x.push_back(px);
        y.push_back(py);
        z.push_back(pz);
        w.push_back(pw);
        active.push_back(1);
    }
};

enum class Variant { Heading, Turn };

// The lengths and limits of one run, from the scan step s and rdata(9).
struct Limits {
    float s = 0;               // the scan step
    float window = 0;          // 1.2 s
    float wide = 0;            // 2.1 s: the widened window and the seed closing distance
    float near2 = 0;           // (s/4)^2
    float back = 0;            // 0.1: a chain back at its seed
    float line_tolerance = 0;  // 0.01 around s on a scan line
    float d0 = 0, d1 = 0;      // Turn: first-step reach, later reach
    float cos_strong = 0;      // Turn: least cosine, weight above 2000
    float cos_weak = 0;        //       and weight 2000 or less
};
// rdata9 above 0.05 takes the wider cosine limits (0.90, 0.92).
Limits limits_for(float s, float rdata9);
// True when rdata9 asks for the wider cosine limits.
bool wide_turns(float rdata9);

// Where the chains go.
class ChainSink {
public:
    virtual ~ChainSink() = default;
    // Writes the next record (a point of a chain) and returns its number.
    virtual std::int32_t record(float x, float y, float z, float w) = 0;
    // Closes a half (or a rejected seed): it covers the records first..last.
    virtual void half(std::int32_t first, std::int32_t last) = 0;
};

// How a step finds the points of its window: through the point grid, or by
// looking at every point (the plain form, kept as the reference that the
// grid must agree with).
enum class Search { Grid, EveryPoint };

// Both sweeps over the points: every chain and rejected seed goes to the
// sink, and the points taken are marked used.
void chain_points(Variant variant, const Limits& limits, Points& points, ChainSink& sink, Search search = Search::Grid);

}  // namespace con63
