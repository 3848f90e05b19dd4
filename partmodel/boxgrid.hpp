// A uniform grid over item boxes, for searches that must visit every item
// near a query box in the order of a plain loop over all items.
//
// A query gives, in ascending order and each once, every item whose box
// shares a cell with the query box: a superset of the items whose boxes meet
// it. Items without a finite box, or spanning too many cells, are given by
// every query; a query box that is not finite gives every item.
#pragma once

#include <cstddef>
#include <vector>

namespace pm {

struct DBox {
    double xmin, xmax, ymin, ymax;
};

bool finite(const DBox& b);

class BoxGrid {
public:
    enum class Axes { Both, X, Y };

    // Axes::X and Axes::Y cut the extent along that axis only, for boxes
    // that are all thin in the other one.
    void build(const std::vector<DBox>& boxes, Axes axes);
    void query(const DBox& q, std::vector<std::size_t>& out);

private:
    static constexpr std::size_t MAX_CELLS = 4096;
    static constexpr std::size_t MAX_CELLS_PER_ITEM = 256;

    static std::size_t cells_along(double v);
    std::size_t cell(double v, double v0, double size, std::size_t cells) const;
    std::size_t cell_count(const DBox& b) const;
    template <class F>
    void each_cell(const DBox& b, F&& f) const {
        const std::size_t i0 = cell(b.xmin, x0_, cw_, gx_), i1 = cell(b.xmax, x0_, cw_, gx_);
        const std::size_t j0 = cell(b.ymin, y0_, ch_, gy_), j1 = cell(b.ymax, y0_, ch_, gy_);
        for (std::size_t j = j0; j <= j1; ++j)
            for (std::size_t i = i0; i <= i1; ++i) f(j * gx_ + i);
    }

    std::size_t gx_ = 1, gy_ = 1;
    double x0_ = 0.0, y0_ = 0.0, cw_ = 1.0, ch_ = 1.0;
    bool has_extent_ = false;
    DBox extent_{0.0, 0.0, 0.0, 0.0};
    std::vector<std::size_t> start_, list_, always_, stamp_;
    std::size_t mark_ = 0;
};

}  // namespace pm
