// Reading the input files of kvxcrv: one record at a time, malformed records
// and unusable coordinates as run-time errors that name the file.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "compute/program.hpp"
#include "platform/record.hpp"

namespace crv {

// Largest magnitude a coordinate read from a file may have: beyond it the
// squares of the distance tests overflow.
constexpr float MAX_COORDINATE = 1.0e15f;
bool usable_coordinate(float v);

// Reads the next record of the unit into the items, list-directed (Text) or
// segmented; false at the end of the file. A malformed record is a run-time
// error.
bool read_record(std::int32_t unit, cmp::FileForm form, std::initializer_list<plat::rec::InItem> items);
// A run-time error when a coordinate of record number `record` (from 1) is
// not usable.
void check_point(std::int32_t unit, long record, float x, float y, float z);

}  // namespace crv
