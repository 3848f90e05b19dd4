// The first phase of kvxcv0: the guide curves of the tool, limited by its
// limit contour, as pieces of points for the linking passes.
//
// Files written (list-directed text, CR LF lines, in $TMP):
//   iso2.dat   one record per point: x, y, z (REALs) and the integer 0. The
//              file begins with a separator; every piece is enclosed in
//              separators of its own, so that two follow each other between
//              pieces, and one more ends the file. A separator is the record
//              99999 99999 99999 0; readers take any x of 90000 or more as one.
//   cur.lim    one record of four REALs: xmin, xmax, ymin, ymax of the point
//              records of iso2.dat.
//   outil.poi  written when outil<N>.per can be opened: a first record of
//              three integers, 1000, the sense (-1 when the integer part of
//              rdata(34) is 2, else 1) and 0; then one record per entry
//              point: x, y in the calculation system and the lead-in radius
//              rdata(36), as REALs.
//   appro.tmp  when rdata(50) is 4: one REAL, 1.0.
//   iso4.tmp   scratch of the phase (segmented records x, y, z with the
//              separator 99999, 99999, 99999), deleted before it returns.
// The tool's Z max goes to record 41 of its journal and to outil<N>.zma; the
// move codes -1003, -1002, -1001 go to rdata(23) to rdata(25) of the
// parameter file.
//
// outil<N>.per (read): list-directed text, one record x, y, z per entry
// point, in the CAD system.
#pragma once

namespace cv0 {

// Phase 1. Stops with "rdata(1)=0 in kvxcv0" when the parameter file cannot
// be read, and with "No database in kvxcv0" when no guide point remains
// (none at all, or none inside the limit): then neither cur.lim nor a Z max
// of the empty result is written.
void courbes();

}  // namespace cv0
