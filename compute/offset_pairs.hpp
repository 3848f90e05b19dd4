// Ordered search for the segment pairs of a polyline that may cross.
//
// The offset code intersects every usable segment k with every later usable
// segment l, l running from the last one back to k + 1, and what it keeps
// depends on that order. This search hands out, for each k, exactly the
// later segments whose boxes come near segment k's box, in that same
// descending order, so that the intersections found and their processing
// order are those of the plain double loop, without its quadratic cost.
// Pairs whose boxes are apart cannot give an intersection (intseg rejects
// them before anything else), so nothing that the plain loop finds is lost.
#pragma once

#include <cstdint>
#include <vector>

namespace cmp {

class SegmentPairs {
public:
    // Prepares the search over the segments k = 0 .. n-2 (point k to point
    // k + 1) of the n points, those with use[k] true.
    void build(std::int32_t n, const float* x, const float* y, const bool* use);
    // The usable segments l > k whose boxes come near segment k's, from the
    // highest l down. Nothing for an unusable k.
    void candidates(std::int32_t k, std::vector<std::int32_t>& out);

private:
    struct Box {
        float xmin, xmax, ymin, ymax;
    };
    std::int32_t cell_x(float v) const;
    std::int32_t cell_y(float v) const;
    bool near(const Box& a, const Box& b) const;

    std::int32_t nseg_ = 0;
    const bool* use_ = nullptr;
    std::vector<Box> box_;
    std::vector<std::int32_t> stamp_;   // last k that listed the segment, plus 1
    std::vector<std::int32_t> cell_start_, cell_list_;
    std::vector<std::int32_t> wild_;    // segments without a finite box: near everything
    std::int32_t gx_ = 1, gy_ = 1;
    float x0_ = 0.0f, y0_ = 0.0f, cw_ = 1.0f, ch_ = 1.0f, tol_ = 0.0f;
};

} // namespace cmp
