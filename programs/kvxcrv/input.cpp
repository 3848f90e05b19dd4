#include "input.hpp"

#include <cmath>
#include <string>

namespace crv {

namespace rec = plat::rec;

bool usable_coordinate(float v) { return std::isfinite(v) && std::fabs(v) <= MAX_COORDINATE; }

bool read_record(std::int32_t unit, cmp::FileForm form, std::initializer_list<rec::InItem> items) {
    const rec::Result r = form == cmp::FileForm::Segmented
                              ? rec::read_unf(unit, rec::items(items), rec::Branch::Return)
                              : rec::read_list(unit, rec::items(items), rec::Branch::Return);
    if (r == rec::Result::End) return false;
    if (r != rec::Result::Ok) rec::runtime_error(unit, rec::last_error());
    return true;
}

void check_point(std::int32_t unit, long record, float x, float y, float z) {
    if (usable_coordinate(x) && usable_coordinate(y) && usable_coordinate(z)) return;
    rec::runtime_error(unit, "invalid value in record " + std::to_string(record));
}

}  // namespace crv
