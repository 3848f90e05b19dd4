// Line stream files on numbered slots, the formatting of a real into a text
// field, and small system queries (local time and date, system kind,
// processor count).
//
// The computational code keeps a slot number (0 to 99) as its handle on an
// open stream. Lines are written with CR LF and read with LF or CR LF (the
// carriage returns before the line feed are dropped); a last line without a
// line feed is still a line. Nothing here prints.
//
// Status codes (services/status.hpp):
//   ST_BAD_UNIT (-11)    slot number outside 0-99; every slot taken at open
//   ST_NOT_OPEN (-12)    free slot; open failed (modes 0, 1, 3); close failed
//   ST_NOT_ALLOWED (-13) open mode out of range
//   ST_CANNOT_CREATE (-22) file cannot be created (mode 2)
//   ST_NO_RECORD (-23)   end of file before any character of a line
//   ST_READ_ERROR (-25)  read error inside a line (the characters read are delivered)
//   ST_WRITE_ERROR (-26) short write
//   ST_NO_FIT (-32)      read buffer of fewer than 2 bytes
//   ST_TOO_LONG (-42)    line longer than the buffer (its first size-1
//                        characters delivered, the rest left for the next read);
//                        name longer than the 1024-character work field
#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "services/field.hpp"

namespace svc {

constexpr int C2_SLOT_COUNT = 100;
// The by-reference faces copy names and lines into a work field of this size;
// lines are read into a buffer of this size (at most 1023 characters a read).
constexpr int C2_WORK_LENGTH = 1024;

// Puts an open stream into the first free slot: its number (0-99), or -1 when
// all are taken (the stream is then left to the caller).
int c2_slot_add(std::FILE* stream);

// Opens a file on a slot. |mode|: 0 "r+b" (existing, read and write), 1 "rb"
// (existing, read), 2 "w+b" (new or emptied), 3 "a+b" (append, created when
// missing). On any failure slot = -1; when all 100 slots are taken the file
// is closed again and status = ST_BAD_UNIT. An empty or all-blank name opens
// nothing (ST_CANNOT_CREATE for mode 2, else ST_NOT_OPEN).
void c2_open(int& slot, const char* name, int mode, int& status);
// By-reference face: the name without its trailing blanks (the first
// character is kept even when blank). A name longer than the work field is
// refused with ST_TOO_LONG instead of opening a cut name.
void wc2_open(int& slot, Field name, int mode, int& status);

// Reads one line into buffer (size bytes, always zero-terminated), without
// its line ending. Status 0, ST_NO_RECORD, ST_READ_ERROR or ST_TOO_LONG.
void c2_read(int slot, char* buffer, int size, int& status);
// By-reference face: the line (at most 1023 characters a read) copied into
// the field, cut to its length, the rest blank.
void wc2_read(int slot, Field line, int& status);

// Writes the line (up to its zero byte) and CR LF.
void c2_write(int slot, const char* line, int& status);
// Plain face taking a text with its length.
void c2_write(int slot, std::string_view line, int& status);
// By-reference face: the text without trailing blanks (the first character
// kept: a blank text writes one blank; a field of length 0 writes CR LF alone),
// up to its first zero byte as with the plain face.
void wc2_write(int slot, Field line, int& status);

// Closes the stream and frees the slot. A failed close gives ST_NOT_OPEN; the
// slot is freed all the same, since the stream is gone either way.
void c2_close(int slot, int& status);
void wc2_close(int slot, int& status);

// Writes value right-justified in the first n-1 characters of the field (n =
// field length) with the given decimals and always a decimal point; the last
// position is a blank. printed = the value as written (rounded to the
// decimals shown). A value that needs more than n-1 characters fills them
// with '*' (printed is still the rounded value). Negative decimals count as 0.
void real_to_text(float value, int decimals, Field field, float& printed);

// Local time: hour, minute, second (99, 99, 99 when it cannot be had).
void os_time(int hms[3]);
// Local date: day, month 1-12, four-digit year (99, 99, 9999 when it cannot
// be had).
void os_date(int dmy[3]);
// The system kind: always 4.
void os_system_kind(int& kind);
void os_const_one(int& value);
// Number of processors (cached for the process on first call).
int os_cpu_count();
int wos_cpu_count();
int os_const_minus_one();
int wos_const_minus_one();

} // namespace svc
