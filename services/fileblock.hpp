// File blocks: binary files of self-describing typed records behind a
// 160-byte header, opened on numbered units.
//
// A sequential file block holds records of any length, each with a 4-byte
// prefix (own length, previous length; 16-bit each) and its own descriptor;
// it is read forward and appended to. A direct file block holds fixed-length
// records addressed by number; the descriptor given at open fixes the record
// layout for the whole file and is stored once after the header.
//
// Layout (integers in the byte order of the writer; "KRVX" reversed in the
// first four bytes marks a file of the other byte order, which is read and
// written in its own order):
//   0   magic "KRVX"          4  -1                 8  position (see below)
//   12  header size           16 record count       20 0
//   24  identification text, 128 bytes (zero bytes here)
//   152 1, 153 1, 154 kind (1 sequential, 0 direct), 155 descriptor stored,
//   156 closed by the close-all at exit, 157..159 zero.
// Sequential: position = offset of the prefix of the last record (160 when
// empty); header size 160. Direct: the descriptor and a zero byte at 160,
// header size = 160 + descriptor length + 1, block 0 (128 bytes, "record 0")
// at the header size, record n at header size + 128 + (n - 1) L; position =
// header size + 128 + count L.
//
// Descriptor: groups "%03d%c " (count 1..999, type letter), at most 12.
// Types: C char (1), L logical (1), W int16 (2), I int32 (4), R float (4),
// D double (8), S counted string (1 + n; sequential only).
//
// Units are numbered from 1, in groups of 16 control blocks created on first
// mention. Every unit-taking call (not the close) makes its unit the current
// unit and remembers the address of its status argument: the typed puts and
// gets (services/fbvalues.hpp) act on the current unit and report into that
// status variable, which must therefore outlive the puts and gets that follow.
// Statuses are the codes of services/status.hpp.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

#include "services/field.hpp"

namespace svc {

constexpr int FB_HEADER_SIZE = 160;
constexpr int FB_NAME_MAX = 128;     // name field: 127 characters and a zero byte
constexpr int FB_DESC_FIELD = 64;    // descriptor field of a unit
constexpr int FB_DESC_MAX = 63;      // longest descriptor a unit accepts
constexpr int FB_DESC_GROUPS = 12;
constexpr int FB_BLOCK0_SIZE = 128;
constexpr int FB_RECORD_MAX = 32767; // 16-bit record lengths
constexpr int FB_GROUP_UNITS = 16;

// The header image, held in this process's byte order.
struct fb_header {
    char magic[4] = {'K', 'R', 'V', 'X'};
    std::int32_t reserved1 = -1;
    std::int32_t position = FB_HEADER_SIZE;   // offset 8
    std::int32_t header_size = FB_HEADER_SIZE;
    std::int32_t count = 0;                   // records 1..count exist
    std::int32_t reserved2 = 0;
    char ident[128] = {};
    std::uint8_t flag152 = 1;
    std::uint8_t flag153 = 1;
    std::uint8_t kind = 1;                    // 1 sequential, 0 direct
    std::uint8_t desc_stored = 1;
    std::uint8_t closed_at_exit = 0;
    std::uint8_t reserved3[3] = {0, 0, 0};
};

// Stream states.
enum : int { FB_STREAM_READ = 0, FB_STREAM_WRITE = 1, FB_STREAM_POSITIONED = 2 };

// Control block of a unit. The work-zone store and the tool journal read and
// set some fields directly (the stream, swapped, buffer and cursor,
// header.count, recno, caller_status, last_status, open).
struct fb_control {
    std::uint8_t mode = 0;                 // 1 read, 2 new, 3 update
    std::int32_t last_status = 0;
    int* caller_status = nullptr;          // status argument of the last unit-taking call
    std::FILE* stream = nullptr;
    char name[FB_NAME_MAX] = {};
    fb_header header;
    std::int32_t position = 0;             // byte offset of the next read or write
    std::int32_t recno = 0;                // direct: record in hand (0 = block 0);
                                           // sequential: records passed up to position
    std::int32_t stream_state = FB_STREAM_POSITIONED;
    std::int16_t own_len = 0;              // prefix of the record in hand
    std::int16_t prev_len = 0;
    std::int16_t last_own = 0;             // last prefix read
    std::int16_t before_len = 0;           // own length of the record before the write position
    std::vector<unsigned char> buffer;     // record buffer; size() is its capacity
    std::int32_t cursor = 0;               // offset into buffer
    std::vector<unsigned char> null_record; // direct units
    char desc[FB_DESC_FIELD] = {};
    std::int32_t desc_cursor = 0;
    std::int16_t desc_len = 0;
    char letter = 'X';                     // current type letter, 'X' = none
    std::int16_t group_count = 0;          // values left in / gathered into the group
    std::int32_t record_length = 0;        // direct: L; sequential: own length of the record read
    bool open = false;
    bool swapped = false;                  // file of the other byte order
    bool pending = false;                  // a record started and not yet written

    // Internal: where a record of this sequential unit is known to start, so
    // that positioning on record n need not walk from record 1 every time.
    std::int32_t known_recno = 0;
    std::int32_t known_offset = 0;

    bool is_direct() const { return header.kind == 0; }
    bool stores_descriptor() const { return header.desc_stored != 0; }
};

// ---- the current unit
// The unit chosen by the last unit-taking call (0 when none) and its control
// block (null when none, or after fbcloseall).
int fb_current_unit();
fb_control* fb_current();
// Makes a unit current and remembers the status variable, as every
// unit-taking call does; null (and status -11) when the unit has no control
// block.
fb_control* fb_select(int unit, int& status);

// ---- plain operations
// The control block of a unit, creating its group when needed; null for a
// unit of 0 or less or when the group cannot be allocated.
fb_control* fb_unit_block(int unit);
// A free unit number (newest group first), or -41.
int fb_free_unit();
// Closes one unit; returns its status (-11 no block, -12 not open, the error
// of the pending record (the unit then stays open), -26 a failed header
// write or close).
int fb_close(int unit);
// Writes the pending record of a unit: 0 or -26, -31, -34.
int fb_write_record(fb_control* cb);
// Makes the file of an open unit hold everything written on it so far: the
// pending record, then the header, flushed to the file. The unit stays open
// where it stood. 0, -11 no block, -12 not open, or the write error.
int fb_sync(int unit);
// Closes a unit without writing anything more to its file (no pending
// record, no header): for a file that another process may have changed
// since this unit last wrote it.
void fb_drop(int unit);
// The 16 control blocks of the group of a base (a multiple of 16, 0 or
// more), creating the group when needed; null for another base or when the
// group cannot be allocated.
fb_control* fb_unit_group(int base);
// Writes the header image of a unit at the current stream position, in the
// file's byte order (bytes 152 and 153 set to 1): 0 or -26.
int fb_write_header(fb_control* cb);
// Read and check the header at the current stream position into the unit's
// header image, marking the unit byte-swapped when the magic is reversed:
// 0, -25 (short read) or -27 (wrong magic or damaged fields). The kind of
// the file is checked by the opens.
int fbs_read_header(fb_control* cb);
int fbd_read_header(fb_control* cb);
// Create the header of a new file and write it at the current stream
// position. Sequential: the header alone. Direct: the header for the unit's
// descriptor, the descriptor with its zero byte and block 0 (128 zero
// bytes). 0 or -26 on a short write.
int fbs_new_header(fb_control* cb);
int fbd_new_header(fb_control* cb);

// ---- by-reference face
// A free unit number; unit 0 and -41 on failure.
int fbunit(int& unit, int& status);
// Opens a sequential file block. mode: 1 read, 2 new (empties the file),
// 3 update (positioned after the last record). A unit of 0 is first replaced
// by a free unit number. Status 0 or -11, -13, -14, -21, -25, -27, -41.
int fbopens(int& unit, std::string_view name, int mode, int& status);
int fbopens(int& unit, Field name, int mode, int& status);
// Opens a direct file block with the layout of the type list ("3R,2I R":
// optional count of at most 3 digits, then one of "LCWIRD"). Status 0 or
// -11, -13, -14, -21, -25, -26, -27, -31, -33, -34, -41.
int fbopend(int& unit, std::string_view name, int mode, std::string_view types, int& status);
int fbopend(int& unit, Field name, int mode, Field types, int& status);
// Expands the name (and searches a path-list reference), then fbopend.
int wfbopend(int& unit, Field name, int mode, Field types, int& status);
int wfbopend(int& unit, std::string_view name, int mode, std::string_view types, int& status);
// Writes the pending record, then starts the next one.
int fbwrite(int unit, int& status);
// Direct units: writes the pending record, then starts record n (0 = block 0)
// filled with the null record.
int fbwrited(int unit, int n, int& status);
// Reads the next record into the record buffer.
int fbread(int unit, int& status);
// Direct units: reads record n (0 = block 0).
int fbreadd(int unit, int n, int& status);
// Closes a unit; the status is also the result.
int fbclose(int unit, int& status);
// Closes every open unit (marking header byte 156 of the files written) and
// frees the unit table; registered to run at process exit.
void fbcloseall();
void wfbcloseall();
// Ends the process with exit code 1.
[[noreturn]] void fb_exit();
// Deletes a file after name expansion and path-list search: 0, -21 when the
// deletion fails, or the status of the expansion.
int wfbdel(Field name, int& status);
int wfbdel(std::string_view name, int& status);

} // namespace svc
