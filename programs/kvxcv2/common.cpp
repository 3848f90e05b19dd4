/*
 * Gives the phases of kvxcv2 their common helpers: radii from the tool parameters, REAL to INTEGER
 * conversion, and file handling by record unit. The open helpers reduce the library's error code
 * to true or false. read_record returns false on a unit that is not open, so a reading loop after
 * a failed open ends at once.
 */
#include "common.hpp"

#include <cmath>
#include <limits>

#include "compute/fileio.hpp"
#include "compute/guard.hpp"
#include "compute/program.hpp"
#include "platform/record.hpp"
#include "services/fileblock.hpp"

namespace cv2 {

namespace rec = plat::rec;

float tool_radius(const Params& rdata) { return rdata(4) != 0.0f ? rdata(4) : rdata(3); }

float clearance_radius(const Params& rdata) { return tool_radius(rdata) + rdata(10); }

// Examples: 3.9 gives 3, -3.9 gives -3, 3e9 gives 2147483520 and NaN gives 0. The bounds are
// tested first because casting an out-of-range float is undefined.
std::int32_t trunc_int(float v) {
    if (std::isnan(v)) return 0;
    constexpr float low = static_cast<float>(std::numeric_limits<std::int32_t>::min());
    constexpr float high = 2147483520.0f;  // the largest REAL below 2^31
    if (v <= low) return std::numeric_limits<std::int32_t>::min();
    if (v >= high) return static_cast<std::int32_t>(high);
    return static_cast<std::int32_t>(v);
}

bool open_text(std::int32_t unit, std::string_view name, std::int32_t mode) {
    std::int32_t ierr = 0;
    cmp::ouvseq(unit, name, mode, ierr);
    return ierr == 0 && rec::is_open(unit);
}

bool open_records(std::int32_t unit, std::string_view name) {
    std::int32_t ierr = 0;
    cmp::openuf(unit, name, 1, ierr);
    return ierr == 0 && rec::is_open(unit);
}

bool file_present(std::string_view name) {
    std::int32_t yes = 0;
    cmp::fexist(name, yes);
    return yes != 0;
}

void close_delete(std::int32_t unit) { rec::close(unit, rec::CloseStatus::Delete); }

void remove_file(std::string_view name) {
    int status = 0;
    if (file_present(name)) svc::wfbdel(name, status);
}

bool read_record(std::int32_t unit, Record& r, bool lenient) {
    if (!rec::is_open(unit)) return false;
    if (!lenient) return cmp::read_record(unit, cmp::FileForm::Text, {r.x, r.y, r.z, r.code});
    return rec::read_list(unit, {r.x, r.y, r.z, r.code}, rec::Branch::Return) == rec::Result::Ok;
}

}  // namespace cv2
