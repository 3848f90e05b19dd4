// The two variants of the first stage of the 3D curve chain: the scan
// passes of $TMP/t1.res and $TMP/t2.res weighted and filtered into
// $TMP/kvxcon.tmp, one line x y z weight per point of the inner passes
// (t2.res points with x and y exchanged, so that all points share one
// frame).
#pragma once

#include <string_view>

namespace con62 {

// The program's identification line.
constexpr std::string_view IDENT = "KVXCON62 V6.2 21/12/2026";

// Without $TMP/con3d.tmp: the smallest dy and dz of the neighbours, each on
// its own; ends the program with the stop after the second pass file.
[[noreturn]] void filtre();
// With $TMP/con3d.tmp: the nearest neighbour's dy and dz; then the corner
// points of $TMP/t3.res and $TMP/t4.res, isolated ones left out. Returns.
void filtre3d();

}  // namespace con62
