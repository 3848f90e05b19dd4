#include "passes.hpp"

#include <algorithm>
#include <cmath>

#include "compute/markers.hpp"
#include "compute/program.hpp"
#include "input.hpp"
#include "platform/record.hpp"

namespace crv {

namespace rec = plat::rec;

namespace {

// Points closer than this (|dx| + |dy|) are the same place.
constexpr float SAME_PLACE = 0.05f;

float manhattan(const PassTable& t, std::size_t i, std::size_t j) {
    return std::fabs(t.x[i] - t.x[j]) + std::fabs(t.y[i] - t.y[j]);
}

}  // namespace

PassBuilder::PassBuilder(PassTable& table) : t_(table) { t_ = PassTable{}; }

void PassBuilder::point(float x, float y, float z) {
    const std::size_t n = t_.x.size();
    if (n > start_) {
        const float d = std::fabs(x - t_.x[n - 1]) + std::fabs(y - t_.y[n - 1]);
        if (!moved_ && d < SAME_PLACE) return;
        if (d >= SAME_PLACE) moved_ = true;
    }
    t_.x.push_back(x);
    t_.y.push_back(y);
    t_.z.push_back(z);
    t_.zres = std::max(t_.zres, z);
}

void PassBuilder::separator() {
    if (t_.x.size() > start_) close_pass();
}

void PassBuilder::end() { separator(); }

// A pass that ends on two points in the same place (the retract of the old
// toolpath) gets its second-last point moved halfway back, so that its last
// segment keeps a direction.
void PassBuilder::close_pass() {
    const std::size_t n = t_.x.size();
    if (n - start_ >= 3 && manhattan(t_, n - 1, n - 2) < SAME_PLACE) {
        t_.x[n - 2] = (t_.x[n - 3] + t_.x[n - 2]) / 2.0f;
        t_.y[n - 2] = (t_.y[n - 3] + t_.y[n - 2]) / 2.0f;
    }
    t_.last.push_back(n - 1);
    start_ = n;
    moved_ = false;
}

bool read_passes(std::string_view name, PassTable& table) {
    PassBuilder build(table);
    std::int32_t unit = -1;
    if (!cmp::open_if_present(name, cmp::FileForm::Text, unit)) return false;
    float hr = 0.0f;
    std::int32_t h1 = 0, h2 = 0, h3 = 0;
    // An empty file holds no pass, like a file of separators.
    const bool header = cmp::read_record(unit, cmp::FileForm::Text, {hr, h1, h2, h3});
    float x = 0.0f, y = 0.0f, z = 0.0f;
    std::int32_t code = 0;
    for (long record = 2; header && cmp::read_record(unit, cmp::FileForm::Text, {x, y, z, code}); ++record) {
        check_point(unit, record, x, y, z);
        if (cmp::is_separator(x))
            build.separator();
        else
            build.point(x, y, z);
    }
    build.end();
    rec::close(unit);
    return true;
}

}  // namespace crv
