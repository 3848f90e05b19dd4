// kvxcrv: re-cuts the existing toolpath of a tool in the order of the user's
// lead-in points. For each lead-in point in file order the nearest pass not
// yet taken whose approach does not cross the guide curve is cut from the
// place nearest to it, between tangent lead arcs that keep clear of the
// guide curve, with clearance moves, into $TMP/outil.res; passes that no
// lead-in point takes are left out. The lead-in points ($TMP/outil.per) and
// the densified guide curve ($TMP/essai.dat) are left for kvxcv2, the guide
// curve's Z max becomes the tool's, and the move codes go back into the
// parameter file.
#pragma once

#include <string_view>

#include "passout.hpp"

namespace crv {

inline constexpr std::string_view IDENT = "KVXCRV V6.2 21/12/2026";

// The main unit, between the program's start and end.
void kvxcrv();

// The run's values from the parameter array (rdata[i - 1] is parameter i).
struct Parameters {
    std::int32_t tool = 0;
    PassSettings pass;
    bool own_heights = false;  // each pass rises above its own height only
};
Parameters parameters_of(const float* rdata);

}  // namespace crv
