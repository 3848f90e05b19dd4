// A fixed set of 2D points indexed by square cells, for the searches of
// kvxcv1 that look only at the points near a given one. A query returns the
// points of the 3 x 3 cells around a position, in ascending index order, so
// that a scan over them meets its candidates in the order a scan of the
// whole list would; the caller then applies its own exact window test.
//
// The cell side must exceed the half-width of the caller's window by a
// margin: a point whose window test passes in float then never lies more
// than one cell away.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cv1 {

class PointGrid {
public:
    // Indexes points (x[i], y[i]), i from 0 to x.size() - 1; cell > 0.
    PointGrid(const std::vector<float>& x, const std::vector<float>& y, double cell);
    // The indices of the points of the cells around (px, py), ascending.
    void near(float px, float py, std::vector<std::size_t>& out) const;

private:
    struct Entry {
        std::int64_t cx, cy;
        std::size_t index;
    };
    std::int64_t cell_of(float v, double origin) const;
    double cell_;
    double x0_ = 0.0, y0_ = 0.0;
    std::vector<Entry> entries_;  // by cell column, cell row, index
};

}  // namespace cv1
