// Number editing, format parsing with its cache, and the formatted engines.
#include "platform/record_format.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <unordered_map>

namespace plat::rec::detail {

namespace {

constexpr int MAX_WIDTH = 255;     // widths and counts above this are refused
constexpr int MAX_DEPTH = 32;      // group nesting

void fill(char* out, int w, char c) {
    if (w > 0) std::memset(out, c, static_cast<std::size_t>(w));
}

// Right-aligns s in w columns; stars when it does not fit.
void right(char* out, int w, const char* s, std::size_t n) {
    if (n > static_cast<std::size_t>(w)) {
        fill(out, w, '*');
        return;
    }
    std::size_t pad = static_cast<std::size_t>(w) - n;
    std::memset(out, ' ', pad);
    std::memcpy(out + pad, s, n);
}

bool nonfinite(char* out, int w, double v) {
    if (std::isfinite(v)) return false;
    const char* s = std::isnan(v) ? "NaN" : (v < 0 ? "-Inf" : "Inf");
    right(out, w, s, std::strlen(s));
    return true;
}

// True when v is exactly halfway between two multiples of 10^p, that is
// v = (k + 1/2) * 10^p: the only case in which the two neighbours are equally
// near and the rounding direction must be chosen.
bool is_decimal_tie(double v, int p) {
    if (v == 0 || !std::isfinite(v)) return false;
    int ex = 0;
    double f = std::frexp(std::fabs(v), &ex);
    auto m = static_cast<std::uint64_t>(std::ldexp(f, 53));
    int q = ex - 53;
    int tz = std::countr_zero(m);
    m >>= tz;
    q += tz;
    // v * 2 * 10^-p = m * 2^(q+1-p) * 5^-p must be an odd integer.
    if (q != p - 1) return false;
    if (p <= 0) return true;
    if (p > 22) return false;
    std::uint64_t pow5 = 1;
    for (int i = 0; i < p; ++i) pow5 *= 5;
    return m % pow5 == 0;
}

// Adds one unit in the last place of a digit string, passing over a '.';
// true when the carry runs out of the leftmost digit (all nines).
bool increment_digits(char* first, char* last) {
    for (char* p = last; p-- != first;) {
        if (*p == '.') continue;
        if (*p != '9') {
            ++*p;
            return false;
        }
        *p = '0';
    }
    return true;
}

// The d significant digits of a > 0 (value D.DDD x 10^ex), rounded to
// nearest with halves away from zero. The conversion rounds halves to even,
// so a half is settled on its exact digits, which are d + 1 ending in 5. A
// value that the first conversion carried up to the next power of ten is no
// half of that exponent, and goes up either way.
bool exp_digits(double a, int d, char* digits, int& ex) {
    char tmp[MAX_WIDTH + 48];
    for (int pass = 0; pass < 2; ++pass) {
        auto r = std::to_chars(tmp, tmp + sizeof tmp, a, std::chars_format::scientific, pass == 0 ? d - 1 : d);
        if (r.ec != std::errc()) return false;
        // tmp: D[.DDD]e[+-]XX
        const char* p = tmp;
        int k = 0;
        digits[k++] = *p++;
        if (*p == '.') ++p;
        while (*p != 'e') digits[k++] = *p++;
        ++p;
        std::from_chars(p + (*p == '+' ? 1 : 0), r.ptr, ex);
        if (pass == 1) {
            if (increment_digits(digits, digits + d)) {
                digits[0] = '1';  // the rest are zeros already
                ++ex;
            }
        } else if (!is_decimal_tie(a, ex + 1 - d)) {
            break;
        }
    }
    return true;
}

} // namespace

// ------------------------------------------------------------ numbers

bool bad_input(std::string& err, std::string_view text, const char* what) {
    err = what;
    err += " '";
    err += text;
    err += "'";
    return false;
}


void edit_int(char* out, int w, int m, std::int64_t v) {
    if (m == 0 && v == 0) {
        fill(out, w, ' ');
        return;
    }
    if (m > w || m > MAX_WIDTH) {  // the minimum digits alone overflow the field
        fill(out, w, '*');
        return;
    }
    char tmp[MAX_WIDTH + 24];
    char* p = tmp;
    std::uint64_t a = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    char digits[24];
    auto r = std::to_chars(digits, digits + sizeof digits, a);
    int nd = static_cast<int>(r.ptr - digits);
    if (v < 0) *p++ = '-';
    if (m > nd) {
        std::memset(p, '0', static_cast<std::size_t>(m - nd));
        p += m - nd;
    }
    std::memcpy(p, digits, static_cast<std::size_t>(nd));
    p += nd;
    right(out, w, tmp, static_cast<std::size_t>(p - tmp));
}

namespace {

// Lays out n / 10^d with d decimals ("0." for a zero integer part, no sign
// on zero), dropping the optional leading zero when one column short.
void fixed_digits(char* out, int w, int d, std::int64_t n) {
    char tmp[48];
    char* e = tmp + sizeof tmp;
    char* p = e;
    bool neg = n < 0;
    auto a = neg ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
    if (a == 0) neg = false;
    for (int i = 0; i < d; ++i) {
        *--p = static_cast<char>('0' + a % 10);
        a /= 10;
    }
    *--p = '.';
    char* int_start = p;
    do {
        *--p = static_cast<char>('0' + a % 10);
        a /= 10;
    } while (a);
    bool lone_zero = int_start - p == 1 && *p == '0';
    std::size_t len = static_cast<std::size_t>(e - p) + (neg ? 1 : 0);
    if (len == static_cast<std::size_t>(w) + 1 && lone_zero) {
        ++p;  // one column short: the leading zero of "0.ddd" is optional
        --len;
    }
    if (len > static_cast<std::size_t>(w)) {
        fill(out, w, '*');
        return;
    }
    std::size_t pad = static_cast<std::size_t>(w) - len;
    std::memset(out, ' ', pad);
    out += pad;
    if (neg) *out++ = '-';
    std::memcpy(out, p, static_cast<std::size_t>(e - p));
}

} // namespace

void edit_fixed(char* out, int w, int d, double v) {
    if (nonfinite(out, w, v)) return;
    static constexpr double pow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                       1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (w <= 22 && std::fabs(v) >= pow10[w]) {
        fill(out, w, '*');  // the integer part alone is wider than the field
        return;
    }
    if (d <= 22 && std::fabs(v) < 4.0e15) {  // no overflow in the product below
        // Fast exact path: v * 10^d is t + r exactly (r from the fused
        // multiply-add), so the rounding to an integer can be decided without
        // decimal conversion while |t| < 2^52.
        double t = v * pow10[d];
        if (std::fabs(t) < 4.0e15) {
            double r = std::fma(v, pow10[d], -t);
            // Work on magnitudes so that the fraction below is exact.
            double a = std::fabs(t);
            double ra = t < 0 ? -r : r;
            double fl = std::floor(a);
            double f = a - fl;
            auto n = static_cast<std::int64_t>(fl);
            if (f > 0.5 || (f == 0.5 && ra >= 0)) ++n;  // exact halves go away from zero
            if (v < 0) n = -n;
            fixed_digits(out, w, d, n);
            return;
        }
    }
    // The conversion rounds exact halves to even; they go away from zero,
    // decided on the exact digits (a half has exactly d + 1 decimals).
    const double a = std::fabs(v);
    char tmp[320 + MAX_WIDTH + 8];
    char* s = tmp + 2;  // room for a carry into a new digit, then a sign
    const bool tie = is_decimal_tie(a, -d);
    auto r = std::to_chars(s, tmp + sizeof tmp - 1, a, std::chars_format::fixed, tie ? d + 1 : d);
    if (r.ec != std::errc()) {
        fill(out, w, '*');
        return;
    }
    char* end = r.ptr;
    if (tie) {
        end -= d == 0 ? 2 : 1;  // the final 5 (and the point before it)
        if (increment_digits(s, end)) *--s = '1';
    }
    if (d == 0) *end++ = '.';
    if (std::signbit(v)) {
        bool zero = true;
        for (const char* c = s; c < end; ++c)
            if (*c >= '1' && *c <= '9') {
                zero = false;
                break;
            }
        if (!zero) *--s = '-';  // no minus sign on a value that shows as zero
    }
    std::size_t n = static_cast<std::size_t>(end - s);
    if (n == static_cast<std::size_t>(w) + 1) {
        // One column short: the leading zero of "0.ddd" is optional.
        if (s[0] == '0' && s[1] == '.') {
            ++s;
            --n;
        } else if (s[0] == '-' && s[1] == '0' && s[2] == '.') {
            s[1] = '-';
            ++s;
            --n;
        }
    }
    right(out, w, s, n);
}

void edit_exp(char* out, int w, int d, int e, double v, char letter) {
    if (nonfinite(out, w, v)) return;
    if (d < 1) d = 1;
    char digits[MAX_WIDTH + 40];
    int xexp = 0;  // value = 0.digits * 10^xexp
    bool neg = std::signbit(v) && v != 0;
    if (v == 0) {
        std::memset(digits, '0', static_cast<std::size_t>(d));
    } else {
        int ex = 0;
        if (!exp_digits(std::fabs(v), d, digits, ex)) {
            fill(out, w, '*');
            return;
        }
        xexp = ex + 1;
    }
    char buf[MAX_WIDTH + 64];
    char* p = buf;
    if (neg) *p++ = '-';
    char* zero_at = p;
    *p++ = '0';
    *p++ = '.';
    std::memcpy(p, digits, static_cast<std::size_t>(d));
    p += d;
    int ax = xexp < 0 ? -xexp : xexp;
    char sign = xexp < 0 ? '-' : '+';
    if (e > 0) {
        int lim = 1;
        for (int i = 0; i < e && lim < 1000000000; ++i) lim *= 10;
        if (ax >= lim) {
            fill(out, w, '*');
            return;
        }
        *p++ = letter;
        *p++ = sign;
        char ed[16];
        auto r = std::to_chars(ed, ed + sizeof ed, ax);
        int nd = static_cast<int>(r.ptr - ed);
        for (int i = nd; i < e; ++i) *p++ = '0';
        std::memcpy(p, ed, static_cast<std::size_t>(nd));
        p += nd;
    } else if (ax <= 99) {
        *p++ = letter;
        *p++ = sign;
        *p++ = static_cast<char>('0' + ax / 10);
        *p++ = static_cast<char>('0' + ax % 10);
    } else if (ax <= 999) {
        *p++ = sign;
        *p++ = static_cast<char>('0' + ax / 100);
        *p++ = static_cast<char>('0' + ax / 10 % 10);
        *p++ = static_cast<char>('0' + ax % 10);
    } else {
        fill(out, w, '*');
        return;
    }
    std::size_t n = static_cast<std::size_t>(p - buf);
    if (n > static_cast<std::size_t>(w)) {
        // Drop the optional leading zero.
        std::memmove(zero_at, zero_at + 1, static_cast<std::size_t>(p - zero_at - 1));
        --n;
    }
    right(out, w, buf, n);
}

// List-directed real: P significant digits (see record.hpp for the rule).
namespace {

// Lays out P digits dg (value dg[0].dg[1..] x 10^ex) in the fixed or the
// exponent form.
std::size_t layout_list(char* out, bool neg, const char* dg, int P, int ex) {
    char* o = out;
    if (neg) *o++ = '-';
    if (ex >= -1 && ex < P - 1) {
        if (ex == -1) {
            *o++ = '0';
            *o++ = '.';
            std::memcpy(o, dg, static_cast<std::size_t>(P));
            o += P;
        } else {
            std::memcpy(o, dg, static_cast<std::size_t>(ex + 1));
            o += ex + 1;
            *o++ = '.';
            std::memcpy(o, dg + ex + 1, static_cast<std::size_t>(P - 1 - ex));
            o += P - 1 - ex;
        }
    } else {
        *o++ = dg[0];
        *o++ = '.';
        std::memcpy(o, dg + 1, static_cast<std::size_t>(P - 1));
        o += P - 1;
        *o++ = 'E';
        *o++ = ex < 0 ? '-' : '+';
        int ax = ex < 0 ? -ex : ex;
        if (ax < 10) *o++ = '0';
        auto rr = std::to_chars(o, o + 8, ax);
        o = rr.ptr;
    }
    return static_cast<std::size_t>(o - out);
}

std::size_t nonfinite_list(char* out, double v) {
    const char* s = std::isnan(v) ? "NaN" : (v < 0 ? "-Infinity" : "Infinity");
    std::size_t n = std::strlen(s);
    std::memcpy(out, s, n);
    return n;
}

// Digits and exponent through the library's correctly rounded conversion.
std::size_t list_slow(char* out, double v, int P, bool is_float, float fv) {
    char tmp[48];
    std::to_chars_result r = is_float ? std::to_chars(tmp, tmp + sizeof tmp, fv, std::chars_format::scientific, P - 1)
                                      : std::to_chars(tmp, tmp + sizeof tmp, v, std::chars_format::scientific, P - 1);
    const char* p = tmp;
    bool neg = *p == '-';
    if (neg) ++p;
    char dg[24];
    int k = 0;
    dg[k++] = *p++;
    if (*p == '.') ++p;
    while (*p != 'e') dg[k++] = *p++;
    ++p;
    char esign = *p++;
    int ex = 0;
    std::from_chars(p, r.ptr, ex);
    if (esign == '-') ex = -ex;
    if (v == 0) ex = 0;
    return layout_list(out, neg, dg, P, ex);
}

constexpr double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12};

} // namespace

std::size_t list_real(char* out, float v) {
    if (!std::isfinite(v)) return nonfinite_list(out, v);
    double a = std::fabs(static_cast<double>(v));
    if (a >= 1e-4 && a < 1e9) {
        // a * 10^k is exact in a double for k <= 12 (24 bits times 5^k), so
        // rounding it to an integer is the correct 9-digit rounding.
        int ex2 = 0;
        std::frexp(a, &ex2);
        int e = static_cast<int>(std::floor((ex2 - 1) * 0.30102999566398120));
        if (e < -4) e = -4;
        double t = a * kPow10[8 - e];
        if (t >= 1e9) {
            ++e;
            t = a * kPow10[8 - e];
        }
        auto n = static_cast<std::uint64_t>(std::nearbyint(t));
        if (n >= 1000000000u) {
            n /= 10;
            ++e;
        }
        if (n >= 100000000u) {
            char dg[9];
            for (int i = 8; i >= 0; --i) {
                dg[i] = static_cast<char>('0' + n % 10);
                n /= 10;
            }
            return layout_list(out, v < 0, dg, 9, e);
        }
    }
    return list_slow(out, v, 9, true, v);
}

std::size_t list_double(char* out, double v) {
    if (!std::isfinite(v)) return nonfinite_list(out, v);
    return list_slow(out, v, 17, false, 0.0f);
}

// ------------------------------------------------------------ format parser

namespace {

struct Parser {
    std::string_view s;
    std::size_t i = 0;
    Format& f;
    std::string& err;
    int depth = 0;

    bool fail(std::string_view what) {
        err = "invalid format ";
        err += s;
        err += ": ";
        err += what;
        return false;
    }
    void blanks() {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    }
    bool digit() {
        blanks();
        return i < s.size() && s[i] >= '0' && s[i] <= '9';
    }
    bool number(int& v) {
        if (!digit()) return false;
        long long n = 0;
        while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == ' ')) {
            if (s[i] != ' ') n = n * 10 + (s[i] - '0');
            if (n > 1000000) n = 1000000;
            ++i;
        }
        v = static_cast<int>(n);
        return true;
    }
    char upper() {
        blanks();
        if (i >= s.size()) return '\0';
        char c = s[i];
        return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    }
    void push(Op op) { f.ops.push_back(op); }

    bool literal(char q) {
        ++i;
        Op op{Op::Lit};
        op.off = static_cast<std::uint32_t>(f.lits.size());
        for (;;) {
            if (i >= s.size()) return fail("unterminated literal");
            char c = s[i++];
            if (c == q) {
                if (i < s.size() && s[i] == q) {
                    f.lits.push_back(q);
                    ++i;
                    continue;
                }
                break;
            }
            f.lits.push_back(c);
        }
        op.len = static_cast<std::uint32_t>(f.lits.size() - op.off);
        push(op);
        return true;
    }

    // Parses items up to the matching ')', which it consumes.
    bool list() {
        for (;;) {
            char c = upper();
            if (c == '\0') return fail("missing ')'");
            if (c == ')') {
                ++i;
                return true;
            }
            if (c == ',') {
                ++i;
                continue;
            }
            if (c == '\'' || c == '"') {
                if (!literal(c)) return false;
                continue;
            }
            if (c == ':') {
                ++i;
                push(Op{Op::Colon});
                continue;
            }
            int rep = 1;
            bool has_rep = number(rep);
            c = upper();
            if (has_rep && (rep < 1 || rep > 100000)) return fail("repeat count out of range");
            if (c == '/') {
                ++i;
                Op op{Op::Slash};
                op.rep = rep;
                push(op);
                continue;
            }
            if (c == '(') {
                ++i;
                if (++depth > MAX_DEPTH) return fail("groups nested too deeply");
                std::size_t at = f.ops.size();
                Op g{Op::Group};
                g.rep = rep;
                push(g);
                if (!list()) return false;
                --depth;
                Op ge{Op::GroupEnd};
                ge.jump = static_cast<std::int32_t>(at);
                f.ops[at].jump = static_cast<std::int32_t>(f.ops.size());
                push(ge);
                continue;
            }
            if (c == '\0') return fail("missing ')'");
            ++i;
            Op op{Op::X};
            op.rep = 1;
            switch (c) {
            case 'I':
            case 'F':
            case 'E':
            case 'D':
            case 'A': {
                op.code = c == 'I' ? Op::I : c == 'F' ? Op::F : c == 'E' ? Op::E : c == 'D' ? Op::D : Op::A;
                op.rep = rep;
                op.e = 0;
                if (number(op.w)) {
                    op.has_w = true;
                    if (op.w < 1 || op.w > MAX_WIDTH) return fail("field width out of range");
                } else if (c != 'A') {
                    return fail("missing field width");
                }
                if (c == 'I') {
                    op.e = -1;
                    if (upper() == '.') {
                        ++i;
                        if (!number(op.e)) return fail("missing digit count after '.'");
                    }
                } else if (c != 'A') {
                    if (upper() != '.') return fail("missing '.d'");
                    ++i;
                    if (!number(op.d)) return fail("missing decimals after '.'");
                    if (op.d > MAX_WIDTH) return fail("decimals out of range");
                    if (c != 'F' && upper() == 'E') {
                        ++i;
                        if (!number(op.e) || op.e < 1 || op.e > 9) return fail("bad exponent width");
                    }
                }
                push(op);
                break;
            }
            case 'X':
                op.code = Op::X;
                op.w = rep;
                push(op);
                break;
            case 'H': {
                if (!has_rep) return fail("H without a count");
                if (i + static_cast<std::size_t>(rep) > s.size()) return fail("H text runs past the end");
                Op lit{Op::Lit};
                lit.off = static_cast<std::uint32_t>(f.lits.size());
                lit.len = static_cast<std::uint32_t>(rep);
                f.lits.append(s.substr(i, static_cast<std::size_t>(rep)));
                i += static_cast<std::size_t>(rep);
                push(lit);
                break;
            }
            case 'T': {
                op.code = Op::T;
                char n = upper();
                if (n == 'L' || n == 'R') {
                    ++i;
                    op.code = n == 'L' ? Op::TL : Op::TR;
                }
                if (!number(op.w)) return fail("missing column after T");
                if (op.code == Op::T && op.w < 1) return fail("column 0 in T");
                push(op);
                break;
            }
            case 'B': {
                char n = upper();
                if (n != 'N' && n != 'Z') return fail("unknown descriptor B");
                ++i;
                op.code = n == 'N' ? Op::BN : Op::BZ;
                push(op);
                break;
            }
            case 'S': {
                // Sign control: S and SS are the default behaviour.
                char n = upper();
                if (n == 'P') return fail("SP is not supported");
                if (n == 'S') ++i;
                break;
            }
            default: {
                std::string what = "unknown descriptor '";
                what += c;
                what += "'";
                return fail(what);
            }
            }
        }
    }

    bool run() {
        if (upper() != '(') return fail("it does not start with '('");
        ++i;
        if (!list()) return false;
        blanks();
        if (i != s.size()) return fail("text after the closing ')'");
        f.ops.push_back(Op{Op::End});
        // Reversion: the last top-level group, else the start.
        f.reversion = 0;
        int level = 0;
        for (std::size_t k = 0; k + 1 < f.ops.size(); ++k) {
            const Op& op = f.ops[k];
            if (op.code == Op::Group) {
                if (level == 0) f.reversion = static_cast<std::int32_t>(k);
                ++level;
            } else if (op.code == Op::GroupEnd) {
                --level;
            }
        }
        for (std::size_t k = static_cast<std::size_t>(f.reversion); k < f.ops.size(); ++k)
            if (f.ops[k].code <= Op::A) f.rev_has_data = true;
        return true;
    }
};

struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
struct Eq {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return a == b; }
};

struct Cache {
    std::unordered_map<std::string, std::unique_ptr<Format>, Hash, Eq> map;
    const std::string* last_key = nullptr;
    const Format* last = nullptr;
};

// Never destroyed, so that records can still be formatted by exit handlers.
Cache& cache() {
    static auto* c = new Cache;
    return *c;
}

} // namespace

const Format* get_format(std::string_view text, std::string& err) {
    Cache& c = cache();
    if (c.last && *c.last_key == text) return c.last;
    auto it = c.map.find(text);
    if (it == c.map.end()) {
        // Formats are few; a program that builds them from data must not
        // grow the cache without end. Parsed forms live only within a call.
        if (c.map.size() >= 4096) {
            c.map.clear();
            c.last = nullptr;
            c.last_key = nullptr;
        }
        auto f = std::make_unique<Format>();
        Parser p{text, 0, *f, err};
        if (!p.run()) return nullptr;
        it = c.map.emplace(std::string(text), std::move(f)).first;
    }
    c.last_key = &it->first;
    c.last = it->second.get();
    return c.last;
}

// ------------------------------------------------------------ item cursors

namespace {

const char* op_name(Op::Code c) {
    switch (c) {
    case Op::I: return "I";
    case Op::F: return "F";
    case Op::E: return "E";
    case Op::D: return "D";
    default: return "A";
    }
}

bool mismatch(std::string& err, Op::Code c, const char* item) {
    err = "format ";
    err += op_name(c);
    err += " does not suit ";
    err += item;
    err += " item";
    return false;
}

bool edit_out(const Op& op, const OutItem& it, OutRecord& rec, std::string& err) {
    switch (op.code) {
    case Op::I:
        if (it.kind != OutItem::I32 && it.kind != OutItem::I16) return mismatch(err, op.code, "a real or text");
        edit_int(rec.take(static_cast<std::size_t>(op.w)), op.w, op.e, it.i);
        return true;
    case Op::F:
    case Op::E:
    case Op::D: {
        double v;
        if (it.kind == OutItem::F32) v = it.f;
        else if (it.kind == OutItem::F64) v = it.d;
        else return mismatch(err, op.code, "an integer or text");
        char* out = rec.take(static_cast<std::size_t>(op.w));
        if (op.code == Op::F) edit_fixed(out, op.w, op.d, v);
        else edit_exp(out, op.w, op.d, op.e, v, op.code == Op::D ? 'D' : 'E');
        return true;
    }
    default: {  // A
        if (it.kind != OutItem::Str) return mismatch(err, op.code, "a numeric");
        std::size_t n = it.n;
        if (!op.has_w) {
            rec.put(it.s, n);
        } else {
            std::size_t w = static_cast<std::size_t>(op.w);
            char* out = rec.take(w);
            if (n >= w) {
                std::memcpy(out, it.s, w);
            } else {
                std::memset(out, ' ', w - n);
                std::memcpy(out + (w - n), it.s, n);
            }
        }
        return true;
    }
    }
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Steps over the blanks before a number (or its exponent) and its sign:
// true for a minus.
bool leading_sign(std::string_view fld, std::size_t& i) {
    while (i < fld.size() && is_blank(fld[i])) ++i;
    if (i < fld.size() && (fld[i] == '+' || fld[i] == '-')) return fld[i++] == '-';
    return false;
}

// A blank inside a number is passed over, or read as a zero under BZ: true
// when it is passed over.
bool passed_blank(char& c, bool bz) {
    if (!is_blank(c)) return false;
    if (!bz) return true;
    c = '0';
    return false;
}

// An integer field: blanks ignored (or zeros with BZ), optional sign.
bool parse_int_field(std::string_view fld, bool bz, std::int64_t& out, std::string& err) {
    std::size_t i = 0, n = fld.size();
    const bool neg = leading_sign(fld, i);
    std::int64_t v = 0;
    for (; i < n; ++i) {
        char c = fld[i];
        if (passed_blank(c, bz)) continue;
        if (c < '0' || c > '9') return bad_input(err, fld, "invalid integer");
        v = v * 10 + (c - '0');
        if (v > 10000000000LL) return bad_input(err, fld, "integer out of range");
    }
    out = neg ? -v : v;
    return true;
}

// A real field of F, E or D editing.
template <class T>
bool parse_real_field(std::string_view fld, int d, bool bz, T& out, std::string& err) {
    char buf[200];
    std::size_t k = 0;
    std::size_t i = 0, n = fld.size();
    const bool neg = leading_sign(fld, i);
    bool point = false, any = false;
    int frac = 0;
    long exp10 = 0;
    bool have_exp = false;
    for (; i < n; ++i) {
        char c = fld[i];
        if (passed_blank(c, bz)) continue;
        if (c >= '0' && c <= '9') {
            any = true;
            if (k == 0 && c == '0') {  // leading zeros carry nothing
                if (point) ++frac;
                continue;
            }
            if (k >= 150) return bad_input(err, fld, "number too long");
            buf[k++] = c;
            if (point) ++frac;
        } else if (c == '.' && !point) {
            point = true;
        } else if (c == 'E' || c == 'e' || c == 'D' || c == 'd' || c == 'Q' || c == 'q' || c == '+' || c == '-') {
            if (c != '+' && c != '-') ++i;
            const bool eneg = leading_sign(fld, i);
            bool ed = false;
            long ev = 0;
            for (; i < n; ++i) {
                char x = fld[i];
                if (passed_blank(x, bz)) continue;
                if (x < '0' || x > '9') return bad_input(err, fld, "invalid real");
                ed = true;
                if (ev < 100000) ev = ev * 10 + (x - '0');
            }
            if (!ed) return bad_input(err, fld, "invalid real");
            exp10 = eneg ? -ev : ev;
            have_exp = true;
            break;
        } else {
            return bad_input(err, fld, "invalid real");
        }
    }
    if (!any) {
        if (have_exp) return bad_input(err, fld, "invalid real");
        out = neg ? -T(0) : T(0);
        return true;
    }
    if (k == 0) {
        out = neg ? -T(0) : T(0);
        return true;
    }
    long scale = exp10 - (point ? frac : d);
    buf[k++] = 'e';
    auto r = std::to_chars(buf + k, buf + sizeof buf, scale);
    T v{};
    auto res = std::from_chars(buf, r.ptr, v);
    if (res.ec == std::errc::result_out_of_range) {
        // Underflow gives zero; overflow is an error.
        if (scale < 0) {
            out = neg ? -T(0) : T(0);
            return true;
        }
        return bad_input(err, fld, "real out of range");
    }
    if (res.ec != std::errc() || res.ptr != r.ptr) return bad_input(err, fld, "invalid real");
    out = neg ? -v : v;
    return true;
}

void assign_text(char* p, std::size_t len, std::string_view v) {
    std::size_t k = v.size() < len ? v.size() : len;
    if (k) std::memcpy(p, v.data(), k);
    if (len > k) std::memset(p + k, ' ', len - k);
}

bool edit_in(const Op& op, const InItem& it, std::string_view line, std::size_t& pos, bool bz, std::string& err) {
    auto field = [&](std::size_t w) {
        std::string_view f;
        if (pos < line.size()) f = line.substr(pos, w);
        pos += w;
        return f;
    };
    switch (op.code) {
    case Op::I: {
        if (it.kind != InItem::I32 && it.kind != InItem::I16) return mismatch(err, op.code, "a real or text");
        std::string_view f = field(static_cast<std::size_t>(op.w));
        std::int64_t v = 0;
        if (!parse_int_field(f, bz, v, err)) return false;
        if (it.kind == InItem::I32) {
            if (v < INT32_MIN || v > INT32_MAX) return bad_input(err, f, "integer out of range");
            *it.pi = static_cast<std::int32_t>(v);
        } else {
            if (v < INT16_MIN || v > INT16_MAX) return bad_input(err, f, "integer out of range");
            *it.ph = static_cast<std::int16_t>(v);
        }
        return true;
    }
    case Op::F:
    case Op::E:
    case Op::D: {
        if (it.kind != InItem::F32 && it.kind != InItem::F64) return mismatch(err, op.code, "an integer or text");
        std::string_view f = field(static_cast<std::size_t>(op.w));
        if (it.kind == InItem::F32) return parse_real_field(f, op.d, bz, *it.pf, err);
        return parse_real_field(f, op.d, bz, *it.pd, err);
    }
    default: {  // A
        if (it.kind == InItem::Txt) {
            std::size_t len = it.n;
            std::size_t w = op.has_w ? static_cast<std::size_t>(op.w) : len;
            std::string_view f = field(w);
            // Beyond the end of the record the field reads as blanks.
            if (w >= len) {
                std::size_t skip = w - len;
                std::string_view tail = skip < f.size() ? f.substr(skip) : std::string_view();
                assign_text(it.pc, len, tail);
            } else {
                assign_text(it.pc, len, f);
            }
            return true;
        }
        if (it.kind == InItem::Str) {
            if (op.has_w) {
                std::string_view f = field(static_cast<std::size_t>(op.w));
                it.ps->assign(f.data(), f.size());
                it.ps->resize(static_cast<std::size_t>(op.w), ' ');
            } else {
                std::string_view f = pos < line.size() ? line.substr(pos) : std::string_view();
                it.ps->assign(f.data(), f.size());
                pos = line.size() > pos ? line.size() : pos;
            }
            return true;
        }
        return mismatch(err, op.code, "a numeric");
    }
    }
}

// Repeat counts of the open groups while a format is interpreted (the parser
// bounds the nesting).
struct Groups {
    struct Level {
        std::int32_t start, count;
    } stack[MAX_DEPTH + 2];
    int depth = 0;

    // The next op after a group start or end: a group end with repeats left
    // goes back to its first op.
    std::size_t step(const Op& op, std::size_t ip) {
        if (op.code == Op::Group) {
            stack[depth++] = {static_cast<std::int32_t>(ip), op.rep};
            return ip + 1;
        }
        Level& l = stack[depth - 1];
        if (--l.count > 0) return static_cast<std::size_t>(l.start) + 1;
        --depth;
        return ip + 1;
    }
    // Reversion starts the format again outside every group.
    void reset() { depth = 0; }
};

} // namespace

// ------------------------------------------------------------ engines

namespace {

// The walk over a format that output and input share: group repeats,
// reversion at the end, colons, slashes and the column moves. The side does
// the rest: its records (next, and finish once the items run out), the
// literals, blank control and the data items.
template <class Side>
Result walk_format(const Format& f, Side& side, std::string& err) {
    Groups groups;
    std::size_t ip = 0;
    std::size_t& pos = side.pos();
    for (;;) {
        const Op& op = f.ops[ip];
        switch (op.code) {
        case Op::Group:
        case Op::GroupEnd:
            ip = groups.step(op, ip);
            break;
        case Op::End:
            if (!side.cur.more()) return side.finish();
            if (!f.rev_has_data) {
                err = "format has no data descriptor for the remaining items";
                return Result::Error;
            }
            if (Result r = side.next(); r != Result::Ok) return r;
            ip = static_cast<std::size_t>(f.reversion);
            groups.reset();
            break;
        case Op::Colon:
            if (!side.cur.more()) return side.finish();
            ++ip;
            break;
        case Op::Slash:
            for (int k = 0; k < op.rep; ++k)
                if (Result r = side.next(); r != Result::Ok) return r;
            ++ip;
            break;
        case Op::Lit:
            side.literal(f.lits.data() + op.off, op.len);
            ++ip;
            break;
        case Op::X:
        case Op::TR:
            pos += static_cast<std::size_t>(op.w);
            ++ip;
            break;
        case Op::TL:
            pos = pos >= static_cast<std::size_t>(op.w) ? pos - static_cast<std::size_t>(op.w) : 0;
            ++ip;
            break;
        case Op::T:
            pos = static_cast<std::size_t>(op.w) - 1;
            ++ip;
            break;
        case Op::BN:
        case Op::BZ:
            side.blanks(op.code == Op::BZ);
            ++ip;
            break;
        default:
            for (int k = 0; k < op.rep; ++k) {
                if (!side.cur.more()) return side.finish();
                if (!side.item(op, err)) return Result::Error;
            }
            ++ip;
            break;
        }
    }
}

// Output: records built in rec and emitted to the sink; the last one is
// emitted when the items run out.
struct OutSide {
    OutCursor cur;
    OutRecord& rec;
    RecordSink& sink;

    std::size_t& pos() { return rec.pos; }
    Result finish() { return sink.emit(rec); }
    Result next() {
        if (Result r = sink.emit(rec); r != Result::Ok) return r;
        rec.clear();
        return Result::Ok;
    }
    void literal(const char* s, std::size_t n) { rec.put(s, n); }
    void blanks(bool) {}
    bool item(const Op& op, std::string& err) { return edit_out(op, cur.next(), rec, err); }
};

// Input: one line of the source at a time, read at pos.
struct InSide {
    InCursor cur;
    RecordSource& src;
    std::string_view line;
    std::size_t at = 0;
    bool bz = false;

    std::size_t& pos() { return at; }
    Result finish() { return Result::Ok; }
    Result next() {
        if (Result r = src.next(line); r != Result::Ok) return r;
        at = 0;
        return Result::Ok;
    }
    void literal(const char*, std::size_t n) { at += n; }
    void blanks(bool zeros) { bz = zeros; }
    bool item(const Op& op, std::string& err) { return edit_in(op, cur.next(), line, at, bz, err); }
};

} // namespace

Result format_out(const Format& f, OutItems items, OutRecord& rec, RecordSink& sink, std::string& err) {
    rec.clear();
    OutSide side{OutCursor{items}, rec, sink};
    return walk_format(f, side, err);
}

Result format_in(const Format& f, InItems items, RecordSource& src, std::string& err) {
    InSide side{InCursor{items}, src, {}};
    if (Result r = side.next(); r != Result::Ok) return r;
    return walk_format(f, side, err);
}

} // namespace plat::rec::detail
