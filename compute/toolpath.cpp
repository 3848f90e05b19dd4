/*
 * Writes and reads toolpath files one record at a time, with the caller's unit holding the
 * position in the file between calls. A writer starts with crres or crfres, which put the header
 * first, and then appends with ecores. A reader must call ouvfres or ouvres before lires, because
 * they consume the header. A failed write stops the program, while read failures come back as
 * values to test.
 */
#include "compute/toolpath.hpp"

#include <string>

#include "compute/fatal.hpp"
#include "compute/fileio.hpp"
#include "compute/markers.hpp"
#include "platform/record.hpp"

namespace cmp {

void crres(std::int32_t unit, std::int32_t n, std::int32_t ival, float rval) {
    crfres(unit, nomout_field(n, ".res"), ival, rval);
}

void crfres(std::int32_t unit, std::string_view name, std::int32_t ival, float rval) {
    std::string nm(name);
    std::int32_t ierr = 0;
    opensq(unit, svc::field_of(nm), -2, ierr);
    // opensq gives its files CR LF line ends, as the front end reads them.
    if (plat::rec::write_fmt(unit, "(F10.2,2I10,I6)", {rval, ival, std::int32_t{0}, std::int32_t{0}},
                             plat::rec::Branch::Return) != plat::rec::Result::Ok)
        fatal_stop("crfres", "Unable to write to file " + std::string(svc::field_of(nm).view()));
}

void ecores(std::int32_t unit, float x, float y, float z, std::int32_t code) {
    // Three decimals while every coordinate fits the 10 columns with them;
    // separators and far points take two.
    const bool fine = x > -10000.0f && y > -10000.0f && z > -10000.0f && below_separator(z);
    // One test picks the format for the whole record: x = -12000 also costs y and z their third
    // decimal.
    if (plat::rec::write_fmt(unit, fine ? "(3F10.3,I6)" : "(3F10.2,I6)", {x, y, z, code}, plat::rec::Branch::Return) !=
        plat::rec::Result::Ok)
        fatal1("ecores", "Error writing to file on unit %", unit);
}

void ouvfres(std::int32_t unit, std::string_view name, std::int32_t& ival, float& rval) {
    std::string nm(name);
    std::int32_t ierr = 0;
    opensq(unit, svc::field_of(nm), 1, ierr);
    if (ierr == 0 && plat::rec::read_list(unit, {rval, ival}, plat::rec::Branch::Return) == plat::rec::Result::Ok) return;
    // Only the case of an opened file with an unreadable header needs closing; on success the unit
    // stays open, placed at the first point.
    if (ierr == 0) plat::rec::close(unit);
    ival = -1;
    rval = -1.0f;
}

void ouvres(std::int32_t unit, std::int32_t n, std::int32_t& ival, float& rval) {
    ouvfres(unit, nomout_field(n, ".res"), ival, rval);
}

void lires(std::int32_t unit, float& x, float& y, float& z, std::int32_t& code, std::int32_t& flag) {
    flag = plat::rec::read_list(unit, {x, y, z, code}, plat::rec::Branch::Return) == plat::rec::Result::Ok ? 0 : 1;
}

} // namespace cmp
