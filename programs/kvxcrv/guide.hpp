// The guide curve: what kvxcur left in $TMP/curve.ori, the clearance tests
// against it, and its densified copy $TMP/essai.dat for kvxcv2.
//
// $TMP/curve.ori (read; segmented records): x, y, z per record (three
//   REALs) in the calculation system; a record whose x is 90000 or more
//   separates curves (the file starts with one, and every discretised curve
//   ends with 100000).
// $TMP/essai.dat (written; segmented records): x, y, 0 (three REALs) per
//   record. For every two consecutive guide records that are not
//   separators, the points of the segment between them cut with step 0.5 in
//   x and y, both ends included (so shared vertices come twice); no
//   separator records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "partmodel/boxgrid.hpp"
#include "plane.hpp"

namespace crv {

// Step of the densified copy.
constexpr float ESSAI_STEP = 0.5f;
// Z max of a guide curve without a guide point.
constexpr float NO_ZMAX = -10000000.0f;

// The guide table: every record of curve.ori in file order, separators
// included, with an index of its edges (consecutive records that are both
// below 90000 in x) for the searches near a box.
class Guide {
public:
    std::vector<float> x, y;

    std::size_t size() const { return x.size(); }
    // Builds the edge index; call after the table is filled.
    void index();
    // The first records k of the edges (k, k + 1) whose boxes may meet the
    // box, ascending: a superset of those that do, in table order.
    void edges_near(const pm::DBox& box, std::vector<std::size_t>& out) const;

private:
    std::vector<std::size_t> edge_;
    mutable pm::BoxGrid grid_;
    mutable std::vector<std::size_t> hits_;
};

struct GuideRead {
    bool found = false;      // curve.ori could be opened
    bool has_point = false;  // a record below 90000 in x and in z
    float zmax = NO_ZMAX;    // highest z of those records
};

// Reads the named segmented file into the guide table (indexed) and gives
// its Z max. A record that cannot be read, or a value that is not a finite
// coordinate, is a run-time error.
GuideRead read_guide(std::string_view name, Guide& guide);
// Writes the densified segments of the guide to the segmented unit.
void write_densified(std::int32_t unit, const Guide& guide);

// coupcrb: true when the segment pq crosses an edge of the guide curve.
bool coupcrb(const Guide& guide, Pt p, Pt q);

}  // namespace crv
