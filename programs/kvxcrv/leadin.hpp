// The user's lead-in points.
//
// outil<N>.per of the work zone (read): list-directed records x, y, z in the
//   CAD axis system, one per lead-in point; each point is taken into the
//   calculation system.
// $TMP/outil.per (written, for kvxcv2; list-directed records): a header of
//   three INTEGERs (number of lead-in points, cutting sense ISENS, 0), then
//   one record per lead-in point: x, y in the calculation system and the lead
//   arc radius, three REALs.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "plane.hpp"

namespace crv {

// Reads the named file's points, each taken from the CAD system into the
// calculation system; false when the file cannot be opened. A malformed
// record, or a value that is not a finite coordinate, is a run-time error.
bool read_lead_in_points(std::string_view name, std::vector<Pt>& points);
// Writes the header and the points to the open unit.
void write_lead_in_points(std::int32_t unit, const std::vector<Pt>& points, std::int32_t isens, float rent);

}  // namespace crv
