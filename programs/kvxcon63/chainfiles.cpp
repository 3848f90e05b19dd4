/*
 * Carries the chaining's data between files and memory: points are read and checked first, then
 * records and halves are written as the chains grow. FileSink numbers the records itself, and the
 * numbers it returns come back to it as the bounds of each half. The debug toolpath, when its unit
 * is open, mirrors both in the same order.
 */
#include "chainfiles.hpp"

#include <cmath>
#include <string>

#include "compute/markers.hpp"
#include "compute/program.hpp"
#include "compute/toolpath.hpp"
#include "platform/record.hpp"

namespace con63 {

namespace rec = plat::rec;

namespace {

constexpr std::int32_t DEBUG_HALF_CODE = 9999;

[[noreturn]] void bad_value(std::string_view name, long record) {
    cmp::stop_with_message(" kvxcon63 : invalid value in record " + std::to_string(record) + " of " +
                           cmp::expanded_name(name));
}

}  // namespace

void read_points(std::int32_t unit, std::string_view name, Points& points, std::size_t max_points) {
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;
    long record = 0;
    while (rec::read_list(unit, {x, y, z, w}, rec::Branch::Return) == rec::Result::Ok) {
        ++record;
        if (std::isnan(x) || std::isnan(y)) bad_value(name, record);
        if (cmp::is_separator(x) || cmp::is_separator(y)) continue;  // a point the filter dropped
        // Comes after the skip, so dropped points do not count towards the limit.
        if (points.size() >= max_points) break;
        // z and w are checked only for points that are kept; a dropped point may hold anything
        // there.
        if (!cmp::usable_point(x, y, z) || std::isnan(w)) bad_value(name, record);
        points.add(x, y, z, w);
    }
}

void write_header(std::int32_t res_unit, float h1) { rec::write_direct(res_unit, 1, {h1, 0, 0}); }

void write_debug_header(std::int32_t debug_unit) { rec::write_fmt(debug_unit, "(f10.2,2i10,i6)", {2.0f, 0, 0, 0}); }

std::int32_t FileSink::record(float x, float y, float z, float w) {
    // Counting starts at 2 because record 1 is the header.
    const std::int32_t n = next_++;
    rec::write_direct(res_, n, {x, y, z, w});
    if (debug_ >= 0) rec::write_fmt(debug_, "(3f10.2,i6)", {x, y, z, cmp::MOVE_RAPID});
    return n;
}

void FileSink::half(std::int32_t first, std::int32_t last) {
    rec::write_list(tab_, {first, last});
    if (debug_ >= 0)
        rec::write_fmt(debug_, "(3f10.2,i6)",
                       {cmp::TOOLPATH_SEPARATOR, cmp::TOOLPATH_SEPARATOR, cmp::TOOLPATH_SEPARATOR, DEBUG_HALF_CODE});
}

}  // namespace con63
