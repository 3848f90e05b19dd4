// The pass a lead-in point takes, and where its approach starts.
#pragma once

#include <cstddef>
#include <vector>

#include "guide.hpp"
#include "passes.hpp"
#include "plane.hpp"

namespace crv {

struct Choice {
    bool found = false;
    std::size_t pass = 0;
    std::size_t nearest = 0;  // position of the pass point nearest to l
    float d = 0.0f;           // distance from l to the pass
};

// The nearest pass not yet taken whose approach from l (the segment to its
// nearest point) does not cross the guide curve; of passes within 0.0001 of
// the least distance the last one. None when every free pass is taken, or
// crossed, or 100000 or more away.
Choice choose_pass(const PassTable& passes, const std::vector<bool>& taken, const Guide& guide, Pt l);

// The start point for lead-in point l whose pass lies d away: l itself,
// unless both the pass and the guide curve lie closer than rlim; then l moved
// straight away from the nearest guide point to rlim beyond its distance from
// it. A point on the guide curve stays where it is.
Pt start_point(const Guide& guide, float rlim, Pt l, float d);

}  // namespace crv
