// Reading the input files of kvxcrv: one record at a time (cmp::read_record),
// malformed records and unusable coordinates as run-time errors that name
// the file.
#pragma once

#include <cstdint>

namespace crv {

// A run-time error when a coordinate of record number `record` (from 1) is
// not usable (cmp::usable_point).
void check_point(std::int32_t unit, long record, float x, float y, float z);

}  // namespace crv
