#include "exchange.hpp"

#include "compute/fileio.hpp"
#include "platform/record.hpp"
#include "services/field.hpp"

namespace cv0 {

namespace rec = plat::rec;

namespace {

// Ok: true; the end of the file: false; anything else ends the run.
bool accepted(std::int32_t unit, rec::Result r) {
    if (r == rec::Result::Ok) return true;
    if (r == rec::Result::End) return false;
    rec::runtime_error(unit, rec::last_error());
}

}  // namespace

bool read_xyz(std::int32_t unit, float& x, float& y, float& z) {
    return accepted(unit, rec::read_unf(unit, {x, y, z}, rec::Branch::Return));
}

bool read_point_line(std::int32_t unit, float& x, float& y, float& z, std::int32_t& code) {
    return accepted(unit, rec::read_list(unit, {x, y, z, code}, rec::Branch::Return));
}

bool read_xyz_line(std::int32_t unit, float& x, float& y, float& z) {
    return accepted(unit, rec::read_list(unit, {x, y, z}, rec::Branch::Return));
}

std::int32_t create_text(std::string_view name) {
    const std::int32_t unit = cmp::freunit();
    std::int32_t ierr = 0;
    cmp::opensq(unit, name, -2, ierr);
    return unit;
}

std::int32_t create_segmented(std::string_view name) {
    const std::int32_t unit = cmp::freunit();
    std::int32_t ierr = 0;
    cmp::openuf(unit, name, 2, ierr);
    return unit;
}

}  // namespace cv0
