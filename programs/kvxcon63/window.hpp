// Finding the points around the current point of a chain without scanning
// the whole store, and the box cache of the turn variant.
//
// The chaining looks at the points j with |xp - xj| <= w and |yp - yj| <= w
// (REALs) in ascending index order. PointGrid hands out a superset of them
// from square cells; the caller applies the exact REAL tests and sorts the
// survivors, so that the candidates and their order are those of a scan of
// every point.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace con63 {

class PointGrid {
public:
    // Indexes the points (x[i], y[i]); cell is the side wanted for the cells
    // (it is widened where the coordinates are so large that the cell
    // numbers would lose their precision).
    void build(const std::vector<float>& x, const std::vector<float>& y, float cell);
    // Appends to out the indices of every point that can satisfy
    // |x - xj| <= reach and |y - yj| <= reach as REALs, and of some more
    // points of the same cells, in no particular order.
    void gather(float x, float y, float reach, std::vector<std::size_t>& out) const;

private:
    double cell_ = 1.0;
    std::vector<std::size_t> order_;  // point indices by cell
    struct Span {
        std::size_t first, end;
    };
    std::unordered_map<std::uint64_t, Span> cells_;
    std::int64_t cell_of(double v) const;
};

// The box of the turn variant: the points strictly inside x +- 20,
// y +- 20 of its centre (z is not looked at).
struct Box {
    float xlo = 0, xhi = 0, ylo = 0, yhi = 0;
    bool contains(float x, float y) const { return x > xlo && x < xhi && y > ylo && y < yhi; }
};

// boite: the box is kept from one call to the next, across chains and
// sweeps, and centred anew on the point asked for only when that point is
// not strictly inside the inner box of +- 15 around the last centre (the
// first call always centres it). A chain that walks in small steps thus
// keeps one box for many steps, and a candidate that lies in the window but
// outside the kept box is not seen: the chains depend on this.
class BoxCache {
public:
    const Box& boite(float x, float y);
    // Forgets the box: the next call centres it.
    void clear() { computed_ = false; }

private:
    bool computed_ = false;
    Box box_, inner_;
};

}  // namespace con63
