// Reading the records of the files that the phases of kvxcv0 exchange
// (cmp::create_file makes them). The reading of a file ends at its end; a record that cannot
// be read (a damaged line, a record shorter than its values) is a run-time
// error of the record facility naming the unit, the file and the cause
// (exit status 1), never a silently shorter path.
#pragma once

#include <cstdint>
#include <string_view>

namespace cv0 {

// The files that the phases hand on to each other, in $TMP.
inline constexpr std::string_view ISO2_FILE = "$TMP/iso2.dat";
inline constexpr std::string_view ISO1_FILE = "$TMP/iso1.dat";
inline constexpr std::string_view PIECE_FILE = "$TMP/piece.dat";

// One segmented record of three REALs (x, y, z). False at the end of the file.
bool read_xyz(std::int32_t unit, float& x, float& y, float& z);

// One list-directed record x, y, z and an integer code (the lines of
// iso2.dat, iso1.dat, piece.dat). False at the end of the file.
bool read_point_line(std::int32_t unit, float& x, float& y, float& z, std::int32_t& code);

// One list-directed record x, y, z (the entry points of outil<N>.per).
// False at the end of the file.
bool read_xyz_line(std::int32_t unit, float& x, float& y, float& z);

}  // namespace cv0
