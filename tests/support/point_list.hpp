// A point list in the x[] / y[] arrays that the contour routines take; a
// marker point (x and y 99999) stands between contours.
#pragma once

#include <cstdint>
#include <vector>

#include "compute/markers.hpp"

namespace kvxtest {

struct PointList {
    std::vector<float> x, y;
    void add(float px, float py) {
        x.push_back(px);
        y.push_back(py);
    }
    void marker() { add(cmp::SEPARATOR, cmp::SEPARATOR); }
    std::int32_t n() const { return static_cast<std::int32_t>(x.size()); }
};

}  // namespace kvxtest
