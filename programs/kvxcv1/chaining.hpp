// Phase 2 of kvxcv1: the envelope points of cont.res that lie inside the
// tool's limit, chained zone by zone into polylines by distance and heading.
//
// Files in $TMP:
//   cont.res     input (see envelope.hpp); missing: the phase does nothing
//   kvxcon.res   direct records of 16 bytes: record 1 the envelope radius
//                R1 (REAL, first 4 bytes); every other written record one
//                chained point, REAL x, y, z in its first 12 bytes (the rest
//                zero). The records of a zone start one record after the
//                last record before it, so the record before each zone (2,
//                and one between zones) is never written.
//   kvxcon.tab   list-directed, one line per chain half of two records or
//                more: first record, last record, zone code. A backward
//                half follows its forward half and starts on the same seed.
//   total.poi    list-directed, the number of points kept inside the limit
//   kvxcon.tmp   scratch: the kept points beyond the first 200000 (records
//                REAL x, y, z, INTEGER zone, curve); deleted at the end
//   journal      created empty
//
// The limit: with rdata(40) not 0 the points (x, y) of the tool's limit file
// outil<N>.bin (segmented records x, y, z; none when it cannot be opened);
// otherwise the tool's view window grown by max(rdata(3), rdata(4)) +
// rdata(10) + 0.5 (a window that cannot be read is 0, 0, 0, 0).
#pragma once

#include <cstddef>

namespace cv1 {

// Phase 2; s: the scan step of the envelope.
void link1(float s);

// How many kept points are held in memory before kvxcon.tmp takes the rest
// (200000); tests lower it.
void set_memory_points(std::size_t n);

}  // namespace cv1
