/*
 * Each reader fetches one record through cmp::read_record, segmented or text, and passes its
 * result straight on, so callers can loop until false.
 */
#include "exchange.hpp"

#include "compute/program.hpp"

namespace cv0 {

bool read_xyz(std::int32_t unit, float& x, float& y, float& z) {
    return cmp::read_record(unit, cmp::FileForm::Segmented, {x, y, z});
}

bool read_point_line(std::int32_t unit, float& x, float& y, float& z, std::int32_t& code) {
    return cmp::read_record(unit, cmp::FileForm::Text, {x, y, z, code});
}

bool read_xyz_line(std::int32_t unit, float& x, float& y, float& z) {
    return cmp::read_record(unit, cmp::FileForm::Text, {x, y, z});
}

}  // namespace cv0
