// kvxcur, one run for one tool of a curve operation: the guide curve of the
// tool in the calculation system, and unless the operation code is exactly
// 710 the band within the tool's clearance radius around it.
//
// Files (in $TMP unless said; the unformatted ones are segmented record
// files of 4-byte little-endian REALs and INTEGERs):
//   read     $TMP/outil.par                 the tool's parameters
//            outil<N>.mul (work zone)       the calculation system CALCUL
//            outil<N>.cur (work zone)       the guide curve, through the
//                                           discretiser; when it is missing,
//            basepart.bas, basevisu.bas,    the curves of the part database
//            baseusib.bas (work zone)
//   written  curve.ori                      the guide curve (read by kvxcrv):
//              record 1     99999, 99999, 99999 (three REALs)
//              records 2..  x, y, z (three REALs) of every point in curve
//                           order, in the calculation system; pen-up markers
//                           as they came: (100000, 100000, 100000) after each
//                           curve of the curve file, points with x of 90000 or
//                           more inside the part database's chains
//            opt01                          one list-directed line: STEP
//            dmax.dat                       one list-directed line: DMAX 200
//            indice.dat                     one list-directed line: 1
//            diff1.res, diff2.res           header RLIM (REAL), 0, 0 (two
//                                           INTEGERs); then the intervals of
//                                           the lines x = constant, resp.
//                                           y = constant (band.hpp)
// With the operation code 710 only curve.ori is written.
//
// The values of the band, all REALs computed in REAL:
//   RLIM = max(rdata(3), rdata(4)) + rdata(10)
//   DMAX = min(rdata(9), 0.05), rdata(9) as raised while the curve was read
//   STEP = min(2 sqrt(RLIM^2 - (RLIM - DMAX)^2), 1)
//   RB   = RLIM + DMAX when two axis-parallel edges lie RLIM apart and
//          DMAX >= 0.02, else RLIM
#pragma once

#include <string_view>

namespace cur {

// The program's identification line.
inline constexpr std::string_view IDENT = "KVXCUR V1.0 27/12/2026";

// The main unit, after the start of the program (guard included).
void kvxcur();

}  // namespace cur
