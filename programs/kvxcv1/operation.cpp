#include "operation.hpp"

#include <vector>

#include "compute/texts.hpp"
#include "platform/record.hpp"
#include "services/field.hpp"

namespace cv1 {

namespace rec = plat::rec;

namespace {
constexpr std::int32_t TEXT_LENGTH = 80;
constexpr float LEAST_RADIUS = 0.1f;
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

std::string title(std::int32_t n) {
    char buf[cmp::TEXT_WIDTH];
    svc::Field text(buf);
    text.blank();
    std::int32_t length = 0;
    cmp::chtexg(n, text, length);
    if (length < 0) length = 0;
    if (length > cmp::TEXT_WIDTH) length = cmp::TEXT_WIDTH;
    return std::string(buf, static_cast<std::size_t>(length));
}

void blank_line() { rec::write_list(rec::CONSOLE, rec::OutItems{}); }

void print_title_block(std::string_view line) {
    blank_line();
    rec::write_list(rec::CONSOLE, {line});
    blank_line();
}

}  // namespace cv1
