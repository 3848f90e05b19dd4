// The files of the chaining: the weighted points read from $TMP/kvxcon.tmp,
// the chains written to $TMP/kvxcon.res and $TMP/kvxcon.tab, and the debug
// toolpath $KVXZONE/outil996.res.
//
// Layouts, for the readers of the next stage:
//
// $TMP/kvxcon.tmp (input, text): list-directed records x y z w (four REALs),
//   read until the end of the file or the first record that does not read.
//   A record whose x or y is 90000 or more is passed over. At most
//   MAX_POINTS points are kept: the record that would be one more ends the
//   reading.
//
// $TMP/kvxcon.res (direct access, unformatted, 16-byte records, every value
//   4 bytes little-endian; record n at byte offset (n - 1) * 16):
//     record 1      bytes 0-3   h1, REAL: rdata(3) of the tool parameters
//                   bytes 4-7   h2, INTEGER: 0
//                   bytes 8-11  INTEGER 0
//                   bytes 12-15 0 (not written: zero bytes)
//     records 2..   x, y, z, w (REALs): the points of every chain half, back
//                   to back, in the order they were taken; w is the point's
//                   weight (9000, 8000, 1000, ...).
//   With no point read the file holds record 1 alone.
//
// $TMP/kvxcon.tab (text, CR LF lines): one list-directed line "first last"
//   (two INTEGERs, e.g. " 2 7") per chain half and per rejected seed, in
//   the order of the records: the half covers the records first..last of
//   kvxcon.res. A rejected seed has first = last (its one record, the seed).
//   A forward half is followed directly by the line of its backward half,
//   whose first record repeats the seed point; a chain that came back to
//   its seed has no backward half, and a backward half that found no step
//   has first = last. Every record from 2 to the last belongs to exactly
//   one line.
//
// $KVXZONE/outil996.res (debug, text, CR LF lines): the header
//   "(f10.2,2i10,i6)" 2.0, 0, 0, 0; a line "(3f10.2,i6)" x, y, z, -1001 per
//   record of kvxcon.res; the line 99999, 99999, 99999, 9999 after every
//   line of kvxcon.tab.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "chaining.hpp"

namespace con63 {

constexpr std::size_t MAX_POINTS = 5000000;
constexpr std::int32_t RES_RECORD_LENGTH = 16;

// Reads the points of the text file open on unit (name: its path
// expression, for messages) into points, at most max_points of them. A
// value that is not a number, or a coordinate no machine can give, stops
// the program with a message: the chaining would trap on it.
void read_points(std::int32_t unit, std::string_view name, Points& points, std::size_t max_points = MAX_POINTS);

// Writes record 1 of kvxcon.res.
void write_header(std::int32_t res_unit, float h1);

// The records and lines of the chains, written to the open units:
// kvxcon.res (direct), kvxcon.tab and, when debug_unit is not negative, the
// debug toolpath (its header already written).
class FileSink : public ChainSink {
public:
    FileSink(std::int32_t res_unit, std::int32_t tab_unit, std::int32_t debug_unit)
        : res_(res_unit), tab_(tab_unit), debug_(debug_unit) {}
    std::int32_t record(float x, float y, float z, float w) override;
    void half(std::int32_t first, std::int32_t last) override;

private:
    std::int32_t res_, tab_, debug_;
    std::int32_t next_ = 2;
};

// Writes the header of the debug toolpath.
void write_debug_header(std::int32_t debug_unit);

}  // namespace con63
