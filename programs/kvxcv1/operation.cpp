/*
 * Derives the tool radius from a phase's copy of the parameters, opens the shared file of chained
 * points and frames console titles with blank lines.
 */
#include "operation.hpp"

#include <string>

#include "compute/fileio.hpp"
#include "compute/program.hpp"
#include "platform/record.hpp"

namespace cv1 {

namespace rec = plat::rec;

namespace {
constexpr float LEAST_RADIUS = 0.1f;
constexpr std::int32_t RECORD_LENGTH = 16;
}  // namespace

float tool_radius(const Parameters& rdata, float pad) {
    const float corner = rdata(4);
    // Exactly 0 is the one corner value that falls back on rdata(3): rdata(4) = 0, rdata(3) = 5,
    // rdata(10) = 0.2 and pad 0 give 5.2.
    float r = (corner == 0.0f ? rdata(3) : corner) + rdata(10) + pad;
    if (r <= LEAST_RADIUS) r = LEAST_RADIUS;
    return r;
}

std::int32_t open_point_records(bool create) {
    const std::int32_t unit = cmp::freunit();
    const std::string name = cmp::expanded_name("$TMP/kvxcon.res");
    if (!cmp::open_direct(unit, name, RECORD_LENGTH, create)) rec::runtime_error(unit, name, rec::last_error());
    return unit;
}

void print_title_block(std::string_view line) {
    cmp::blank_line();
    rec::write_list(rec::CONSOLE, {line});
    cmp::blank_line();
}

}  // namespace cv1
