#include "input.hpp"

#include <cmath>
#include <string>

#include "compute/markers.hpp"
#include "compute/program.hpp"
#include "platform/record.hpp"

namespace con62 {

namespace {

namespace rec = plat::rec;

[[noreturn]] void bad_value(std::string_view name, long record) {
    cmp::stop_with_message(" kvxcon62 : invalid value in record " + std::to_string(record) + " of " +
                           cmp::expanded_name(name));
}

}  // namespace

std::size_t read_passes(std::int32_t unit, std::string_view name, float vmax, Points& pt, std::vector<Pass>& passes,
                        const PointSink& on_read) {
    pt.clear();
    passes.clear();
    float h1 = 0.0f, h2 = 0.0f;
    std::size_t start = 0;
    long record = 1;
    if (rec::read_unf(unit, {h1, h2}, rec::Branch::Return) != rec::Result::Ok) return 0;
    float x = 0.0f, y = 0.0f, z = 0.0f, v = 0.0f;
    while (rec::read_unf(unit, {x, y, z, v}, rec::Branch::Return) == rec::Result::Ok) {
        ++record;
        // A NaN would trap in the comparisons below; past the point limit
        // the record ends the reading as any other point record does.
        if (std::isnan(x)) {
            if (pt.size() >= MAX_PASS_POINTS) break;
            bad_value(name, record);
        }
        if (cmp::above_separator(x)) {
            passes.push_back({start, pt.size()});
            start = pt.size();
            continue;
        }
        if (pt.size() >= MAX_PASS_POINTS) break;
        // A NaN feature value would trap in the comparison with vmax; an
        // infinite one compares as any other value.
        if (!cmp::usable_point(x, y, z) || std::isnan(v)) bad_value(name, record);
        pt.add(x, y, z, v >= vmax ? STRONG : WEAK);
        on_read(pt.size() - 1);
    }
    return pt.size();
}

void read_extra(std::int32_t unit, std::string_view name, float weight, Points& pt) {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    long record = 0;
    while (rec::read_unf(unit, {x, y, z}, rec::Branch::Return) == rec::Result::Ok) {
        ++record;
        if (!cmp::usable_point(x, y, z)) bad_value(name, record);
        pt.add(x, y, z, weight);
    }
}

}  // namespace con62
