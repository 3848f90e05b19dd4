/*
 * Reads, rewrites and appends records made of a 4-byte prefix (own length, length of the record
 * before), a type descriptor, a zero byte and the values. Calls with a unit number start in
 * unit_checks, which makes the unit current; skip_to then walks the prefixes to a record,
 * read_body loads it, and end_core finds the place for an append. They share the unit's
 * fb_control, whose position, lengths, buffer and descriptor must describe the same record, so
 * these steps have to run in this order.
 */
#include "services/fbrecords.hpp"

#include <cstring>
#include <new>

#include "services/fbvalues.hpp"
#include "services/fileblock.hpp"
#include "services/fileblock_impl.hpp"
#include "services/status.hpp"

namespace svc {

namespace {

// The letters that a type list and a stored descriptor may use; the switches in rw_seq_read and
// rw_seq_write have a case for each.
constexpr std::string_view kLetters = "LCIWRDS";

// Both tests are on by default; a call that can do without one of them says so.
struct Checks {
    bool open = true;   // refuse a unit that is not open
    bool kind = true;   // refuse a direct unit
};

// Makes the unit current and applies the unit checks: 0 with cb, or the code
// (already in status).
int unit_checks(int unit, int& status, fb_control*& cb, Checks checks) {
    cb = fb_select(unit, status);
    // Set directly, because detail::fail needs a control block and there is none.
    if (!cb) return status = ST_BAD_UNIT;
    // Without a stream there is nothing to walk, whatever the caller tests.
    if ((checks.open && !cb->open) || !cb->stream) return detail::fail(cb, ST_NOT_OPEN);
    if (checks.kind && cb->is_direct()) return detail::fail(cb, ST_NOT_ALLOWED);
    return ST_OK;
}

// The buffer only grows, and its contents survive. Growing can move it, so pointers into it must
// be taken after this call.
bool ensure_buffer(fb_control* cb, std::size_t size) {
    if (cb->buffer.size() >= size) return true;
    try {
        cb->buffer.resize(size);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Positions on the prefix of record n; the prefix lengths of record n stay
// in hand. Records before a known one have been walked already in this open:
// the walk resumes there.
int skip_to(fb_control* cb, int n) {
    // Records are numbered from 1 to header.count, so an empty unit refuses every n.
    if (n < 1 || n > cb->header.count) return ST_READ_ERROR;
    std::int64_t off = cb->header.header_size;
    std::int32_t k = 1;
    // A record in front of the known one needs the walk from the header again. The remembered
    // offset stays right across rewrites, since they keep a record's length.
    if (cb->known_recno >= 1 && cb->known_recno <= n) {
        k = cb->known_recno;
        off = cb->known_offset;
    }
    std::int16_t own = 0, prev = 0;
    for (;;) {
        if (!detail::seek(cb, off) || !detail::read_prefix(cb, own, prev)) return ST_READ_ERROR;
        if (k == n) break;
        if (own <= 0) return ST_NO_RECORD;
        // A record takes its 4-byte prefix plus own bytes. With a header of 64 bytes and lengths
        // 20 and 30, record 3 starts at 64 + 24 + 34 = 122.
        off += 4 + own;
        ++k;
    }
    if (own <= 0) return ST_READ_ERROR;
    cb->known_recno = n;
    cb->known_offset = static_cast<std::int32_t>(off);
    cb->position = static_cast<std::int32_t>(off);
    // Reading the prefix moved the stream past it. Going back lets read_body start at the prefix,
    // and cb->position names the same place.
    if (!detail::seek(cb, off)) return ST_READ_ERROR;
    if (!ensure_buffer(cb, static_cast<std::size_t>(own))) return ST_NO_MEMORY;
    cb->record_length = own;
    cb->cursor = 0;
    cb->own_len = own;
    cb->prev_len = prev;
    cb->last_own = own;
    cb->recno = n;
    return ST_OK;
}

// Reads the prefix and the body of the record at the stream position into
// the record buffer; dlen receives the length of its stored descriptor.
int read_body(fb_control* cb, int& dlen) {
    std::int16_t own, prev;
    if (!detail::read_prefix(cb, own, prev) || own <= 0) return ST_READ_ERROR;
    if (!ensure_buffer(cb, static_cast<std::size_t>(own))) return ST_NO_MEMORY;
    if (std::fread(cb->buffer.data(), 1, static_cast<std::size_t>(own), cb->stream) != static_cast<std::size_t>(own))
        return ST_READ_ERROR;
    cb->stream_state = FB_STREAM_READ;
    // The descriptor ends at the first zero byte, so a body without one cannot be taken apart.
    const void* z = std::memchr(cb->buffer.data(), 0, static_cast<std::size_t>(own));
    if (!z) return ST_SYNTAX;
    dlen = static_cast<int>(static_cast<const unsigned char*>(z) - cb->buffer.data());
    // Keeps an overlong descriptor away from the callers, who copy dlen bytes or subtract them
    // from the record length. cb->position is not moved here, though the stream now stands behind
    // the body.
    if (dlen > FB_DESC_MAX) return ST_SYNTAX;
    cb->own_len = own;
    cb->prev_len = prev;
    cb->record_length = own;
    return ST_OK;
}

// Finds the append position from the last record's prefix, not from the file size. It leaves
// stream and position there, with before_len ready for the next record's prefix.
int end_core(fb_control* cb) {
    if (!detail::seek(cb, cb->header.header_size)) return ST_READ_ERROR;
    cb->position = cb->header.header_size;
    if (cb->header.count == 0) {
        cb->before_len = 0;
        cb->recno = 0;
        return ST_OK;
    }
    int r = skip_to(cb, cb->header.count);
    if (r < 0) return r;
    std::int64_t end = static_cast<std::int64_t>(cb->position) + 4 + cb->own_len;
    // A last record cut short would leave a gap before the next append.
    if (std::fseek(cb->stream, 0, SEEK_END) != 0) return ST_READ_ERROR;
    long size = std::ftell(cb->stream);
    // Also catches a failing ftell, whose -1 is smaller than any end.
    if (size < end) return ST_READ_ERROR;
    // Needed because the file may go on behind the last record, and the size test left the stream
    // at the very end.
    if (!detail::seek(cb, end)) return ST_READ_ERROR;
    cb->position = static_cast<std::int32_t>(end);
    cb->recno = cb->header.count;
    cb->before_len = cb->own_len;
    return ST_OK;
}

// Walks the groups of a built descriptor: fn(letter) for every value.
template <class Fn>
int each_value(const char* desc, int dlen, Fn fn) {
    // Each group has 5 characters and stands for count values: a count of 3 with 'R' calls fn
    // three times. A negative result of fn stops the walk and is returned.
    for (int g = 0; g + 5 <= dlen; g += 5) {
        int count = 0;
        char letter = 0;
        if (!detail::parse_group(desc + g, count, letter) || kLetters.find(letter) == std::string_view::npos)
            return ST_SYNTAX;
        for (int i = 0; i < count; ++i) {
            int r = fn(letter);
            if (r < 0) return r;
        }
    }
    return ST_OK;
}

// Turns a type list into groups, one for each token, and returns the length. "3R,S" gives the
// groups 3 R and 1 S, length 10. An empty list gives 0.
int build_descriptor(std::string_view types, char* desc) {
    std::memset(desc, 0, FB_DESC_FIELD);
    // A type list is a zero-terminated text: whatever follows its zero byte
    // in the caller's buffer is not part of it.
    if (std::size_t z = types.find('\0'); z != std::string_view::npos) types = types.substr(0, z);
    int len = 0;
    int groups = 0;
    std::size_t i = 0;
    while (i < types.size()) {
        char c = types[i];
        if (c == ' ' || c == ',' || c == '\t' || c == '\0') {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < types.size() && types[j] != ' ' && types[j] != ',' && types[j] != '\t' && types[j] != '\0') ++j;
        std::string_view token = types.substr(i, j - i);
        i = j;
        long count = 0;
        std::size_t d = 0;
        while (d < token.size() && token[d] >= '0' && token[d] <= '9') {
            count = count * 10 + (token[d] - '0');
            // Tested at every digit, so a long row of digits cannot overflow count.
            if (count > 999) return ST_SYNTAX;
            ++d;
        }
        // A missing count means 1, and so does a written zero: "0R" is the same as "R".
        if (count == 0) count = 1;
        // The first type letter in the token decides, and what follows it is ignored. "RS" is one
        // R, so two types need a separator between them.
        std::size_t at = token.find_first_of(kLetters);
        if (at == std::string_view::npos) return ST_SYNTAX;
        if (groups == FB_DESC_GROUPS) return ST_NO_FIT;
        detail::format_group(desc + len, static_cast<int>(count), token[at]);
        len += 5;
        ++groups;
    }
    return len;
}

} // namespace

int rw_seq_descriptor(std::string_view types, char* desc) {
    int r = build_descriptor(types, desc);
    // The error goes to the current unit, so a caller wanting it in its own status must have
    // selected its unit first, as read and write do through unit_checks.
    if (r < 0) detail::fail(fb_current(), r);
    return r;
}

int rw_seq_skip(int unit, int n, int& status) {
    fb_control* cb;
    // Direct units are let through here, as they are in rw_seq_length.
    if (unit_checks(unit, status, cb, Checks{true, false}) < 0) return status;
    int r = skip_to(cb, n);
    if (r < 0) return detail::fail(cb, r);
    return status = ST_OK;
}

// Loads record n into the unit, checks its layout against types, then takes the values one by one
// with the fbget calls, which work on the current unit. Values fetched before an error stay in the
// caller's variables.
int rw_seq_read(int unit, int n, std::string_view types, int& status, std::initializer_list<void*> values) {
    fb_control* cb;
    if (unit_checks(unit, status, cb, Checks{}) < 0) return status;
    status = ST_OK;
    if (!cb->stores_descriptor()) return detail::fail(cb, ST_NOT_ALLOWED);
    int r = skip_to(cb, n);
    if (r < 0) return detail::fail(cb, r);
    int dlen = 0;
    r = read_body(cb, dlen);
    if (r < 0) return detail::fail(cb, r);
    cb->position += 4 + cb->own_len;
    std::memset(cb->desc, 0, sizeof cb->desc);
    std::memcpy(cb->desc, cb->buffer.data(), static_cast<std::size_t>(dlen));
    cb->desc_len = static_cast<std::int16_t>(dlen);
    cb->desc_cursor = 0;
    // Values begin behind the descriptor and its zero byte: with a descriptor of 10 characters, at
    // byte 11 of the body.
    cb->cursor = dlen + 1;
    cb->letter = 'X';
    cb->group_count = 0;

    // The record must have been written with the same layout.
    char built[FB_DESC_FIELD];
    int blen = rw_seq_descriptor(types, built);
    if (blen < 0) return status;
    // The grouping counts, not just the types: "2R" is 5 characters long and "R,R" is 10, so one
    // does not read a record written with the other.
    if (blen != dlen || std::memcmp(built, cb->desc, static_cast<std::size_t>(dlen)) != 0)
        return detail::fail(cb, ST_SYNTAX);

    const void* const* ptr = values.begin();
    const void* const* end = values.end();
    r = each_value(built, blen, [&](char letter) -> int {
        // Every value needs its own variable.
        if (ptr == end) return ST_SYNTAX;
        // The letter alone decides what the pointer is taken for, so order and types of the
        // variables must follow the type list. Pointers left over are ignored.
        void* p = const_cast<void*>(*ptr++);
        switch (letter) {
        case 'L': return fbgetl(*static_cast<std::int32_t*>(p));
        case 'C': return fbgetc(Field(static_cast<char*>(p), 1));
        case 'W': return fbgetw(*static_cast<std::int16_t*>(p));
        case 'I': return fbgeti(*static_cast<std::int32_t*>(p));
        case 'R': return fbgetr(*static_cast<float*>(p));
        case 'D': return fbgetd(*static_cast<double*>(p));
        case 'S': {
            // The length is looked up before fbgets takes the text. The caller's buffer needs that
            // many characters plus one for the zero, so up to 256.
            int len = cb->cursor < cb->record_length ? cb->buffer[static_cast<std::size_t>(cb->cursor)] : 0;
            char* text = static_cast<char*>(p);
            int g = fbgets(Field(text, len));
            if (g == ST_OK) text[len] = '\0';
            return g;
        }
        default: return ST_SYNTAX;
        }
    });
    if (r < 0) return detail::fail(cb, r);
    // Winds the unit back to the first value, so a later fbget call starts on this record afresh.
    cb->desc_cursor = 0;
    cb->cursor = dlen + 1;
    cb->letter = 'X';
    cb->group_count = 0;
    cb->stream_state = FB_STREAM_READ;
    return status;
}

int rw_seq_end(int unit, int& status) {
    fb_control* cb;
    // An open mark is not asked for, but unit_checks still wants a stream.
    if (unit_checks(unit, status, cb, Checks{false, true}) < 0) return status;
    int r = end_core(cb);
    if (r < 0) return detail::fail(cb, r);
    return status = ST_OK;
}

int rw_seq_write(int unit, int& recno, std::string_view types, int& status,
                 std::initializer_list<const void*> values) {
    status = ST_OK;
    fb_control* cb;
    if (unit_checks(unit, status, cb, Checks{}) < 0) return status;
    if (cb->mode == 1 || !cb->stores_descriptor()) return detail::fail(cb, ST_NOT_ALLOWED);
    char built[FB_DESC_FIELD];
    int dlen = rw_seq_descriptor(types, built);
    if (dlen < 0) return status;

    // A recno below 1 means append, and the new number is returned in it.
    const bool rewrite = recno >= 1;
    std::int64_t room = FB_RECORD_MAX - dlen - 1;
    std::size_t base = 0;  // where the values go in the record buffer
    std::int64_t prefix_at = 0;
    if (rewrite) {
        int r = skip_to(cb, recno);
        if (r < 0) return detail::fail(cb, r);
        prefix_at = cb->position;
        int old_dlen = 0;
        r = read_body(cb, old_dlen);
        if (r < 0) return detail::fail(cb, r);
        // Only the descriptor lengths must agree: "2R" may replace "3I", since the values then
        // start at the same byte.
        if (old_dlen != dlen) return detail::fail(cb, ST_MISMATCH);
        // The record keeps its size. With 40 bytes and a descriptor of 10 there is room for 29
        // bytes of values.
        room = cb->own_len - dlen - 1;
        // The old record stays in the buffer: what the new values do not
        // cover is written back as it was.
        base = static_cast<std::size_t>(dlen) + 1;
    } else {
        int r = end_core(cb);
        if (r < 0) return detail::fail(cb, r);
    }

    std::int64_t stored = 0;
    const void* const* ptr = values.begin();
    const void* const* end = values.end();
    int r = each_value(built, dlen, [&](char letter) -> int {
        if (ptr == end) return ST_SYNTAX;
        const void* p = *ptr++;
        unsigned char tmp[8];
        const unsigned char* src = tmp;
        std::size_t size = 0;
        unsigned char length_byte = 0;
        switch (letter) {
        // Only the lowest bit is kept, in one byte: 3 is stored as 1, 2 as 0.
        case 'L': tmp[0] = (*static_cast<const std::int32_t*>(p) & 1) ? 1 : 0; size = 1; break;
        case 'C': tmp[0] = *static_cast<const unsigned char*>(p); size = 1; break;
        case 'W': detail::store16(tmp, *static_cast<const std::int16_t*>(p), cb->swapped); size = 2; break;
        case 'I':
            detail::store32(tmp, static_cast<std::uint32_t>(*static_cast<const std::int32_t*>(p)), cb->swapped);
            size = 4;
            break;
        case 'R': {
            std::uint32_t u;
            std::memcpy(&u, p, 4);
            detail::store32(tmp, u, cb->swapped);
            size = 4;
            break;
        }
        case 'D': {
            std::uint64_t u;
            std::memcpy(&u, p, 8);
            detail::store64(tmp, u, cb->swapped);
            size = 8;
            break;
        }
        case 'S': {
            const char* text = static_cast<const char*>(p);
            std::size_t len = std::strlen(text);
            std::size_t counted = len;
            while (counted > 1 && text[counted - 1] == '\1') --counted;
            if (counted > 255) return ST_NO_FIT;
            length_byte = static_cast<unsigned char>(counted);
            src = reinterpret_cast<const unsigned char*>(text);
            size = len;
            break;
        }
        default: return ST_SYNTAX;
        }
        std::size_t need = size + (letter == 'S' ? 1 : 0);
        // need includes the length byte of a text, so "abc" takes 4 bytes.
        if (stored + static_cast<std::int64_t>(need) > room) return rewrite ? ST_NO_FIT : ST_OVERFLOW;
        if (!ensure_buffer(cb, base + static_cast<std::size_t>(stored) + need + 1)) return ST_NO_MEMORY;
        // Worked out anew for every value, because ensure_buffer may have moved the buffer.
        unsigned char* dst = cb->buffer.data() + base + stored;
        if (letter == 'S') *dst++ = length_byte;
        if (size) std::memcpy(dst, src, size);
        stored += static_cast<std::int64_t>(need);
        return ST_OK;
    });
    if (r < 0) return detail::fail(cb, r);

    // Up to here the file has only been read, so an error in the types or values leaves its
    // records as they were.
    std::memset(cb->desc, 0, sizeof cb->desc);
    std::memcpy(cb->desc, built, static_cast<std::size_t>(dlen));
    cb->desc_len = static_cast<std::int16_t>(dlen);
    cb->desc_cursor = 0;
    cb->letter = 'X';
    cb->group_count = 0;

    if (rewrite) {
        // One zero byte closes the new values, and the old bytes behind it stay. With room 29 and
        // 20 bytes stored, value byte 20 becomes zero and 21 to 28 are kept.
        if (stored < room) cb->buffer[base + static_cast<std::size_t>(stored)] = 0;
        std::memcpy(cb->buffer.data(), built, static_cast<std::size_t>(dlen));
        cb->buffer[static_cast<std::size_t>(dlen)] = 0;
        unsigned char prefix[4];
        // Both lengths go back unchanged, so the walk over the records still works.
        detail::store16(prefix, cb->own_len, cb->swapped);
        detail::store16(prefix + 2, cb->prev_len, cb->swapped);
        std::size_t own = static_cast<std::size_t>(cb->own_len);
        // The stream stands behind the record just read, and C streams also demand a positioning
        // call between reading and writing.
        if (!detail::seek(cb, prefix_at)) return detail::fail(cb, ST_WRITE_ERROR);
        cb->stream_state = FB_STREAM_WRITE;
        if (std::fwrite(prefix, 1, 4, cb->stream) != 4 || std::fwrite(cb->buffer.data(), 1, own, cb->stream) != own)
            return detail::fail(cb, ST_WRITE_ERROR);
        cb->position = static_cast<std::int32_t>(prefix_at + 4 + cb->own_len);
        cb->recno = recno;
        cb->cursor = 0;
        return status;
    }
    // For an append the buffer holds the values alone, from byte 0. Their length is passed in
    // cursor and the descriptor in cb->desc.
    cb->cursor = static_cast<std::int32_t>(stored);
    cb->recno = cb->header.count + 1;
    r = fb_write_record(cb);
    cb->cursor = 0;
    if (r < 0) return detail::fail(cb, r);
    recno = cb->header.count;
    cb->recno = recno;
    return status;
}

int rw_seq_length(int unit, int n, int& status) {
    status = ST_READ_ERROR;
    fb_control* cb;
    if (unit_checks(unit, status, cb, Checks{true, false}) < 0) return status;
    status = ST_READ_ERROR;
    int r = skip_to(cb, n);
    if (r < 0) return detail::fail(cb, r);
    std::int64_t at = cb->position;
    int dlen = 0;
    r = read_body(cb, dlen);
    if (r < 0) return detail::fail(cb, r);
    // read_body left the stream behind the record. Going back to the prefix brings it in line with
    // cb->position again, as after rw_seq_skip.
    if (!detail::seek(cb, at)) return detail::fail(cb, ST_READ_ERROR);
    return status = cb->own_len - dlen - 4;
}

} // namespace svc
