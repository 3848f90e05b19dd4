// Phase 3 of kvxcv1: the chain halves of kvxcon.tab ordered greedily into
// contour passes, then passes closed and joined end to start with a growing
// join radius.
//
// $TMP/kvxcon.sup, the contour passes that kvxcv2 reads. A text file, every
// line ending CR LF:
//   line 1    list-directed: R2 (REAL), then the INTEGERs 0 0 0, e.g.
//             " 1.00000000 0 0 0"; R2 is the tool radius rdata(4) (or
//             rdata(3) when rdata(4) is 0) + rdata(10), at least 0.1
//   then      toolpath point lines (3F10.3,I6) x, y, z, code (3F10.2 when
//             a coordinate is at or below -10000, or z at or above 90000),
//             without the header line of a toolpath file.
// After the ladder of joins each pass is
//   open pass:    first point with code c25 (rdata(25), rapid), every point
//                 from first to last with c23 (rdata(23), cutting), the last
//                 point again with c25;
//   closed pass:  first point with c25, every point with c23, then copies of
//                 the first point with c23, one for each join call that found
//                 the pass closed (so a closed pass ends on its first point,
//                 several times).
// Closed passes come first, in pass order, then the open and joined ones.
// A reader takes the runs of consecutive c23 lines as the passes; any other
// line ends the current one. When no pass is left the file is the first
// line alone.
//
// Between link2 and the first join the file also holds the link moves of
// link2 (codes c25 and c24) and its first line carries R1 = R2 + 0.005.
#pragma once

#include <cstdint>

namespace cv1 {

// Phase 3.
void link2();

// One join call on kvxcon.sup: passes whose ends lie within r are closed,
// passes that start within r of another's end follow it; R2 goes into the
// first line. joined = 1 when a pair was joined, else 0. Returns false when
// the file held no pass (it is then the first line alone).
bool fermcont(std::int32_t& joined, std::int32_t c23, std::int32_t c25, float r, float R2);

}  // namespace cv1
