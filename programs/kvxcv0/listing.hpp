// The toolpath of the curve operations below code 720, written by kvxcv0
// itself from the linked paths of $TMP/iso1.dat, and the listing of the
// start point of every path for the front end.
//
// Toolpath: outil<N>.res in the work zone ($TMP/outil.res for tool 0), the
// header value the larger of rdata(3) and rdata(4), then for every path a
// rapid to the clearance height h1 = max(rdata(18), rdata(20)) above its
// first point, a rapid down to the approach height rdata(20) above it, the
// approach move to the point, the cutting moves along the path (the first
// point again among them) and a rapid straight up to h1 above its last
// point. The move codes are rdata(23) to rdata(25).
//
// $TMP/journal (CR LF lines): line 148 of the textg message texts, then one
// line "(2F10.2)" per path: x and y of its first point.
#pragma once

namespace cv0 {

// Writes the toolpath and the journal; iso1.dat is deleted.
void sortres();

}  // namespace cv0
