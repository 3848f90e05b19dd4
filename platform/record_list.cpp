// List-directed records: values separated by blanks on output; values
// separated by blanks, commas or line ends on input.
#include <bit>
#include <charconv>
#include <cstring>

#include "platform/record_format.hpp"

namespace plat::rec::detail {

void list_out(OutItems items, OutRecord& rec) {
    // Room for one value: sign, 17 digits, point, exponent.
    constexpr std::size_t ROOM = 40;
    auto value = [&](const OutItem& it) {
        switch (it.kind) {
        case OutItem::I32:
        case OutItem::I16: {
            char* p = rec.take(ROOM);
            *p = ' ';
            auto r = std::to_chars(p + 1, p + ROOM, it.i);
            rec.cut(static_cast<std::size_t>(r.ptr - rec.data()));
            break;
        }
        case OutItem::F32:
        case OutItem::F64: {
            char* p = rec.take(ROOM);
            *p = ' ';
            std::size_t n = it.kind == OutItem::F32 ? list_real(p + 1, it.f) : list_double(p + 1, it.d);
            rec.cut(static_cast<std::size_t>(p + 1 + n - rec.data()));
            break;
        }
        case OutItem::Str:
            rec.put(' ');
            rec.put(it.s, it.n);
            break;
        default: break;
        }
    };
    for (const OutItem& it : items) {
        switch (it.kind) {
        case OutItem::SpanI32:
            for (std::uint32_t k = 0; k < it.n; ++k) value(OutItem(it.pi[k]));
            break;
        case OutItem::SpanF32:
            for (std::uint32_t k = 0; k < it.n; ++k) value(OutItem(it.pf[k]));
            break;
        case OutItem::SpanF64:
            for (std::uint32_t k = 0; k < it.n; ++k) value(OutItem(it.pd[k]));
            break;
        default: value(it); break;
        }
    }
    // A statement without items still writes its leading blank.
    if (rec.empty()) rec.put(' ');
}

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r'; }
bool ends_token(char c) { return is_space(c) || c == ',' || c == '/'; }

constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

bool digit(char c) { return c >= '0' && c <= '9'; }

// The usual forms without the general conversion: with at most 19
// significant digits below 2^53 and a power of ten up to 22, the value is one
// correctly rounded product or quotient of two exact doubles. Anything else
// (and a REAL that would need a second rounding) goes the general way.
// Parses a number at [p, e) and sets stop after it.
template <class T>
bool fast_real_at(const char* p, const char* e, T& out, const char*& stop) {
    bool neg = false;
    if (p < e && (*p == '+' || *p == '-')) neg = *p++ == '-';
    std::uint64_t m = 0;
    int nd = 0, exp10 = 0;
    bool any = false;
    for (; p < e && digit(*p); ++p) {
        any = true;
        if (m == 0 && *p == '0') continue;
        if (nd == 19) return false;
        m = m * 10 + static_cast<std::uint64_t>(*p - '0');
        ++nd;
    }
    if (p < e && *p == '.') {
        for (++p; p < e && digit(*p); ++p) {
            any = true;
            --exp10;
            if (m == 0 && *p == '0') continue;
            if (nd == 19) return false;
            m = m * 10 + static_cast<std::uint64_t>(*p - '0');
            ++nd;
        }
    }
    if (!any) return false;
    stop = p;
    if (p < e && (*p == 'e' || *p == 'E' || *p == 'd' || *p == 'D' || *p == 'q' || *p == 'Q' || *p == '+' ||
                  *p == '-')) {
        char c = *p;
        if (c != '+' && c != '-') ++p;
        bool eneg = false;
        if (p < e && (*p == '+' || *p == '-')) eneg = *p++ == '-';
        const char* xs = p;
        int x = 0;
        for (; p < e && digit(*p) && p - xs < 5; ++p) x = x * 10 + (*p - '0');
        if (p == xs || (p < e && digit(*p))) return false;
        exp10 += eneg ? -x : x;
    }
    stop = p;
    if (m == 0) {
        out = neg ? -T(0) : T(0);
        return true;
    }
    if (m >= (std::uint64_t(1) << 53) || exp10 > 22 || exp10 < -22) return false;
    double d = exp10 >= 0 ? static_cast<double>(m) * kPow10[exp10] : static_cast<double>(m) / kPow10[-exp10];
    if constexpr (sizeof(T) == sizeof(float)) {
        if (d > 3.4028234663852886e38 || d < 1.1754943508222875e-38) return false;
        // A double that lies exactly halfway between two REALs may hide
        // which way the exact value lies.
        if ((std::bit_cast<std::uint64_t>(d) & 0x1fffffffu) == 0x10000000u) return false;
    }
    out = static_cast<T>(neg ? -d : d);
    return true;
}

// An integer at [p, e): sign and at most 10 digits, within [lo, hi].
bool fast_int_at(const char* p, const char* e, std::int64_t lo, std::int64_t hi, std::int64_t& out, const char*& stop) {
    bool neg = false;
    if (p < e && (*p == '+' || *p == '-')) neg = *p++ == '-';
    const char* ds = p;
    std::int64_t v = 0;
    for (; p < e && digit(*p); ++p) {
        if (p - ds == 10) return false;
        v = v * 10 + (*p - '0');
    }
    if (p == ds) return false;
    if (neg) v = -v;
    if (v < lo || v > hi) return false;
    out = v;
    stop = p;
    return true;
}

template <class T>
bool to_real(std::string_view tok, T& out, std::string& err) {
    const char* stop = nullptr;
    if (fast_real_at(tok.data(), tok.data() + tok.size(), out, stop) && stop == tok.data() + tok.size()) return true;
    // Forms: [sign] digits [. digits] [(E|D|Q) [sign] digits]; also "1.5+3".
    char buf[96];
    if (tok.size() >= sizeof buf) return bad_input(err, tok, "invalid real");
    std::size_t k = 0, i = 0;
    if (tok[0] == '+') i = 1;
    bool mant = true, digits = false;
    for (; i < tok.size(); ++i) {
        char c = tok[i];
        if (mant && (c == 'D' || c == 'd' || c == 'Q' || c == 'q')) c = 'e';
        if (c == 'e' || c == 'E') {
            mant = false;
            c = 'e';
        } else if ((c == '+' || c == '-') && mant && k > 0 && digits) {
            buf[k++] = 'e';  // exponent written without its letter
            mant = false;
        } else if (c >= '0' && c <= '9') {
            if (mant) digits = true;
        }
        buf[k++] = c;
    }
    if (!digits) {
        // Not a decimal number: "NaN", "Inf", "Infinity" are still values.
        T v{};
        auto r = std::from_chars(tok.data() + (tok[0] == '+' ? 1 : 0), tok.data() + tok.size(), v);
        if (r.ec != std::errc() || r.ptr != tok.data() + tok.size()) return bad_input(err, tok, "invalid real");
        out = v;
        return true;
    }
    T v{};
    auto r = std::from_chars(buf, buf + k, v);
    if (r.ec == std::errc::result_out_of_range) {
        // Underflow reads as zero; overflow is an error.
        const char* e = static_cast<const char*>(std::memchr(buf, 'e', k));
        if (e && e + 1 < buf + k && e[1] == '-') {
            out = buf[0] == '-' ? -T(0) : T(0);
            return true;
        }
        return bad_input(err, tok, "real out of range");
    }
    if (r.ec != std::errc() || r.ptr != buf + k) return bad_input(err, tok, "invalid real");
    out = v;
    return true;
}

bool to_int(std::string_view tok, std::int64_t lo, std::int64_t hi, std::int64_t& out, std::string& err) {
    const char* b = tok.data();
    const char* e = b + tok.size();
    if (b < e && *b == '+') ++b;
    std::int64_t v = 0;
    auto r = std::from_chars(b, e, v);
    if (r.ec == std::errc::result_out_of_range) return bad_input(err, tok, "integer out of range");
    if (r.ec != std::errc() || r.ptr != e || b == e) return bad_input(err, tok, "invalid integer");
    if (v < lo || v > hi) return bad_input(err, tok, "integer out of range");
    out = v;
    return true;
}

// Stores one value into one scalar item.
bool store(const InItem& it, std::string_view tok, bool quoted, std::string& err) {
    switch (it.kind) {
    case InItem::I32:
    case InItem::I16: {
        if (quoted) return bad_input(err, tok, "text where an integer is expected");
        std::int64_t v = 0;
        if (it.kind == InItem::I32) {
            if (!to_int(tok, INT32_MIN, INT32_MAX, v, err)) return false;
            *it.pi = static_cast<std::int32_t>(v);
        } else {
            if (!to_int(tok, INT16_MIN, INT16_MAX, v, err)) return false;
            *it.ph = static_cast<std::int16_t>(v);
        }
        return true;
    }
    case InItem::F32:
        if (quoted) return bad_input(err, tok, "text where a real is expected");
        return to_real(tok, *it.pf, err);
    case InItem::F64:
        if (quoted) return bad_input(err, tok, "text where a real is expected");
        return to_real(tok, *it.pd, err);
    case InItem::Txt: {
        std::size_t len = it.n;
        std::size_t k = tok.size() < len ? tok.size() : len;
        if (k) std::memcpy(it.pc, tok.data(), k);
        if (len > k) std::memset(it.pc + k, ' ', len - k);
        return true;
    }
    case InItem::Str: it.ps->assign(tok.data(), tok.size()); return true;
    default: return true;
    }
}

// A plain number for a numeric item, parsed in place; false leaves
// everything to the general path (repeat counts, odd forms, errors).
bool quick_value(const InItem& it, const char* b, const char* e, const char*& stop) {
    // Taken only when the value ends the token.
    auto whole = [&](bool parsed) { return parsed && (stop == e || ends_token(*stop)); };
    switch (it.kind) {
    case InItem::F32: {
        float v;
        if (!whole(fast_real_at(b, e, v, stop))) return false;
        *it.pf = v;
        return true;
    }
    case InItem::F64: {
        double v;
        if (!whole(fast_real_at(b, e, v, stop))) return false;
        *it.pd = v;
        return true;
    }
    case InItem::I32: {
        std::int64_t v;
        if (!whole(fast_int_at(b, e, INT32_MIN, INT32_MAX, v, stop))) return false;
        *it.pi = static_cast<std::int32_t>(v);
        return true;
    }
    default: return false;
    }
}

} // namespace

Result list_in(InItems items, RecordSource& src, std::string& err) {
    InCursor cur{items};
    std::string_view line;
    if (Result r = src.next(line); r != Result::Ok) return r;
    std::size_t pos = 0;
    std::string quoted_text;  // a quoted value with doubled quotes undone
    // A value followed by blanks (or a line end) has not met its comma yet:
    // a comma that comes next, on this line or the next, still separates it
    // and is no null value.
    bool open_sep = false;
    while (cur.more()) {
        // Skip blanks; a line end is a blank too.
        while (pos < line.size() && is_space(line[pos])) ++pos;
        if (pos >= line.size()) {
            Result r = src.next(line);
            if (r != Result::Ok) {
                if (r == Result::End) err = "end of file";
                return r;
            }
            pos = 0;
            continue;
        }
        char c = line[pos];
        if (c == ',') {
            ++pos;
            if (open_sep) {
                open_sep = false;
                continue;
            }
            cur.next();  // a null value: the item keeps its value
            continue;
        }
        if (c == '/') return Result::Ok;  // ends the read; the rest of the line is skipped
        {
            const char* b = line.data() + pos;
            const char* e = line.data() + line.size();
            const char* stop = nullptr;
            if (quick_value(cur.peek(), b, e, stop)) {
                cur.next();
                pos = static_cast<std::size_t>(stop - line.data());
                while (pos < line.size() && is_space(line[pos])) ++pos;
                open_sep = !(pos < line.size() && line[pos] == ',');
                if (!open_sep) ++pos;
                continue;
            }
        }
        // Repeat count "r*".
        std::int64_t repeat = 1;
        {
            std::size_t q = pos;
            while (q < line.size() && line[q] >= '0' && line[q] <= '9') ++q;
            if (q > pos && q < line.size() && line[q] == '*') {
                std::int64_t r = 0;
                std::string_view rs = line.substr(pos, q - pos);
                if (!to_int(rs, 1, INT32_MAX, r, err)) return Result::Error;
                repeat = r;
                pos = q + 1;
            }
        }
        std::string_view tok;
        bool quoted = false, null_value = false;
        if (pos < line.size() && (line[pos] == '\'' || line[pos] == '"')) {
            char q = line[pos++];
            quoted_text.clear();
            bool closed = false;
            while (pos < line.size()) {
                char x = line[pos++];
                if (x == q) {
                    if (pos < line.size() && line[pos] == q) {
                        quoted_text.push_back(q);
                        ++pos;
                        continue;
                    }
                    closed = true;
                    break;
                }
                quoted_text.push_back(x);
            }
            if (!closed) {
                err = "unterminated text value";
                return Result::Error;
            }
            tok = quoted_text;
            quoted = true;
        } else {
            std::size_t b = pos;
            while (pos < line.size() && !ends_token(line[pos])) ++pos;
            tok = line.substr(b, pos - b);
            null_value = tok.empty();  // "r*" followed by a separator
        }
        for (std::int64_t n = 0; n < repeat && cur.more(); ++n) {
            InItem it = cur.next();
            if (!null_value && !store(it, tok, quoted, err)) return Result::Error;
        }
        // The separator after a value: blanks, then at most one comma.
        while (pos < line.size() && is_space(line[pos])) ++pos;
        open_sep = !(pos < line.size() && line[pos] == ',');
        if (!open_sep) ++pos;
    }
    return Result::Ok;
}

} // namespace plat::rec::detail
