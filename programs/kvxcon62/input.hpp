// Reading the scan files of kvxcon62 into the point store.
//
// A pass file (t1.res, t2.res) is a segmented record file: a header record
// of two REALs, read and not used, then one record (x, y, z, v) per point;
// a record whose x is above 90000 closes the pass open so far. The pass
// still open when the reading ends is dropped, and so are its points. An
// extra file (t3.res, t4.res) holds (x, y, z) records and no passes.
//
// The reading ends quietly at the end of the file or at its first bad
// record; what was read until then is used. A value that is not a number,
// or a coordinate no machine can give, stops the program with a message
// naming the record and the file: the filter would trap on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "filter.hpp"

namespace con62 {

// Points kept from one pass file; the first point record past it ends the
// reading.
constexpr std::size_t MAX_PASS_POINTS = 400000;

// Reads the pass file open on unit (name is its path expression, for
// messages) into pt and passes, from index 0; a point gets the weight
// STRONG when v >= vmax, else WEAK. Each point read is handed to on_read.
// Returns the number of points read: the points of the dropped open pass
// are in pt, in no pass.
std::size_t read_passes(std::int32_t unit, std::string_view name, float vmax, Points& pt, std::vector<Pass>& passes,
                        const PointSink& on_read);

// Appends the (x, y, z) records of the extra file open on unit to pt, each
// with the given weight.
void read_extra(std::int32_t unit, std::string_view name, float weight, Points& pt);

}  // namespace con62
