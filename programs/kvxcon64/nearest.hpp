// The nearest of a set of points to a query point by |dx| + |dy| + |dz|,
// with removals, as a scan of every remaining point in order would find it
// (the lowest position wins a tie), but looking only at the grid cells that
// can hold a point nearer than the best so far.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

#include "values.hpp"

namespace con64 {

// |p - q| summed over x, y, then z, as REALs.
inline float manhattan(const Point3& p, const Point3& q) {
    return std::fabs(p.x - q.x) + std::fabs(p.y - q.y) + std::fabs(p.z - q.z);
}

// The scan that the search stands for: the nearest point not removed, the
// lowest position on a tie; false when every point is removed.
bool nearest_scan(const std::vector<Point3>& points, const std::vector<bool>& removed, const Point3& p,
                  std::size_t& position, float& dist);

class NearestPoints {
public:
    void build(std::vector<Point3> points);
    bool empty() const { return remaining_ == 0; }
    // The nearest remaining point; false when none is left.
    bool nearest(const Point3& p, std::size_t& position, float& dist) const;
    void remove(std::size_t position);

private:
    std::vector<Point3> points_;
    std::vector<bool> removed_;
    std::size_t remaining_ = 0;
    float x0_ = 0, y0_ = 0, cell_ = 1;
    std::size_t nx_ = 1, ny_ = 1;
    std::vector<std::vector<std::size_t>> cells_;
    std::size_t cell_of(float v, float origin, std::size_t n) const;
    void scan_cell(std::size_t cx, std::size_t cy, const Point3& p, bool& found, std::size_t& best, float& dist) const;
};

}  // namespace con64
