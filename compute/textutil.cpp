/*
 * Edits, tests and converts blank-padded character fields in the caller's storage; nothing is kept
 * between calls. Two notions of blank meet here: svc::trimmed_length, used by lentrm, decides
 * where a text ends and also drops trailing control characters, while is_space accepts only the
 * space. A tab inside a text is therefore an ordinary character that separates no words. delchr
 * and ljust both work through shift_left.
 */
#include "compute/textutil.hpp"

#include <charconv>
#include <cstring>

#include "services/stream.hpp"

namespace cmp {

namespace {

// A negative length becomes 0; converted directly it would be a huge unsigned count for memset and
// memmove.
std::size_t field_size(svc::Field f) { return f.len > 0 ? static_cast<std::size_t>(f.len) : 0; }

bool is_space(char c) { return c == ' '; }

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Copies the characters [from, len) of the field to its start and blanks the rest.
void shift_left(svc::Field f, std::size_t from) {
    std::size_t n = field_size(f);
    if (from == 0 || n == 0) return;
    if (from >= n) {
        std::memset(f.p, ' ', n);
        return;
    }
    // Source and target can overlap, hence memmove. Two blanks before abc in a field of 5 give
    // abcbc after the move, and blanking the last 2 characters leaves abc.
    std::memmove(f.p, f.p + from, n - from);
    std::memset(f.p + (n - from), ' ', from);
}

} // namespace

std::int32_t lentrm(svc::Field text) {
    return static_cast<std::int32_t>(svc::trimmed_length(text.p, field_size(text)));
}

void upcase1(char& result, char c) { result = upper(c); }

void upcase(svc::Field text) {
    std::int32_t n = lentrm(text);
    for (std::int32_t i = 0; i < n; ++i) text.p[i] = upper(text.p[i]);
}

void delchr(svc::Field text, std::int32_t p, std::int32_t n) {
    std::int64_t len = static_cast<std::int64_t>(field_size(text));
    if (n <= 0 || p < 1 || p > len) return;
    std::int64_t start = p - 1;
    std::int64_t count = n;
    // Clamped to what is left after start. In a field of 10, p = 8 and n = 5 give start 7 and
    // count 3, so the last three characters are blanked.
    if (count > len - start) count = len - start;
    svc::Field tail(text.p + start, static_cast<int>(len - start));
    shift_left(tail, static_cast<std::size_t>(count));
}

void ljust(svc::Field text) {
    std::size_t n = field_size(text);
    std::size_t k = 0;
    while (k < n && is_space(text.p[k])) ++k;
    shift_left(text, k);
}

void squeez(svc::Field text, std::int32_t& newlen) {
    // In place, so that no length of text is cut: a kept character never
    // moves right.
    std::size_t n = field_size(text);
    std::size_t k = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (!is_space(text.p[i])) text.p[k++] = text.p[i];
    if (k < n) std::memset(text.p + k, ' ', n - k);
    newlen = lentrm(svc::Field(text.p, static_cast<int>(k)));
    // Tabs alone survive the loop above yet trim to length 0; blanking the field keeps its content
    // in agreement with newlen.
    if (newlen == 0 && n > 0) std::memset(text.p, ' ', n);
}

std::int32_t isdig(char c) { return (c >= '0' && c <= '9') ? 1 : 0; }

std::int32_t isnum(svc::Field text, std::int32_t real) {
    std::size_t n = field_size(text);
    std::size_t b = 0;
    while (b < n && is_space(text.p[b])) ++b;
    std::size_t e = b + svc::trimmed_length(text.p + b, n - b);
    if (b == e) return 0;
    int digits_before_exp = 0;
    int points = 0;
    bool exponent = false;
    // With real = 1, -1.5E+3 passes: the sign is first, two digits and one point precede the E,
    // and the plus follows it directly. With real = 0 the same text is refused at the point.
    for (std::size_t i = b; i < e; ++i) {
        char c = upper(text.p[i]);
        if (c >= '0' && c <= '9') {
            if (!exponent) ++digits_before_exp;
        } else if (c == '+' || c == '-') {
            bool first = i == b;
            bool after_exp = i > b && (upper(text.p[i - 1]) == 'D' || upper(text.p[i - 1]) == 'E');
            if (!first && !(after_exp && real != 0)) return 0;
        } else if (c == '.') {
            if (real == 0 || exponent || ++points > 1) return 0;
        } else if (c == 'D' || c == 'E') {
            if (real == 0 || exponent) return 0;
            exponent = true;
        } else {
            return 0;
        }
        if (exponent && digits_before_exp == 0) return 0;
    }
    return digits_before_exp > 0 ? 1 : 0;
}

void nchint(char& result, std::int32_t value) {
    char buf[16];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    std::ptrdiff_t k = r.ptr - buf;
    if (k > 9) k = 9;  // too wide for 9 columns: the field is all stars
    result = static_cast<char>('0' + k);
}

void itoc(svc::Field result, std::int32_t value) {
    // Straight from the integer: going through a REAL would round values
    // beyond 2^24.
    std::size_t n = field_size(result);
    char buf[16];
    // Cannot run out of room: the longest value, -2147483648, takes 11 of the 16 characters.
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    std::size_t k = static_cast<std::size_t>(r.ptr - buf);
    if (k > n) {
        if (n) std::memset(result.p, '*', n);
        return;
    }
    std::memcpy(result.p, buf, k);
    std::memset(result.p + k, ' ', n - k);
}

void rtoc(svc::Field result, float value, std::int32_t decimals) {
    float printed = 0.0f;
    svc::real_to_text(value, decimals, result, printed);
    ljust(result);
}

std::int32_t hextoi(svc::Field text) {
    std::int32_t n = lentrm(text);
    std::uint32_t v = 0;
    for (std::int32_t i = 0; i < n; ++i) {
        char c = text.p[i];
        std::uint32_t d = 0;
        if (c >= '0' && c <= '9') d = static_cast<std::uint32_t>(c - '0');
        else if (c >= 'A' && c <= 'F') d = static_cast<std::uint32_t>(c - 'A' + 10);
        else if (c >= 'a' && c <= 'f') d = static_cast<std::uint32_t>(c - 'a' + 10);
        // Unsigned, so overflow wraps instead of being undefined: FFFFFFFF ends as -1. 1F gives 1
        // * 16 + 15 = 31.
        v = v * 16u + d;
    }
    return static_cast<std::int32_t>(v);
}

void splitw(svc::Field text, std::int32_t n, svc::Field* words, std::int32_t& count) {
    count = 0;
    if (n <= 0 || words == nullptr) return;
    // Blanked up front because the loop stops early when the text runs out, and the elements from
    // count on must still be blank.
    for (std::int32_t i = 0; i < n; ++i) words[i].blank();
    std::size_t len = static_cast<std::size_t>(lentrm(text));
    std::size_t i = 0;
    while (count < n) {
        while (i < len && is_space(text.p[i])) ++i;
        if (i >= len) break;
        std::size_t start = i;
        while (i < len && !is_space(text.p[i])) ++i;
        words[count].assign(std::string_view(text.p + start, i - start));
        ++count;
    }
}

} // namespace cmp
