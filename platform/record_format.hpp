// Inside of the record facility: number editing, the parsed-format cache and
// the formatted and list-directed engines over one record at a time. Used by
// platform/record.cpp only; callers use platform/record.hpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/record.hpp"

namespace plat::rec::detail {

// ------------------------------------------------------------ parsed format

struct Op {
    enum Code : std::uint8_t {
        I, F, E, D, A,          // data descriptors
        X, T, TL, TR,           // positioning
        Lit, Slash, Colon, BN, BZ,
        Group,                  // start of a group: rep = repeat count, jump = index of its GroupEnd
        GroupEnd,               // jump = index of its Group
        End                     // the final ')'
    };
    Code code;
    bool has_w = false;
    std::int32_t rep = 1;
    std::int32_t w = 0, d = 0, e = 0;   // I: e = minimum digits (m); E/D: e = exponent digits (0: default)
    std::uint32_t off = 0, len = 0;     // Lit: text in Format::lits
    std::int32_t jump = 0;
};

struct Format {
    std::vector<Op> ops;
    std::string lits;
    std::int32_t reversion = 0;   // index where the format starts again when items remain
    bool rev_has_data = false;    // a data descriptor lies between reversion and End
};

// The parsed form of a format text, from the cache; null with err set when
// the text is not a valid format.
const Format* get_format(std::string_view text, std::string& err);

// ------------------------------------------------------------ item cursors
// Walk the items of a statement one scalar at a time (a span gives one item
// per element; empty spans give none).

template <class Item>
struct Cursor {
    std::span<const Item> items;
    std::size_t i = 0;
    std::uint32_t k = 0;
    bool more() {
        while (i < items.size()) {
            const Item& it = items[i];
            bool span = it.kind == Item::SpanI32 || it.kind == Item::SpanF32 || it.kind == Item::SpanF64;
            if (!span || k < it.n) return true;
            ++i;
            k = 0;
        }
        return false;
    }
    // Call after more() returned true.
    Item next() {
        const Item& it = items[i];
        switch (it.kind) {
        case Item::SpanI32: return Item(it.pi[k++]);
        case Item::SpanF32: return Item(it.pf[k++]);
        case Item::SpanF64: return Item(it.pd[k++]);
        default: ++i; return it;
        }
    }
    // The next scalar item, without taking it (after more()).
    Item peek() const {
        const Item& it = items[i];
        switch (it.kind) {
        case Item::SpanI32: return Item(it.pi[k]);
        case Item::SpanF32: return Item(it.pf[k]);
        case Item::SpanF64: return Item(it.pd[k]);
        default: return it;
        }
    }
};
using OutCursor = Cursor<OutItem>;
using InCursor = Cursor<InItem>;

// ------------------------------------------------------------ records

// An output record under construction; writes land at pos, past the end is
// blank-filled, and the record's length is the furthest written column. The
// storage is kept from record to record (no allocation once it has grown).
struct OutRecord {
    std::unique_ptr<char[]> mem;
    std::size_t cap = 0, len = 0, pos = 0;

    void clear() { len = pos = 0; }
    char* data() { return mem.get(); }
    std::string_view view() const { return std::string_view(mem.get(), len); }
    bool empty() const { return len == 0; }
    char* take(std::size_t n) {
        std::size_t end = pos + n;
        if (end > cap) grow(end);
        if (pos > len) std::memset(mem.get() + len, ' ', pos - len);
        char* p = mem.get() + pos;
        pos = end;
        if (end > len) len = end;
        return p;
    }
    // Ends the record at column n (after a take of more room than used).
    void cut(std::size_t n) { len = pos = n; }
    void put(const char* s, std::size_t n) {
        if (n) std::memcpy(take(n), s, n);
    }
    void put(char c) { *take(1) = c; }

private:
    void grow(std::size_t need) {
        std::size_t c = cap ? cap : 256;
        while (c < need) c *= 2;
        std::unique_ptr<char[]> m(new char[c]);
        if (len) std::memcpy(m.get(), mem.get(), len);
        mem = std::move(m);
        cap = c;
    }
};

// Where complete records go (a file unit, a text) and where they come from.
struct RecordSink {
    virtual Result emit(OutRecord& rec) = 0;   // writes rec, which the caller then clears
protected:
    ~RecordSink() = default;
};
struct RecordSource {
    // The next record (without its line end); End at end of file. The view
    // stays valid until the next call.
    virtual Result next(std::string_view& line) = 0;
protected:
    ~RecordSource() = default;
};

// Formatted transfer of one statement. Output: rec is cleared first, the last
// record is emitted too. err receives the cause of an Error.
Result format_out(const Format& f, OutItems items, OutRecord& rec, RecordSink& sink, std::string& err);
Result format_in(const Format& f, InItems items, RecordSource& src, std::string& err);

// List-directed output of one statement into rec (appended); list-directed
// input of one statement.
void list_out(OutItems items, OutRecord& rec);
Result list_in(InItems items, RecordSource& src, std::string& err);

// The cause of a field or a value that does not read: what, then the text
// quoted ("invalid integer '1x'"). Returns false.
bool bad_input(std::string& err, std::string_view text, const char* what);

// ------------------------------------------------------------ numbers
// Each writes exactly w characters at out (stars when the value does not
// fit).
void edit_int(char* out, int w, int m, std::int64_t v);
void edit_fixed(char* out, int w, int d, double v);
void edit_exp(char* out, int w, int d, int e, double v, char letter);
// List-directed forms; return the length written (at most 32 characters).
std::size_t list_real(char* out, float v);
std::size_t list_double(char* out, double v);

} // namespace plat::rec::detail
