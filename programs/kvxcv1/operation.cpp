#include "operation.hpp"

#include <vector>

#include "compute/fileio.hpp"
#include "compute/geom.hpp"
#include "compute/program.hpp"
#include "compute/texts.hpp"
#include "platform/record.hpp"
#include "services/field.hpp"

namespace cv1 {

namespace rec = plat::rec;

namespace {
constexpr std::int32_t TEXT_LENGTH = 80;
constexpr float LEAST_RADIUS = 0.1f;
constexpr std::int32_t RECORD_LENGTH = 16;
}  // namespace

Parameters read_parameters() {
    Parameters p;
    std::vector<char> texts(static_cast<std::size_t>(cmp::NPARAM) * TEXT_LENGTH, ' ');
    cmp::lioutil(p.values.data(), texts.data(), TEXT_LENGTH);
    return p;
}

float tool_radius(const Parameters& rdata, float pad) {
    const float corner = rdata(4);
    float r = (corner == 0.0f ? rdata(3) : corner) + rdata(10) + pad;
    if (r <= LEAST_RADIUS) r = LEAST_RADIUS;
    return r;
}

float dist2d(float x1, float y1, float x2, float y2) {
    float d = 0.0f;
    cmp::dist3d(x1, y1, 0.0f, x2, y2, 0.0f, d);
    return d;
}

std::int32_t open_point_records(bool create) {
    const std::int32_t unit = cmp::freunit();
    rec::OpenSpec direct;
    direct.status = create ? rec::OpenStatus::Unknown : rec::OpenStatus::Old;
    direct.form = rec::Form::Unformatted;
    direct.access = rec::Access::Direct;
    direct.recl = RECORD_LENGTH;
    const std::string name = cmp::expanded_name("$TMP/kvxcon.res");
    if (rec::open(unit, name, direct) != rec::Result::Ok) rec::runtime_error(unit, name, rec::last_error());
    return unit;
}

std::string title(std::int32_t n) { return cmp::title_line(n); }

void blank_line() { cmp::blank_line(); }

void print_title_block(std::string_view line) {
    blank_line();
    rec::write_list(rec::CONSOLE, {line});
    blank_line();
}

}  // namespace cv1
