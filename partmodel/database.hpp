// The part database of the work zone: the main file basepart.bas and its
// side files of points, all direct file blocks of 32-bit reals in $KVXZONE.
//
//   kind  file           types  record
//   main  basepart.bas   12R    12 words w1..w12
//   8     basevisu.bas   3R     point x, y, z (visualisation polylines)
//   9     baseusib.bas   3R     point x, y, z
//   10    baseusis.bas   3R     point x, y, z
//   11    baseface.bas   3R     point or face control record
//   12    basedim.bas    6R     box xmin, xmax, ymin, ymax, zmin, zmax
//
// Main file. Record 1 is the header: w1 the record count, w2 and w3 the
// numbers of entities of kind 1 and 2, w8, w9, w11 the record counts of side
// files 8, 9, 11, w10 with w12 the record count of side file 10 (split form,
// see r2split). Record 2 holds the stored parameters (partmodel/queries.hpp).
// Records 3 to 9 are zero. Records 10 to the count are entities:
//   w1 kind (1 or 2)    w2 0                 w3 state (BS_STATE_*)
//   w4 not interpreted  w5 code (group = code div 1000)
//   w6 value (3 excludes the entity from the mode-1 boxes)
//   w7 a real set per group
//   w8, w9, w11 the first record of the entity's chain in side file 8, 9,
//   11 (0 none); w10 with w12 that of side file 10 (split form).
//
// Side files 8 to 11 hold chains: record 1 of a new file is a separator
// (99998, 99998, 99998); an entity's chain starts right after a separator
// and runs to the next one. Inside a chain a record with x (or z) of 90000
// or more is a pen-up marker between two pieces. A walk over a chain must
// stop at a separator and also at any non-zero status of bsrdpt: the last
// chain of a file need not end with a separator. basedim.bas record n is the
// box of entity record n; a box whose |xmin| exceeds 90000 is undefined.
//
// Files are opened once, on first need, in the access mode in force at the
// open (bsmode), and stay open until a close (or process exit). The record
// counts of the side files live in the main header, not in the side files.
//
// Statuses: 0 success; 1 the file is missing in access mode 1 (nothing is
// created), or a record number beyond the main record count; -11 a side
// kind or word number outside its table; -12 a side file not open; -32 a
// record count that cannot grow; otherwise the file-block codes of
// services/status.hpp. Outputs are left unchanged when a read fails.
// Single-threaded; the module state is process-wide.
#pragma once

#include <cstdint>

namespace pm {

// Access modes.
inline constexpr std::int32_t BS_MODE_READ = 1;    // existing files only, read
inline constexpr std::int32_t BS_MODE_CREATE = 2;  // files made anew
inline constexpr std::int32_t BS_MODE_UPDATE = 3;  // existing files updated, missing ones created

// Side-file kinds (also the entity and header words of kinds 8 to 11).
inline constexpr std::int32_t BS_VISU = 8;
inline constexpr std::int32_t BS_USIB = 9;
inline constexpr std::int32_t BS_USIS = 10;
inline constexpr std::int32_t BS_FACE = 11;
inline constexpr std::int32_t BS_DIM = 12;

inline constexpr int BS_WORDS = 12;               // words of a main record
inline constexpr int BS_BOX_WORDS = 6;            // reals of a box
inline constexpr std::int32_t BS_HEADER = 1;      // record of the header
inline constexpr std::int32_t BS_PARAMETERS = 2;  // record of the stored parameters
inline constexpr std::int32_t BS_FIXED_RECORDS = 9;
inline constexpr std::int32_t BS_FIRST_ENTITY = 10;

// Status 1: a missing file in mode 1, a record beyond the count, an unknown
// entity kind.
inline constexpr std::int32_t BS_MISSING = 1;

// Entity kinds (w1); the programs take kind 2 as curves.
inline constexpr std::int32_t BS_ENTITY_KIND1 = 1;
inline constexpr std::int32_t BS_ENTITY_CURVE = 2;

// Entity states (w3).
inline constexpr std::int32_t BS_STATE_ACTIVE = 1;
inline constexpr std::int32_t BS_STATE_NO_BOX = 2;
inline constexpr std::int32_t BS_STATE_GROUP_OFF = 3;
// The value (w6) that keeps an entity out of the mode-1 boxes.
inline constexpr std::int32_t BS_VALUE_EXCLUDED = 3;

// |xmin| above this marks an undefined box.
inline constexpr float BS_BOX_UNDEFINED = 90000.0f;
// Values from this one up are stored over two words (r2split).
inline constexpr std::int32_t BS_SPLIT_LIMIT = 5000000;

// ---- main file

// Sets the access mode of the next opens (initially BS_MODE_READ).
void bsmode(std::int32_t mode);

// Opens basepart.bas unless it is open. An existing file is opened in the
// access mode, its header read (the record count becomes w1 rounded) and the
// entity counts recounted. A missing file gives status 1 in mode 1; in the
// other modes (and for every file in mode 2) it is made with records 1 to 9
// zero and w1 of record 1 = 9. The file counts as open only when it was
// opened and its header read; a recount stopped by a failed read gives that
// status with the file open.
void bsopen(std::int32_t& status);

// Reads record n into record (12 reals), opening the database first when
// needed (its non-zero status is then the result). Status 1 when n exceeds
// the record count, else the file block's.
void bsread(std::int32_t n, float* record, std::int32_t& status);

// Writes record n (n at most the record count): status 1 beyond it, else
// the file block's. The record reaches the file at the next write, read or
// close of the unit, whose status then tells a failure.
void bswrite(std::int32_t n, const float* record, std::int32_t& status);

// Appends an entity of kind 1 or 2 (record: kind, then eleven zeros) and
// gives its record number n; the header's w1, w2, w3 follow. Opens the
// database in mode BS_MODE_UPDATE (which stays in force) when it is not open.
// Status 0; 1 with the console line "Unknown entity type" for another kind;
// the first failing status otherwise (a failed entity write gives n = 0 and
// leaves the counts as they were).
void bsaddent(std::int32_t kind, std::int32_t& n, std::int32_t& status);

// Opens the database when needed; m = n (an entity's record is its number).
void bsentrec(std::int32_t n, std::int32_t& m, std::int32_t& status);

// Word k (1 to 12) of entity n as an integer (rounded, halves away from
// zero) and as a real; k = 10 joins w10 and w12 (the real is then 0).
void bsgetf(std::int32_t n, std::int32_t k, std::int32_t& value, float& real, std::int32_t& status);
// Sets word k of entity n (read, change, write); a failed read stops it.
void bsputf(std::int32_t n, std::int32_t k, float value, std::int32_t& status);
// Sets w10 = a and w12 = b of entity n.
void bsputf10(std::int32_t n, float a, float b, std::int32_t& status);
// Header word k as an integer (rounded; k = 10 joined with w12).
void bsgethdr(std::int32_t k, std::int32_t& value, std::int32_t& status);

// An integer over two reals: v below 5000000 as (v, 0); a larger one as
// (-(v div 1000), v mod 1000).
void r2split(std::int32_t value, float& a, float& b);
// Back: a >= 0 gives the integer part of a; a < 0 gives
// int(-a) * 1000 + int(b). Results beyond INTEGER are clamped.
void r2join(float a, float b, std::int32_t& value);

// Fixed fields: puts of 3 to 6 store an integer as a real, 7 is a real.
void bsputf3(std::int32_t n, std::int32_t value, std::int32_t& status);
void bsputf4(std::int32_t n, std::int32_t value, std::int32_t& status);
void bsputf5(std::int32_t n, std::int32_t value, std::int32_t& status);
void bsputf6(std::int32_t n, std::int32_t value, std::int32_t& status);
void bsputf7(std::int32_t n, float value, std::int32_t& status);
void bsgetf3(std::int32_t n, std::int32_t& value, std::int32_t& status);
void bsgetf4(std::int32_t n, std::int32_t& value, std::int32_t& status);
void bsgetf5(std::int32_t n, std::int32_t& value, std::int32_t& status);
void bsgetf6(std::int32_t n, std::int32_t& value, std::int32_t& status);
void bsgetf7(std::int32_t n, float& value, std::int32_t& status);
// Chain starts w8 to w11 (bsgetf10 joined with w12).
void bsgetf8(std::int32_t n, std::int32_t& value, std::int32_t& status);
void bsgetf9(std::int32_t n, std::int32_t& value, std::int32_t& status);
void bsgetf10(std::int32_t n, std::int32_t& value, std::int32_t& status);
void bsgetf11(std::int32_t n, std::int32_t& value, std::int32_t& status);

// ---- side files (k = 8 to 11 unless said)

// Opens side file k (8 to 12) unless it is open. Missing: status 1 in mode 1
// (the file stays closed, a later call tries again); otherwise it is made,
// and for kinds 8 to 11 its first record is a separator and its count (1)
// goes to the main header. Existing: opened in the access mode; for kinds 8
// to 11 the record count is header word k of the main file (which is opened
// when needed) and, when the access mode is not 1 and the last record is not
// a separator, one is appended. Status 0, or the first failing status (the
// file stays open when only a later step failed).
void bsopenk(std::int32_t k, std::int32_t& status);
void bsopvisu(std::int32_t& status);
void bsopusib(std::int32_t& status);
void bsopusis(std::int32_t& status);
void bsopface(std::int32_t& status);
void bsopdim(std::int32_t& status);

// Reads record n of side file k: -12 when it is not open, else the file
// block's status (-23 beyond its last record).
void bsrdpt(std::int32_t k, std::int32_t n, float& x, float& y, float& z, std::int32_t& status);
void bsrdvisu(std::int32_t n, float& x, float& y, float& z, std::int32_t& status);
void bsrdusib(std::int32_t n, float& x, float& y, float& z, std::int32_t& status);
void bsrdusis(std::int32_t n, float& x, float& y, float& z, std::int32_t& status);
void bsrdface(std::int32_t n, float& x, float& y, float& z, std::int32_t& status);

// Appends a record to side file k (its count grows by one). Returns 0 or the
// first failing status (-12 when the file is not open, nothing appended).
std::int32_t bsappend(std::int32_t k, float x, float y, float z);
std::int32_t bsapvisu(float x, float y, float z);
std::int32_t bsapusib(float x, float y, float z);
std::int32_t bsapusis(float x, float y, float z);
std::int32_t bsapface(float x, float y, float z);

// Appends a separator to side file k and makes the next record the start of
// entity n's chain (word k; kind 10 split into w10 and w12). The writer then
// appends the chain's records and stores the count (bsstcnt) at the end.
void bschain(std::int32_t n, std::int32_t k, std::int32_t& status);
void bschvisu(std::int32_t n, std::int32_t& status);
void bschusib(std::int32_t n, std::int32_t& status);
void bschusis(std::int32_t n, std::int32_t& status);
void bschface(std::int32_t n, std::int32_t& status);

// Stores the record count of side file k in header word k (kind 10 split
// into w10 and w12). Returns 0 or the first failing status.
std::int32_t bsstcnt(std::int32_t k);
std::int32_t bsscvisu();
std::int32_t bsscusib();
std::int32_t bsscusis();
std::int32_t bsscface();

// Record count of side file k (8 to 12); bsnextrec increments it first.
// bsunit gives the file-block unit (0 when never opened). Each returns 0,
// -11 for another k (out value 0), or (bsnextrec) -32 when the count cannot
// grow.
std::int32_t bsnrec(std::int32_t k, std::int32_t& count);
std::int32_t bsnextrec(std::int32_t k, std::int32_t& count);
std::int32_t bsunit(std::int32_t k, std::int32_t& unit);

// The box of entity record n in basedim.bas (opened when needed).
void bsrddim(std::int32_t n, float* box, std::int32_t& status);
// Writes it; an undefined box (|xmin| > 90000) also sets the entity's state
// to 2. Status: the first failing one.
void bswrdim(std::int32_t n, const float* box, std::int32_t& status);

// ---- closes: each closes its file when open and marks it closed (a file
// whose pending record cannot be written stays open, with that status).
void bsclvisu(std::int32_t& status);
void bsclusib(std::int32_t& status);
void bsclusis(std::int32_t& status);
void bsclface(std::int32_t& status);
void bscldim(std::int32_t& status);
void bsclpart();
// Closes kinds 8, 9, 10, 11, 12, then the main file; returns the first
// failing status. Counts stay as they are.
std::int32_t bsclose();

// Tests only: every file closed and the module back to its initial state.
void bsreset_for_tests();

} // namespace pm
