// Surface-data records: the records of the entity text format
// (partmodel/entity.hpp) written with fixed-width fields and an optional
// short comment, and read back list-directed past comment records.
//
// Comment
//   sdcomm sets a comment of at most 30 characters; the next record that any
//   writer writes carries it at its end, and every write clears it (also a
//   failed one).
//
// Records written ("A" is the comment, empty when none is set)
//   sdwhdr  (I5,I6,I4,F8.2,' * ',A)    count1 count2 type value
//   sdwhd4  (I4,I4,I4,F10.2,' * ',A)
//   sdwni   (<n>I6,' ',A)              n integers
//   sdwnr   (<n>E22.14,' ',A)          n reals
//   sdwnd   (<n>E26.18,' ',A)          n double-precision values
//   where <n> is the count as one digit. More than 9 values are written as
//   several records of at most 9 (the comment on the first); a count below 1
//   writes one record without values.
//   ok is 1 when every record was written, else 0.
//
// Records read
//   List-directed (values across records as needed, the rest of the last
//   record passed over), after skipping the records whose first character
//   is '#'. Errors print 'file "<name>" line=[<record>]' (sdrerr) and stop
//   with a fatal message; a header at the end of the file only sets end.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace pm {

// "(" + text without trailing blanks + ")", cut to 30 characters; an
// all-blank text sets no comment.
void sdcomm(std::string_view text);

void sdwhdr(std::int32_t unit, std::int32_t count1, std::int32_t count2, std::int32_t type, float value,
            std::int32_t& ok);
void sdwhd4(std::int32_t unit, std::int32_t count1, std::int32_t count2, std::int32_t type, float value,
            std::int32_t& ok);

void sdwni(std::int32_t unit, std::span<const std::int32_t> values, std::int32_t& ok);
void sdwi1(std::int32_t unit, std::int32_t i1, std::int32_t& ok);
void sdwi2(std::int32_t unit, std::int32_t i1, std::int32_t i2, std::int32_t& ok);
void sdwi3(std::int32_t unit, std::int32_t i1, std::int32_t i2, std::int32_t i3, std::int32_t& ok);

void sdwnr(std::int32_t unit, std::span<const float> values, std::int32_t& ok);
void sdwr1(std::int32_t unit, float r1, std::int32_t& ok);
void sdwr2(std::int32_t unit, float r1, float r2, std::int32_t& ok);
void sdwr3(std::int32_t unit, float r1, float r2, float r3, std::int32_t& ok);
void sdwr4(std::int32_t unit, float r1, float r2, float r3, float r4, std::int32_t& ok);

void sdwnd(std::int32_t unit, std::span<const double> values, std::int32_t& ok);
void sdwd1(std::int32_t unit, double d1, std::int32_t& ok);
void sdwd2(std::int32_t unit, double d1, double d2, std::int32_t& ok);
void sdwd3(std::int32_t unit, double d1, double d2, double d3, std::int32_t& ok);
void sdwd4(std::int32_t unit, double d1, double d2, double d3, double d4, std::int32_t& ok);

// Skips comment records and backspaces over the first other record.
void sdrcom(std::int32_t unit);
// A header (three integers and a real); end = 1 at the end of the file, else
// 0. A read error: sdrerr, then fatal from "sdrsep" "Erreur de lecture".
void sdrsep(std::int32_t unit, std::int32_t& count1, std::int32_t& count2, std::int32_t& type, float& value,
            std::int32_t& end);
// values.size() integers / reals. Error or end of file: sdrerr, then fatal
// from "sdrni" "erreur de lecture de % entiers" / from "sdrnr" "erreur de
// lecture de % reels".
void sdrni(std::int32_t unit, std::span<std::int32_t> values);
void sdri1(std::int32_t unit, std::int32_t& i1);
void sdri2(std::int32_t unit, std::int32_t& i1, std::int32_t& i2);
void sdri3(std::int32_t unit, std::int32_t& i1, std::int32_t& i2, std::int32_t& i3);
void sdri4(std::int32_t unit, std::int32_t& i1, std::int32_t& i2, std::int32_t& i3, std::int32_t& i4);
void sdrnr(std::int32_t unit, std::span<float> values);
void sdrr1(std::int32_t unit, float& r1);
void sdrr2(std::int32_t unit, float& r1, float& r2);
void sdrr3(std::int32_t unit, float& r1, float& r2, float& r3);
void sdrr4(std::int32_t unit, float& r1, float& r2, float& r3, float& r4);
// Prints the unit's file name (64 characters) and the record just read (80
// characters), trailing blanks removed: 'file "<name>" line=[<record>]';
// nothing when the record cannot be read again.
void sdrerr(std::int32_t unit);

} // namespace pm
