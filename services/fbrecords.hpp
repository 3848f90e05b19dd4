// Record-level access to sequential file blocks by type list: read record n
// into variables, append a record or rewrite record n in place, position on
// record n or after the last record, measure the value part of record n.
//
// Type list: tokens separated by blanks or commas; a token is an optional
// count (no digits or 0: 1; at most 999) and a type letter, the first of its
// characters that is one of "LCIWRDS". The built descriptor has one group per
// token, runs of a letter not merged, so that a list in descriptor form
// ("001C 002C 001S ") is stored character for character.
//
// Values: one pointer per value, in order. L int32_t (logical), C char,
// W int16_t, I int32_t, R float, D double, S a zero-terminated text. A read
// of S delivers the counted characters and a zero byte: its buffer must hold
// 256 bytes (255 characters at most). When writing S, the length byte counts
// the text less its trailing bytes of value 1 (at least one character), and
// every character of the text follows it.
//
// Every operation makes its unit current and remembers the status variable.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace svc {

// Builds the descriptor of a type list into desc (64 bytes, zero-terminated);
// returns its length, or -31 (token without type letter, count above 999) or
// -32 (more than 12 groups); errors also go to the current unit.
int rw_seq_descriptor(std::string_view types, char* desc);
// Positions the unit on record n (at its prefix), ready to read it.
// -11, -12, -23 (record of length 0 before n), -25 (no record n), -41.
int rw_seq_skip(int unit, int n, int& status);
// Reads record n into the variables: -11, -12, -13 (direct unit), -23, -25,
// -31 (stored descriptor differs from the type list's), -32, -33, -34.
int rw_seq_read(int unit, int n, std::string_view types, int& status,
                std::initializer_list<void*> values);
// Positions the unit after its last record.
int rw_seq_end(int unit, int& status);
// recno <= 0: appends and returns the new record's number in recno;
// recno >= 1: rewrites that record in place (same descriptor length, else
// -33; values within its room, else -32; the file unchanged on failure).
int rw_seq_write(int unit, int& recno, std::string_view types, int& status,
                 std::initializer_list<const void*> values);
// The value part of record n (own length - descriptor length - 4) in status.
int rw_seq_length(int unit, int n, int& status);

} // namespace svc
