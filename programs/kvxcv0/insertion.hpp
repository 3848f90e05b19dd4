// The third phase of kvxcv0, for the curve operations that go on in kvxcv1
// and kvxcv2: the linked paths of $TMP/piece.dat copied to $TMP/iso1.dat,
// densified so that no two neighbours are farther apart than the step of the
// tool's scallop, and regrouped into short groups of points in
// $TMP/essai.dat.
//
//   ?CFG/cur.par  (read) one REAL, the scallop bound hmax (100 without the file).
//   iso1.dat      every record of piece.dat, separators included, as a
//                 toolpath record line (ecores, CR LF), in the same order.
//   essai.dat     segmented records of three 4-byte REALs x, y, z; a record
//                 (99999, 99999, 99999) is a separator. The file begins with
//                 a separator and every group ends with one; consecutive
//                 groups of one path share a point (the last point of a group
//                 is the first of the next); equal neighbours appear once.
//                 Readers take any x of 99988 or more as a group end.
//   essai.tmp     scratch of the densified paths, deleted at the end.
//
// The step: R = rdata(4) + rdata(10) (rdata(3) + rdata(10) when rdata(4) is
// 0), h = min(hmax, rdata(9)) but at least 0.001, step = 2R sqrt(1 - (1 -
// h/R)^2). Group size nbpts = int(2R / (step + 0.001)) within 5 .. 48, raised
// to int(total / 3500) + 1 when larger (total: the points the subdivisions
// gave).
#pragma once

#include <cstdint>

namespace cv0 {

// The size of a path's groups: among nbpts, nbpts - 1, ... down to
// max(nbpts - 4, 4), the one leaving the largest remainder of n, the
// smaller on equal remainders.
std::int32_t group_size(std::int32_t n, std::int32_t nbpts);

// Phase 3. Returns at once for codes 740 to 749 and 710 to 718. Otherwise
// reads the option file (printing "cur.par found" when there is one) and
// takes the step, stopping with a message when the tool radius R is not
// above 0 or the scallop height is above 2R; then returns when piece.dat
// cannot be opened (the toolpath was written by the linking). Stops with
// "nbpts > 50" when the densified paths are too long for the groups.
void insert();

}  // namespace cv0
