// The two variants of the second stage of the 3D curve chain: the weighted
// points of $TMP/kvxcon.tmp chained into the 3D polylines of
// $TMP/kvxcon.res and $TMP/kvxcon.tab (layouts in chainfiles.hpp).
#pragma once

#include <string_view>

namespace con63 {

// The program's identification line.
constexpr std::string_view IDENT = "KVXCON63 V6.3 21/12/2026";

// Without $TMP/con3d.tmp: continuity by the change of heading and slope;
// debug marker $TMP/dbug.tmp.
void chaine();
// With $TMP/con3d.tmp: continuity by the cosine of the turn, candidates
// from the kept box; debug marker dbug.tmp in the current directory.
void chaine3d();

}  // namespace con63
