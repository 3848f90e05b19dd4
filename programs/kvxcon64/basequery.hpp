// Curve-base queries for points of the chains. When h2 of kvxcon.res is
// not 0, the curve base takes the chains' x and y exchanged: every query
// goes through here so that none forgets it.
#pragma once

#include <cstdint>
#include <vector>

#include "values.hpp"

namespace con64 {

// True when x and y are exchanged for the curve base.
bool exchanged();
// zbase at the chain point (x, y).
void base_height(float x, float y, float extra, float& z, std::int32_t& flag);
// profbase from (x1, y1) to (x2, y2); the points stay in the base's frame
// (x and y exchanged when exchanged()).
void base_profile(float x1, float y1, float x2, float y2, float extra, float pitch, std::vector<Point3>& points);
// zmaxseg along the chain segment.
void base_zmax(float x1, float y1, float x2, float y2, float& zmax, float dflt, float extra, float pitch);

}  // namespace con64
