// The block store `rtab`: one fixed table of 5001 32-bit words (0 to 5000)
// holding the typed blocks of arcs, segments, composite curves, transforms
// and surfaces, with a first-fit allocator.
//
// Words
//   Word 0 holds the real 1.0 once the table is initialised (0.0 before).
//   Every other word is either block data (a REAL) or a block header. This
//   module is the only one that touches the bits: data words go through
//   rtab_real / rtab_set_real (moved with memcpy, never loaded as a float
//   that could trap) and, for the types, counts, integers and references
//   stored as whole-number reals, rtab_whole / rtab_set_whole. A word number
//   outside 0..5000 is fatal ("Invalid address: %").
//
// Blocks
//   A block at address a (1 <= a < 5000) has its header in word a and its
//   data in words a+1 .. next-1 ("word k of the block" is word a+k; word 1 is
//   the block type). The header holds two signed 16-bit links: the low half
//   the previous block's address (a magnitude, 0 for the first block), the
//   high half the next block's address, whose sign is the state: positive
//   free, negative allocated, 0 for the last block (the sentinel at 5000).
//   The blocks always tile words 1 to 5000 in address order. A fresh table
//   is one free block at 1 reaching to 5000 and the allocated sentinel at
//   5000 (previous 1, next 0).
//
// Block types (data sizes in words, type word included)
//   14 arc (8): 2 t0, 3 t1, 4 radius, 5-7 centre, 8 address of its type-40
//      block relative to the arc (0: none)
//   27 segment (9): 2 t0, 3 t1, 4-6 first point, 7-9 second point
//   40 transform (13): 2-13 a 3x4 matrix by columns:
//      x' = m2 x + m5 y + m8 z + m11, y' = m3 x + m6 y + m9 z + m12,
//      z' = m4 x + m7 y + m10 z + m13 (mk = word k)
//   15 composite (3n+4): 2 t0 (0), 3 t1 (total parameter length), 4 n, then
//      per component k words 3k+2 (reference), 3k+3 (its type), 3k+4
//      (cumulative parameter at its end)
//   13 ruled surface (10): 2 header value, 3-4 first curve's range, 5-6
//      second curve's range, 7 and 8 the two curve references, 9-10 two
//      integers
//   11 surface of revolution (41): 2 header value, 3-4 profile range, 5-6
//      angle range, 7-9 axis point, 10-12 axis direction, 13-15 reference
//      point, 16-27 to-local 3x4 frame, 28-39 to-world 3x4 frame, 40 profile
//      type (or the file-curve reference), 41 profile reference
//   A curve reference is the curve block's address relative to the block
//   holding it (positive), or minus the type of a file curve (not a block).
//
// Stops: the fatal errors below print through cmp::fatal and end the
// program (exit status 0). Nothing here is re-entrant.
#pragma once

#include <cstdint>
#include <string_view>

namespace pm {

inline constexpr std::int32_t RTAB_LAST = 5000;           // highest word number
inline constexpr std::int32_t RTAB_WORDS = RTAB_LAST + 1;  // words 0..5000

// Block types.
inline constexpr std::int32_t BLK_REVOLUTION = 11;
inline constexpr std::int32_t BLK_RULED = 13;
inline constexpr std::int32_t BLK_ARC = 14;
inline constexpr std::int32_t BLK_COMPOSITE = 15;
inline constexpr std::int32_t BLK_SEGMENT = 27;
inline constexpr std::int32_t BLK_TRANSFORM = 40;

// Word numbers inside blocks that other modules name.
inline constexpr std::int32_t ARC_TRANSFORM_WORD = 8;
inline constexpr std::int32_t COMPOSITE_COUNT_WORD = 4;
inline constexpr std::int32_t RULED_CURVE1_WORD = 7;
inline constexpr std::int32_t RULED_CURVE2_WORD = 8;
inline constexpr std::int32_t REVOLUTION_TYPE_WORD = 40;
inline constexpr std::int32_t REVOLUTION_REF_WORD = 41;

// Data words of a composite of n components: 3n + 4.
constexpr std::int64_t composite_size(std::int64_t n) { return 3 * n + 4; }

// ------------------------------------------------------------ typed access

// The REAL in a word (its bits copied, never converted).
float rtab_real(std::int32_t word);
void rtab_set_real(std::int32_t word, float value);
// The whole number a word holds as a real: its integer part, clamped to the
// 32-bit range (NaN gives 0), so that a damaged word never converts out of
// range.
std::int32_t rtab_whole(std::int32_t word);
void rtab_set_whole(std::int32_t word, std::int32_t value);

// Word k of the block at address a (word a + k).
float blkget(std::int32_t a, std::int32_t k);
void blkset(std::int32_t a, std::int32_t k, float value);
std::int32_t blkwhole(std::int32_t a, std::int32_t k);
void blksetwhole(std::int32_t a, std::int32_t k, std::int32_t value);

// Data words of the block at a: |next| - a - 1 (0 for the sentinel).
std::int32_t blkroom(std::int32_t a);

// ---------------------------------------------------------------- the table

// The initial state; word 0 = 1.0; every data word 0.0.
void pilini();
// First-fit allocation of n data words: address of the block, or 0 when no
// free block is large enough (also for n < 0). Initialises the table when
// word 0 is 0.0. A free block larger than n by more than 3 words is split
// (the rest becomes a free block at address + n + 1); otherwise it is taken
// whole, spare words included.
void pilalo(std::int32_t n, std::int32_t& address);
// Frees a block and joins it with a free next and a free previous block.
// Fatal "Invalid address: %" when address is not the header of a block.
void pilfre(std::int32_t address);
// Joins block b into the block a just below it (a keeps its state). Blocks
// that are not neighbours, or a b that is the last block (the sentinel, whose
// absorption would end the chain and write a link into word 0): prints
// "CATBLC - blocs ", a, b, " non-contiguous" on the console and stops.
void catblc(std::int32_t a, std::int32_t b);

// The two links as stored (signed) / as magnitudes.
void pilset(std::int32_t address, std::int32_t previous, std::int32_t next);
void pilget(std::int32_t address, std::int32_t& previous, std::int32_t& next);
void pilabs(std::int32_t address, std::int32_t& previous, std::int32_t& next);
// Stores both links (magnitudes) and keeps the block's state.
void pillnk(std::int32_t address, std::int32_t previous, std::int32_t next);
// True when the block is free (next > 0).
bool pilisf(std::int32_t address);
// Sets the state (state != 0: free) and keeps the link magnitudes.
void pilstf(std::int32_t address, std::int32_t state);

// ------------------------------------------------------------- typed blocks

// Fill the size table (11, 13, 14, 27, 40; others 0; entry 0 becomes 1) /
// fill it when its entry 0 is still 0.
void blksiz();
void blkini();
// The table's size for a block type (0 for any other type, the composite
// included: its size comes from its count).
std::int32_t blksize(std::int32_t type);
// Allocates a block of the table's size for the type and writes the type into
// word 1. Fatal "Not enough memory for type % (%)" (type, size) when no room;
// "Unknown block type %" for a type without a size.
void alltyp(std::int32_t type, std::int32_t& address);
// Frees a block and the blocks it owns (11: the profile, 13: both curves,
// 14: its transform, 15: every component, each when its reference is
// positive; 40: itself). A free block is left alone. Fatal:
// "type % unknown @%" (type, address); "Unknown simple curve type: %";
// "Composite curve @% in a composite curve @%" (component number, address).
void libblc(std::int32_t address);
// The type of the block at an address. Fatal "Invalid address: %" for an
// address below 1 or not below 5000.
std::int32_t btbtyp(std::int32_t address);
// The type word of the block whose header is at address.
std::int32_t blktyp(std::int32_t address);
// Stops with "Bloc type % <> %" (block's type, expected) unless the block
// at address has the expected type.
void chktpb(std::int32_t address, std::int32_t type);

// --------------------------------------------------------- input and output

// Writes the block at address to a formatted unit: its type on one
// list-directed record, then its data words (3n + 4 for a composite, the
// table's size otherwise) on one list-directed record.
void ecrblc(std::int32_t unit, std::int32_t address);
// Reads a block written by ecrblc (the type record already read by the
// caller) into the allocated block at address: the table's size of words, or
// for type 15 the first four words of the current record (backspaced over),
// whose fourth is n, then 3n + 4 words. Fatal: "Expected type %, read %"
// when word 1 is not the expected type; "Block @% too small : % > %"
// (address, words, room) when the words do not fit the block; "Invalid curve
// count %" for a negative n; "Unknown block type %" for a type without a
// size. Records are read without error branch (a malformed record is a
// run-time error).
void libloc(std::int32_t unit, std::int32_t address, std::int32_t type);

// ----------------------------------------------------------------- dumps

// Prints the table on the console: "Pile <title> :", then per block (unless
// the title begins with "*") a line of 12 asterisks, the header line
// "(i4,a,2i6,a)" (address, " :", previous, next, " " free or "*" allocated)
// and, for an allocated block (unless the title begins with "*"), each data
// word "(i4,a,f10.2)" (word number, " :", value); "Fin de pile" after the
// block whose next is 0.
void pildmp(std::string_view title);
void pildms();  // pildmp("* dbx")
void pildmf();  // pildmp("dbx")
// The header line of one block and, when allocated, its data words.
void pildmb(std::int32_t address);

} // namespace pm
