/*
 * Raises a run-time error naming the record number when a coordinate triple just read is not
 * usable.
 */
#include "input.hpp"

#include <string>

#include "compute/program.hpp"
#include "platform/record.hpp"

namespace crv {

void check_point(std::int32_t unit, long record, float x, float y, float z) {
    if (cmp::usable_point(x, y, z)) return;
    plat::rec::runtime_error(unit, "invalid value in record " + std::to_string(record));
}

}  // namespace crv
