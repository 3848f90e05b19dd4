#include "services/fbvalues.hpp"

#include <cstring>
#include <new>

#include "services/fileblock.hpp"
#include "services/fileblock_impl.hpp"
#include "services/status.hpp"

namespace svc {

namespace {

constexpr int kGroupMax = 999;  // a group count has three digits

// The current unit, or the status that refuses the call.
int current(fb_control*& cb) {
    cb = fb_current();
    if (!cb) return ST_BAD_UNIT;
    if (!cb->open) return detail::fail(cb, ST_NOT_OPEN);
    return ST_OK;
}

bool on_block0(const fb_control* cb) { return cb->is_direct() && cb->recno == 0; }

// Loads the next group of the descriptor when the current one is used up:
// 0, -34 when the descriptor is exhausted, -31 for a damaged group.
int load_group(fb_control* cb) {
    if (cb->group_count > 0) return ST_OK;
    if (cb->desc_cursor + 5 > cb->desc_len) return ST_OVERFLOW;
    int count = 0;
    char letter = 0;
    if (!detail::parse_group(cb->desc + cb->desc_cursor, count, letter)) return ST_SYNTAX;
    cb->letter = letter;
    cb->group_count = static_cast<std::int16_t>(count);
    cb->desc_cursor += 5;
    return ST_OK;
}

// Room and descriptor for a put of `count` values of a letter taking `bytes`
// bytes. On success the caller stores the bytes at cb->cursor and calls
// commit_put. `plan` carries what the descriptor needs.
struct PutPlan {
    bool build = false;     // sequential unit building its descriptor
    bool from_desc = false; // direct record following its descriptor
};

int plan_put(fb_control* cb, char letter, std::int64_t count, std::int64_t bytes, PutPlan& plan) {
    if (!cb->is_direct() || cb->recno == 0) {
        if (!cb->is_direct() && cb->stores_descriptor()) {
            plan.build = true;
            // Groups after the put: the closed ones, the open one, and those
            // that the new values start (a group holds at most 999 values).
            std::int64_t groups = cb->desc_len / 5;
            std::int64_t rest = count;
            if (cb->letter == letter && cb->letter != 'X') {
                std::int64_t fill = kGroupMax - cb->group_count;
                rest -= fill < rest ? fill : rest;
                groups += 1;
            } else if (cb->letter != 'X') {
                groups += 1;
            }
            if (rest > 0) groups += (rest + kGroupMax - 1) / kGroupMax;
            if (groups > FB_DESC_GROUPS) return ST_SYNTAX;
        }
        std::int64_t limit = on_block0(cb) ? FB_BLOCK0_SIZE : FB_RECORD_MAX;
        if (cb->cursor + bytes > limit) return ST_OVERFLOW;
        if (static_cast<std::int64_t>(cb->buffer.size()) - cb->cursor < bytes) {
            try {
                cb->buffer.resize(static_cast<std::size_t>(cb->cursor + bytes));
            } catch (const std::bad_alloc&) {
                return ST_NO_MEMORY;
            }
        }
        return ST_OK;
    }
    if (cb->stores_descriptor()) {
        int r = load_group(cb);
        if (r < 0) return r;
        if (cb->letter != letter) return ST_MISMATCH;
        if (cb->group_count < count) return ST_NO_FIT;
        plan.from_desc = true;
    }
    if (cb->record_length - cb->cursor < bytes) return ST_OVERFLOW;
    return ST_OK;
}

void commit_put(fb_control* cb, char letter, std::int64_t count, std::int64_t bytes, const PutPlan& plan) {
    cb->cursor += static_cast<std::int32_t>(bytes);
    if (plan.from_desc) {
        cb->group_count = static_cast<std::int16_t>(cb->group_count - count);
        return;
    }
    if (!plan.build) return;
    std::int64_t rest = count;
    if (cb->letter == letter && cb->letter != 'X') {
        std::int64_t fill = kGroupMax - cb->group_count;
        if (fill > rest) fill = rest;
        cb->group_count = static_cast<std::int16_t>(cb->group_count + fill);
        rest -= fill;
        if (rest == 0) return;
    }
    while (rest > 0) {
        if (cb->letter != 'X') {
            detail::format_group(cb->desc + cb->desc_len, cb->group_count, cb->letter);
            cb->desc_len = static_cast<std::int16_t>(cb->desc_len + 5);
            cb->desc_cursor = cb->desc_len;
        }
        std::int64_t take = rest < kGroupMax ? rest : kGroupMax;
        cb->letter = letter;
        cb->group_count = static_cast<std::int16_t>(take);
        rest -= take;
    }
}

// A put of `count` values of `size` bytes; enc(dst, i, swapped) stores
// value i.
template <class Enc>
int put_values(char letter, std::int64_t count, int size, Enc enc) {
    fb_control* cb;
    int r = current(cb);
    if (r < 0) return r;
    if (count < 0) return detail::fail(cb, ST_NO_FIT);
    if (count == 0) return ST_OK;
    std::int64_t bytes = count * size;
    PutPlan plan;
    r = plan_put(cb, letter, count, bytes, plan);
    if (r < 0) return detail::fail(cb, r);
    unsigned char* dst = cb->buffer.data() + cb->cursor;
    for (std::int64_t i = 0; i < count; ++i) enc(dst + i * size, i, cb->swapped);
    commit_put(cb, letter, count, bytes, plan);
    return ST_OK;
}

// Checks a get of `count` values of a letter taking `bytes` bytes (loading
// the next group when needed); the caller copies, then commit_get.
int plan_get(fb_control* cb, char letter, std::int64_t count, std::int64_t bytes, bool& from_desc) {
    from_desc = false;
    if (on_block0(cb)) {
        if (cb->cursor + bytes > FB_BLOCK0_SIZE) return ST_OVERFLOW;
        return ST_OK;
    }
    if (cb->stores_descriptor()) {
        int r = load_group(cb);
        if (r < 0) return r;
        if (cb->letter != letter || cb->group_count < count) return ST_MISMATCH;
        from_desc = true;
    }
    // Whatever the descriptor claims, nothing is read past the record.
    if (cb->cursor + bytes > cb->record_length) return ST_OVERFLOW;
    return ST_OK;
}

template <class Dec>
int get_values(char letter, std::int64_t count, int size, Dec dec) {
    fb_control* cb;
    int r = current(cb);
    if (r < 0) return r;
    if (count < 0) return detail::fail(cb, ST_MISMATCH);
    if (count == 0) return ST_OK;
    std::int64_t bytes = count * size;
    bool from_desc;
    r = plan_get(cb, letter, count, bytes, from_desc);
    if (r < 0) return detail::fail(cb, r);
    const unsigned char* src = cb->buffer.data() + cb->cursor;
    for (std::int64_t i = 0; i < count; ++i) dec(src + i * size, i, cb->swapped);
    cb->cursor += static_cast<std::int32_t>(bytes);
    if (from_desc) cb->group_count = static_cast<std::int16_t>(cb->group_count - count);
    return ST_OK;
}

std::uint32_t bits_of(float v) {
    std::uint32_t u;
    std::memcpy(&u, &v, 4);
    return u;
}
std::uint64_t bits_of(double v) {
    std::uint64_t u;
    std::memcpy(&u, &v, 8);
    return u;
}
float float_of(std::uint32_t u) {
    float v;
    std::memcpy(&v, &u, 4);
    return v;
}
double double_of(std::uint64_t u) {
    double v;
    std::memcpy(&v, &u, 8);
    return v;
}

std::string_view trim_ctl(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= 32) s.remove_suffix(1);
    return s;
}

} // namespace

// ---- puts

int fbputl(std::int32_t value) { return fbputla(1, &value); }
int fbputr(float value) { return fbputra(1, &value); }
int fbputd(double value) { return fbputda(1, &value); }
int fbputi(std::int32_t value) { return fbputia(1, &value); }
int fbputw(std::int16_t value) { return fbputwa(1, &value); }

int fbputc(std::string_view text) {
    char c = text.empty() ? ' ' : text[0];
    return fbputca(std::string_view(&c, 1));
}

int fbputla(int n, const std::int32_t* values) {
    return put_values('L', n, 1, [values](unsigned char* d, std::int64_t i, bool) {
        *d = static_cast<unsigned char>(values[i] & 1);
    });
}

int fbputra(int n, const float* values) {
    return put_values('R', n, 4, [values](unsigned char* d, std::int64_t i, bool sw) {
        detail::store32(d, bits_of(values[i]), sw);
    });
}

int fbputda(int n, const double* values) {
    return put_values('D', n, 8, [values](unsigned char* d, std::int64_t i, bool sw) {
        detail::store64(d, bits_of(values[i]), sw);
    });
}

int fbputia(int n, const std::int32_t* values) {
    return put_values('I', n, 4, [values](unsigned char* d, std::int64_t i, bool sw) {
        detail::store32(d, static_cast<std::uint32_t>(values[i]), sw);
    });
}

int fbputwa(int n, const std::int16_t* values) {
    return put_values('W', n, 2, [values](unsigned char* d, std::int64_t i, bool sw) {
        detail::store16(d, values[i], sw);
    });
}

int fbputca(std::string_view text) {
    const char* p = text.data();
    return put_values('C', static_cast<std::int64_t>(text.size()), 1,
                      [p](unsigned char* d, std::int64_t i, bool) { *d = static_cast<unsigned char>(p[i]); });
}

int fbputs(std::string_view text) {
    fb_control* cb;
    int r = current(cb);
    if (r < 0) return r;
    if (text.size() >= 256) return detail::fail(cb, ST_NO_FIT);
    std::string_view t = trim_ctl(text);
    std::int64_t bytes = 1 + static_cast<std::int64_t>(t.size());
    PutPlan plan;
    r = plan_put(cb, 'S', 1, bytes, plan);
    if (r < 0) return detail::fail(cb, r);
    unsigned char* dst = cb->buffer.data() + cb->cursor;
    dst[0] = static_cast<unsigned char>(t.size());
    if (!t.empty()) std::memcpy(dst + 1, t.data(), t.size());
    commit_put(cb, 'S', 1, bytes, plan);
    return ST_OK;
}

// ---- gets

int fbgetl(std::int32_t& value) { return fbgetla(1, &value); }
int fbgetr(float& value) { return fbgetra(1, &value); }
int fbgetd(double& value) { return fbgetda(1, &value); }
int fbgeti(std::int32_t& value) { return fbgetia(1, &value); }
int fbgetw(std::int16_t& value) { return fbgetwa(1, &value); }

int fbgetc(Field text) {
    char c = 0;
    int r = get_values('C', 1, 1, [&c](const unsigned char* s, std::int64_t, bool) { c = static_cast<char>(*s); });
    if (r == ST_OK && text.len > 0) text.p[0] = c;
    return r;
}

int fbgetla(int n, std::int32_t* values) {
    return get_values('L', n, 1,
                      [values](const unsigned char* s, std::int64_t i, bool) { values[i] = *s != 0 ? 1 : 0; });
}

int fbgetra(int n, float* values) {
    return get_values('R', n, 4, [values](const unsigned char* s, std::int64_t i, bool sw) {
        values[i] = float_of(detail::load32(s, sw));
    });
}

int fbgetda(int n, double* values) {
    return get_values('D', n, 8, [values](const unsigned char* s, std::int64_t i, bool sw) {
        values[i] = double_of(detail::load64(s, sw));
    });
}

int fbgetia(int n, std::int32_t* values) {
    return get_values('I', n, 4, [values](const unsigned char* s, std::int64_t i, bool sw) {
        values[i] = static_cast<std::int32_t>(detail::load32(s, sw));
    });
}

int fbgetwa(int n, std::int16_t* values) {
    return get_values('W', n, 2,
                      [values](const unsigned char* s, std::int64_t i, bool sw) { values[i] = detail::load16(s, sw); });
}

int fbgetca(Field text) {
    char* p = text.p;
    return get_values('C', text.len > 0 ? text.len : 0, 1,
                      [p](const unsigned char* s, std::int64_t i, bool) { p[i] = static_cast<char>(*s); });
}

int fbgets(Field text) {
    fb_control* cb;
    int r = current(cb);
    if (r < 0) return r;
    bool from_desc;
    r = plan_get(cb, 'S', 1, 1, from_desc);
    if (r < 0) return detail::fail(cb, r);
    const unsigned char* src = cb->buffer.data() + cb->cursor;
    std::int32_t n = src[0];
    // The counted characters must lie within the record.
    std::int32_t limit = on_block0(cb) ? FB_BLOCK0_SIZE : cb->record_length;
    if (cb->cursor + 1 + n > limit) return detail::fail(cb, ST_OVERFLOW);
    int len = text.len > 0 ? text.len : 0;
    int k = n < len ? n : len;
    if (k > 0) std::memcpy(text.p, src + 1, static_cast<std::size_t>(k));
    if (len > k) std::memset(text.p + k, ' ', static_cast<std::size_t>(len - k));
    cb->cursor += 1 + n;
    if (from_desc) cb->group_count = static_cast<std::int16_t>(cb->group_count - 1);
    if (n > len) return detail::fail(cb, ST_NO_FIT);
    return ST_OK;
}

} // namespace svc
