/*
 * Keeps variable-length blocks in one static array of 32-bit words, each headed by a word that
 * packs the links to its neighbours and, in the sign of the next link, its state. pilalo walks
 * that chain upwards from word 1 and splits what it takes; pilfre flips the state and merges free
 * neighbours through catblc. On top sits a typed layer: alltyp sizes a block by its type, libblc
 * follows relative references to release owned curves before their owner, and ecrblc and libloc
 * move data words to and from records. The table and the size table are both filled on first need,
 * by pilalo and blksize.
 */
#include "partmodel/blockstore.hpp"

#include <array>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "compute/fatal.hpp"
#include "partmodel/database_impl.hpp"
#include "platform/record.hpp"

namespace pm {

namespace {

namespace rec = plat::rec;

// Word 0 lies outside the chain, so a previous link of 0 can mean "no block below" and an address
// of 0 "nothing allocated".
constexpr std::int32_t FIRST = 1;
// A free block larger than the request by more than this is split.
constexpr std::int32_t SPLIT_SPARE = 3;
constexpr std::size_t SIZE_TABLE = 41;  // block types 0..40

// Static storage starts as zeros, so word 0 reads 0.0 until pilini has run, which is what pilalo
// tests.
std::array<std::uint32_t, RTAB_WORDS> g_rtab{};
std::array<std::int32_t, SIZE_TABLE> g_size{};

// Bounds a word number by the table, not by a block: a word past the end of its block but not
// above 5000 passes.
std::size_t checked(std::int32_t word) {
    if (word < 0 || word > RTAB_LAST) cmp::fatal("rtab", "Invalid address: %", {word});
    return static_cast<std::size_t>(word);
}

// The cast through 16 unsigned bits to 16 signed ones brings the sign back: a half of 0xec78 reads
// as -5000, the largest magnitude a link needs.
std::int16_t low(std::uint32_t w) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(w & 0xffffu)); }
std::int16_t high(std::uint32_t w) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(w >> 16)); }

std::int32_t next_of(std::int32_t a) { return high(g_rtab[checked(a)]); }
std::int32_t prev_of(std::int32_t a) { return low(g_rtab[checked(a)]); }
std::int32_t magnitude(std::int32_t v) { return v < 0 ? -v : v; }

// True when a is the header of a block of the chain: its next block lies
// above it and points back to it, and its previous block points to it.
bool is_block(std::int32_t a) {
    if (a < FIRST || a >= RTAB_LAST) return false;
    std::int32_t n = magnitude(next_of(a));
    // n is range-checked before prev_of(n) reads it, so a data word mistaken for a header gives
    // false here instead of a fatal stop.
    if (n <= a || n > RTAB_LAST || magnitude(prev_of(n)) != a) return false;
    std::int32_t p = magnitude(prev_of(a));
    if (a == FIRST) return p == 0;
    return p >= FIRST && p < a && magnitude(next_of(p)) == a;
}

void need_block(std::string_view routine, std::int32_t a) {
    if (!is_block(a)) cmp::fatal(routine, "Invalid address: %", {a});
}

// Each link is narrowed to 16 unsigned bits first; otherwise the sign bits of a negative link
// would spill into the other half.
void put_header(std::int32_t a, std::int32_t previous, std::int32_t next) {
    g_rtab[checked(a)] = static_cast<std::uint32_t>(static_cast<std::uint16_t>(previous)) |
                         (static_cast<std::uint32_t>(static_cast<std::uint16_t>(next)) << 16);
}

// Frees a curve that a block owns: a composite with its components, an arc
// with its transform, a segment.
void free_curve(std::int32_t a);

// Components go first, while the composite is still allocated: merging a freed component may
// rewrite this block's links but leaves its data words, where the remaining references are read.
void free_composite(std::int32_t a) {
    std::int32_t n = blkwhole(a, COMPOSITE_COUNT_WORD);
    // Checked before the loop so that each word 3k + 2 lies inside the block: n = 2 needs 10 words
    // and reads references at words 5 and 8.
    if (n < 0 || composite_size(n) > blkroom(a)) cmp::fatal("libblc", "Invalid curve count %", {n});
    for (std::int32_t k = 1; k <= n; ++k) {
        std::int32_t ref = blkwhole(a, 3 * k + 2);
        // Zero or a negative value refers to no block in the table, so there is nothing to free.
        if (ref <= 0) continue;
        std::int32_t c = a + ref;
        need_block("libblc", c);
        // Refusing a nested composite also limits the recursion through free_curve to one level.
        if (btbtyp(c) == BLK_COMPOSITE) cmp::fatal("libblc", "Composite curve @% in a composite curve @%", {k, a});
        free_curve(c);
    }
    pilfre(a);
}

void free_arc(std::int32_t a) {
    std::int32_t ref = blkwhole(a, ARC_TRANSFORM_WORD);
    // Any non-zero offset is followed, so a transform lying below its arc is freed too; curve
    // references must be positive.
    if (ref != 0) {
        need_block("libblc", a + ref);
        pilfre(a + ref);
    }
    pilfre(a);
}

void free_curve(std::int32_t a) {
    need_block("libblc", a);
    switch (std::int32_t t = btbtyp(a)) {
    case BLK_COMPOSITE: free_composite(a); break;
    case BLK_ARC: free_arc(a); break;
    case BLK_SEGMENT: pilfre(a); break;
    default: cmp::fatal("libblc", "Unknown simple curve type: %", {t});
    }
}

void owned_curve(std::int32_t a, std::int32_t word) {
    std::int32_t ref = blkwhole(a, word);
    if (ref > 0) free_curve(a + ref);
}

// The data words of a block, copied out for writing.
std::vector<float> block_words(std::int32_t a, std::int32_t n) {
    std::vector<float> w(static_cast<std::size_t>(n));
    for (std::int32_t k = 0; k < n; ++k) w[static_cast<std::size_t>(k)] = blkget(a, k + 1);
    return w;
}

void header_line(std::int32_t a) {
    std::int32_t p = 0, n = 0;
    pilabs(a, p, n);
    rec::write_fmt(rec::CONSOLE, "(i4,a,2i6,a)", {a, std::string_view(" :"), p, n,
                                                 std::string_view(pilisf(a) ? " " : "*")},
                   rec::Branch::Return);
}

void data_lines(std::int32_t a) {
    if (pilisf(a)) return;
    std::int32_t room = blkroom(a);
    for (std::int32_t k = 1; k <= room; ++k)
        rec::write_fmt(rec::CONSOLE, "(i4,a,f10.2)", {a + k, std::string_view(" :"), blkget(a, k)},
                       rec::Branch::Return);
}

} // namespace

// ------------------------------------------------------------ typed access

float rtab_real(std::int32_t word) {
    float v;
    std::memcpy(&v, &g_rtab[checked(word)], sizeof v);
    return v;
}

void rtab_set_real(std::int32_t word, float value) { std::memcpy(&g_rtab[checked(word)], &value, sizeof value); }

std::int32_t rtab_whole(std::int32_t word) { return detail::int_part(rtab_real(word)); }

// A float holds whole numbers exactly up to 16777216, far above any word number; larger values may
// be rounded.
void rtab_set_whole(std::int32_t word, std::int32_t value) { rtab_set_real(word, static_cast<float>(value)); }

float blkget(std::int32_t a, std::int32_t k) { return rtab_real(a + k); }
void blkset(std::int32_t a, std::int32_t k, float value) { rtab_set_real(a + k, value); }
std::int32_t blkwhole(std::int32_t a, std::int32_t k) { return rtab_whole(a + k); }
void blksetwhole(std::int32_t a, std::int32_t k, std::int32_t value) { rtab_set_whole(a + k, value); }

std::int32_t blkroom(std::int32_t a) {
    std::int32_t n = magnitude(next_of(a));
    return n > a ? n - a - 1 : 0;
}

// ---------------------------------------------------------------- the table

void pilini() {
    g_rtab.fill(0);
    rtab_set_real(0, 1.0f);
    // The single free block has 5000 - 1 - 1 = 4998 data words. The last header's next link of 0
    // ends every walk and, not being positive, keeps it from being allocated or merged.
    put_header(FIRST, 0, RTAB_LAST);
    put_header(RTAB_LAST, FIRST, 0);
}

// Walks up from the first block to the first free one with room. Data words are not cleared, so a
// reused block still holds its former contents until the caller sets them.
void pilalo(std::int32_t n, std::int32_t& address) {
    if (rtab_real(0) == 0.0f) pilini();
    address = 0;
    if (n < 0) return;
    std::int32_t a = FIRST;
    for (;;) {
        std::int32_t next = next_of(a);
        if (next > 0 && next - a - 1 >= n) break;
        // The sentinel, or a chain that does not go up, ends the walk.
        std::int32_t m = magnitude(next);
        if (next == 0 || m <= a) return;
        a = m;
    }
    std::int32_t next = next_of(a);
    std::int32_t prev = prev_of(a);
    // On a fresh table n = 8 leaves 4990 spare words, so the rest starts at 10 and block 1 gets
    // next -10. A free block of 11 words leaves only 3 spare and is taken whole. The limit gives a
    // split-off block at least 3 data words.
    if (next - a - 1 - n > SPLIT_SPARE) {
        std::int32_t rest = a + n + 1;
        put_header(rest, a, next);
        // The block above must point back to the rest, and pillnk does this without changing that
        // block's state.
        pillnk(next, rest, magnitude(next_of(next)));
        put_header(a, prev, -rest);
    } else {
        // Only the sign changes; both neighbours already point to this header.
        put_header(a, prev, -next);
    }
    address = a;
}

void pilfre(std::int32_t address) {
    need_block("pilfre", address);
    // The state is set before merging because catblc keeps the state of the lower block.
    pilstf(address, 1);
    std::int32_t next = next_of(address);
    // Merging upwards first leaves address a valid header for the merge below. With free blocks at
    // 1 and 20, freeing 10 joins 10 with 20, then 1 with 10, leaving one block.
    if (pilisf(next)) catblc(address, next);
    std::int32_t prev = prev_of(address);
    // Word 0 holds 1.0, whose high half is positive and would pass for a free header, so a
    // previous link of 0 is ruled out first.
    if (prev != 0 && pilisf(prev)) catblc(prev, address);
}

void catblc(std::int32_t a, std::int32_t b) {
    std::int32_t pa = 0, na = 0, pb = 0, nb = 0;
    pilabs(a, pa, na);
    pilabs(b, pb, nb);
    if (na != b || pb != a || nb == 0) {
        rec::write_list(rec::CONSOLE, {std::string_view("CATBLC - blocs "), a, b, std::string_view(" non-contiguous")},
                        rec::Branch::Return);
        rec::stop();
    }
    // Block b's header word becomes plain data of a. It is not cleared, but is_block rejects it
    // because no neighbour points to it any more.
    pillnk(a, pa, nb);
    std::int32_t pn = 0, nn = 0;
    pilabs(nb, pn, nn);
    pillnk(nb, a, nn);
}

// Stores the links exactly as given, so the caller chooses the state through the sign of next and
// must keep the neighbours consistent.
void pilset(std::int32_t address, std::int32_t previous, std::int32_t next) { put_header(address, previous, next); }

void pilget(std::int32_t address, std::int32_t& previous, std::int32_t& next) {
    previous = prev_of(address);
    next = next_of(address);
}

void pilabs(std::int32_t address, std::int32_t& previous, std::int32_t& next) {
    previous = magnitude(prev_of(address));
    next = magnitude(next_of(address));
}

void pillnk(std::int32_t address, std::int32_t previous, std::int32_t next) {
    // Read before put_header overwrites the sign. For the last block next is 0, and it stays 0
    // whichever branch is taken.
    bool free = pilisf(address);
    std::int32_t p = magnitude(previous), n = magnitude(next);
    put_header(address, p, free ? n : -n);
}

bool pilisf(std::int32_t address) { return next_of(address) > 0; }

void pilstf(std::int32_t address, std::int32_t state) {
    std::int32_t p = magnitude(prev_of(address)), n = magnitude(next_of(address));
    put_header(address, p, state != 0 ? n : -n);
}

// ------------------------------------------------------------- typed blocks

void blksiz() {
    g_size.fill(0);
    g_size[BLK_REVOLUTION] = 41;
    g_size[BLK_RULED] = 10;
    g_size[BLK_ARC] = 8;
    g_size[BLK_SEGMENT] = 9;
    g_size[BLK_TRANSFORM] = 13;
    // Doubles as the "table filled" flag for blkini; blksize turns type 0 away, so this 1 is not
    // handed out as a size.
    g_size[0] = 1;
}

void blkini() {
    if (g_size[0] == 0) blksiz();
}

std::int32_t blksize(std::int32_t type) {
    blkini();
    if (type < 1 || static_cast<std::size_t>(type) >= SIZE_TABLE) return 0;
    return g_size[static_cast<std::size_t>(type)];
}

// Composites are refused here because their size depends on a count. Only word 1 is written; the
// caller fills the rest.
void alltyp(std::int32_t type, std::int32_t& address) {
    std::int32_t size = blksize(type);
    if (size == 0) cmp::fatal("alltyp", "Unknown block type %", {type});
    pilalo(size, address);
    if (address == 0) cmp::fatal("alltyp", "Not enough memory for type % (%)", {type, size});
    blksetwhole(address, 1, type);
}

void libblc(std::int32_t address) {
    need_block("libblc", address);
    if (pilisf(address)) return;
    switch (std::int32_t t = btbtyp(address)) {
    case BLK_REVOLUTION:
        // References live in the block's own words, so owned curves are released before the block
        // itself.
        owned_curve(address, REVOLUTION_REF_WORD);
        pilfre(address);
        break;
    case BLK_RULED:
        owned_curve(address, RULED_CURVE1_WORD);
        owned_curve(address, RULED_CURVE2_WORD);
        pilfre(address);
        break;
    case BLK_ARC: free_arc(address); break;
    case BLK_COMPOSITE: free_composite(address); break;
    case BLK_TRANSFORM: pilfre(address); break;
    // A lone segment ends here too: segments are freed through the block that owns them, by
    // free_curve.
    default: cmp::fatal("libblc", "type % unknown @%", {t, address});
    }
}

std::int32_t btbtyp(std::int32_t address) {
    if (address < FIRST || address >= RTAB_LAST) cmp::fatal("btbtyp", "Invalid address: %", {address});
    return blkwhole(address, 1);
}

std::int32_t blktyp(std::int32_t address) { return blkwhole(address, 1); }

void chktpb(std::int32_t address, std::int32_t type) {
    std::int32_t t = blktyp(address);
    if (t != type) cmp::fatal("chktpb", "Bloc type % <> %", {t, type});
}

// --------------------------------------------------------- input and output

void ecrblc(std::int32_t unit, std::int32_t address) {
    std::int32_t type = btbtyp(address);
    // Computed in 64 bits, since three times a damaged count could pass the 32-bit range.
    std::int64_t size = type == BLK_COMPOSITE ? composite_size(blkwhole(address, COMPOSITE_COUNT_WORD)) : blksize(type);
    // Never past the block, whatever its words say.
    if (size < 0 || size > blkroom(address)) size = blkroom(address);
    std::vector<float> w = block_words(address, static_cast<std::int32_t>(size));
    rec::write_list(unit, {type});
    rec::write_list(unit, {std::span<const float>(w)});
}

void libloc(std::int32_t unit, std::int32_t address, std::int32_t type) {
    need_block("libloc", address);
    std::int64_t size = 0;
    if (type == BLK_COMPOSITE) {
        // The count is the fourth word of the record; words are reals.
        float head[4] = {};
        rec::read_list(unit, {std::span<float>(head)});
        // The read above consumed the record; stepping back lets the full read below start again
        // at word 1.
        rec::backspace(unit);
        std::int32_t n = detail::int_part(head[3]);
        if (n < 0) cmp::fatal("libloc", "Invalid curve count %", {n});
        size = composite_size(n);
    } else {
        size = blksize(type);
        if (size == 0) cmp::fatal("libloc", "Unknown block type %", {type});
    }
    std::int32_t room = blkroom(address);
    // Tested before any word is stored, so an oversized record cannot run into the next block.
    if (size > room) {
        std::int32_t shown = size > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(size);
        cmp::fatal("libloc", "Block @% too small : % > %", {address, shown, room});
    }
    std::vector<float> w(static_cast<std::size_t>(size));
    rec::read_list(unit, {std::span<float>(w)});
    for (std::size_t k = 0; k < w.size(); ++k) blkset(address, static_cast<std::int32_t>(k) + 1, w[k]);
    // The type is stored both in its own record and as word 1, and this compares the two. The
    // block is already overwritten by then, but a mismatch ends the program.
    std::int32_t read = blkwhole(address, 1);
    if (read != type) cmp::fatal("libloc", "Expected type %, read %", {type, read});
}

// ----------------------------------------------------------------- dumps

void pildmp(std::string_view title) {
    while (!title.empty() && static_cast<unsigned char>(title.back()) <= ' ') title.remove_suffix(1);
    bool brief = !title.empty() && title.front() == '*';
    std::string first = "Pile ";
    first += title;
    first += " :";
    rec::write_line(rec::CONSOLE, first, rec::Branch::Return);
    std::int32_t a = FIRST;
    for (;;) {
        if (!brief) rec::write_line(rec::CONSOLE, "************", rec::Branch::Return);
        header_line(a);
        if (!brief) data_lines(a);
        std::int32_t next = magnitude(next_of(a));
        // Stopping when the chain does not go up keeps the dump of a damaged table from looping
        // forever.
        if (next == 0 || next <= a) break;
        a = next;
    }
    rec::write_line(rec::CONSOLE, "Fin de pile", rec::Branch::Return);
}

void pildms() { pildmp("* dbx"); }
void pildmf() { pildmp("dbx"); }

void pildmb(std::int32_t address) {
    header_line(address);
    data_lines(address);
}

} // namespace pm
