// What every phase of kvxcv2 shares: the identification, the record units
// of its files, the tool parameters and the small helpers of its phases.
#pragma once

#include <cstdint>
#include <string_view>

#include "compute/params.hpp"

namespace cv2 {

inline constexpr std::string_view IDENT = "KVXCV2 V2.4 14/03/2027";

// Record units. Every file of the program has its own number, so that no
// open can close another file by reusing a unit; the library routines take
// theirs from freunit, which starts far below these.
inline constexpr std::int32_t UNIT_OUTIL_INF = 11;  // simplified curves (scratch)
inline constexpr std::int32_t UNIT_ISO_INT = 12;    // joined pieces (scratch)
inline constexpr std::int32_t UNIT_ISO1 = 13;       // linked guide paths
inline constexpr std::int32_t UNIT_JOURNAL = 17;    // journal.tmp listing
inline constexpr std::int32_t UNIT_PIECE = 40;      // piece.crv, cont.crv
inline constexpr std::int32_t UNIT_POI = 41;        // outil.poi
inline constexpr std::int32_t UNIT_PER = 42;        // outil.per
inline constexpr std::int32_t UNIT_SUP = 43;        // kvxcon.sup
inline constexpr std::int32_t UNIT_ORI = 44;        // another tool's toolpath
inline constexpr std::int32_t UNIT_COPY_IN = 45;    // dedouble source
inline constexpr std::int32_t UNIT_COPY_OUT = 46;   // dedouble target
inline constexpr std::int32_t UNIT_RES = 47;        // outil.res
inline constexpr std::int32_t UNIT_ZMAX = 30;       // legacy Z max file
inline constexpr std::int32_t UNIT_GUIDE = 31;      // essai.dat for the arcs

// The tool parameters as one phase read them (cmp::read_rdata); rdata(i) is
// 1-based.
using Params = cmp::Rdata;
// The tool radius: rdata(4), or rdata(3) when rdata(4) is 0.
float tool_radius(const Params& rdata);
// The radius kept from the guide curves: the tool radius plus the allowance.
float clearance_radius(const Params& rdata);
// A REAL truncated toward zero to an INTEGER; values beyond the INTEGER
// range (and NaN) end at its bounds instead of being undefined.
std::int32_t trunc_int(float v);

// Operation code ranges that select branches.
inline bool in_range(std::int32_t code, std::int32_t low, std::int32_t high) { return code >= low && code <= high; }

// A program message through trtmsg, then the stop (the run guard stays).
[[noreturn]] void give_up(std::string_view text);

// Opens a text file on a unit (opensq); mode 1 read, 2 new file. True when
// it opened.
bool open_text(std::int32_t unit, std::string_view name, std::int32_t mode);
// Opens a segmented record file for reading; true when it was found.
bool open_records(std::int32_t unit, std::string_view name);
// True when the file is there.
bool file_present(std::string_view name);
// Closes a unit and removes its file.
void close_delete(std::int32_t unit);
// Removes a file named by a path expression, if it is there.
void remove_file(std::string_view name);

// One toolpath-layout record read list-directed: x, y, z and the code.
struct Record {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    std::int32_t code = 0;
};
// Reads the next record; false at the end of the file. A record that cannot
// be read ends the file too when lenient, else it is a run-time error.
bool read_record(std::int32_t unit, Record& r, bool lenient);

}  // namespace cv2
