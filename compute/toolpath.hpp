// Toolpath files: a header line, then one point per line with the move code
// that takes the tool to it. Lines end with CR LF.
//
//   header  (F10.2,2I10,I6)   rval, ival, 0, 0
//   point   (3F10.3,I6)       x, y, z, code  when x > -10000, y > -10000 and
//                                            -10000 < z < 90000 (as REALs)
//           (3F10.2,I6)       otherwise, separators included
//
// Callers take their units from freunit and close them themselves.
#pragma once

#include <cstdint>
#include <string_view>

#include "compute/markers.hpp"

namespace cmp {

// Move codes of a toolpath record.
enum : std::int32_t {
    MOVE_RAPID = -1001,     // rapid move
    MOVE_APPROACH = -1002,  // approach, lead-in, lead-out or retract
    MOVE_CUT = -1003,       // cutting move, links at cutting feed included
    MOVE_BAND = -1004,      // start of a new level band (on a separator)
};

// Coordinate that writers put in every field of a separator record; readers
// take any x of 90000 or more as a separator.
constexpr float TOOLPATH_SEPARATOR = SEPARATOR;

// Creates tool n's toolpath file (nomout(n, ".res")) on the unit and writes
// its header. Failures stop the program.
void crres(std::int32_t unit, std::int32_t n, std::int32_t ival, float rval);
// Creates the named file (a path expression) on the unit and writes the
// header rval, ival, 0, 0. Failures stop the program.
void crfres(std::int32_t unit, std::string_view name, std::int32_t ival, float rval);
// Writes one toolpath record; a failed write stops the program.
void ecores(std::int32_t unit, float x, float y, float z, std::int32_t code);
// Writes a separator record (99999, 99999, 99999, code).
inline void ecosep(std::int32_t unit, std::int32_t code) {
    ecores(unit, TOOLPATH_SEPARATOR, TOOLPATH_SEPARATOR, TOOLPATH_SEPARATOR, code);
}

// Opens the named file for reading on the unit and reads its header (rval
// first, then ival). When the file cannot be opened or the header cannot be
// read: ival = -1, rval = -1.0 (and the unit is left closed).
void ouvfres(std::int32_t unit, std::string_view name, std::int32_t& ival, float& rval);
// ouvfres on tool n's toolpath file.
void ouvres(std::int32_t unit, std::int32_t n, std::int32_t& ival, float& rval);
// Reads one record (x, y, z, code); flag = 0 when read, 1 at the end of the
// file or on a read error.
void lires(std::int32_t unit, float& x, float& y, float& z, std::int32_t& code, std::int32_t& flag);

} // namespace cmp
