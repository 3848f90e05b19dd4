/*
 * Writes and reads headers and lists of numbers as formatted text records on a unit. The writers
 * share one pending comment: sdcomm sets it, the next write puts it on its first record, and every
 * write clears it, so sdcomm has to be called again before each write that needs a comment.
 * Functions for one to four values gather them and go through the list writers and readers. The
 * readers first skip comment records, and sdrerr shows the offending record when a read fails.
 */
#include "partmodel/surfdata.hpp"

#include <algorithm>
#include <string>

#include "compute/fatal.hpp"
#include "partmodel/entity_impl.hpp"
#include "platform/record.hpp"
#include "services/field.hpp"

namespace pm {

namespace {

namespace rec = plat::rec;
using rec::Branch;
using rec::Result;

// The limit includes the brackets that sdcomm adds.
constexpr std::size_t COMMENT_MAX = 30;
constexpr std::size_t NAME_LENGTH = 64;
// The count of a record format is one digit.
constexpr std::size_t VALUES_PER_RECORD = 9;

// The comment waiting for the next write, brackets included; empty when there is none.
std::string g_comment;

// The result is a view into the same characters, so it must not outlive s.
std::string_view trimmed(std::string_view s) { return s.substr(0, svc::trimmed_length(s.data(), s.size())); }

// Writes the record, then clears the comment whatever came of it.
void finish(Result r, std::int32_t& ok) {
    // The write is an argument of this call and has therefore finished, so clearing the comment
    // cannot pull the text from under the view given to it.
    ok = r == Result::Ok ? 1 : 0;
    g_comment.clear();
}

void header(std::int32_t unit, std::string_view fmt, std::int32_t count1, std::int32_t count2, std::int32_t type,
            float value, std::int32_t& ok) {
    finish(rec::write_fmt(unit, fmt, {count1, count2, type, value, std::string_view(g_comment)}, Branch::Return),
           ok);
}

// Values in records of at most 9, each by "(<n><edit>,' ',a)"; the comment
// goes with the first record.
template <class T>
void values(std::int32_t unit, std::span<const T> v, std::string_view edit, std::int32_t& ok) {
    Result r = Result::Ok;
    std::size_t at = 0;
    do {
        // Eleven integers make two records, of 9 and 2 values, with the formats "(9i6,' ',a)" and
        // "(2i6,' ',a)". An empty list still runs the loop once, with n = 0 and the format "('
        // ',a)", so one record carrying just the comment is written.
        const std::size_t n = std::min(VALUES_PER_RECORD, v.size() - at);
        std::string fmt = "(";
        if (n > 0) {
            fmt += static_cast<char>('0' + n);
            fmt += edit;
            fmt += ',';
        }
        fmt += "' ',a)";
        Result w = rec::write_fmt(unit, fmt, {v.subspan(at, n), std::string_view(g_comment)}, Branch::Return);
        // A failure is remembered but the remaining records are still tried, so ok is 1 only when
        // every record was written.
        if (w != Result::Ok) r = w;
        // Cleared inside the loop so that the records after the first get an empty comment.
        g_comment.clear();
        at += n;
    } while (at < v.size());
    finish(r, ok);
}

// Values given one by one, through the writer of n values.
template <class T, class... V>
void write_each(void (*writer)(std::int32_t, std::span<const T>, std::int32_t&), std::int32_t unit,
                std::int32_t& ok, V... v) {
    // The array lives until the writer returns, which is as long as the span over it is needed. At
    // least one value must be given, since an array cannot have length 0.
    const T a[] = {v...};
    writer(unit, std::span<const T>(a, sizeof...(V)), ok);
}

} // namespace

void sdcomm(std::string_view text) {
    text = trimmed(text);
    g_comment.clear();
    // A blank text thus cancels a pending comment instead of leaving "()".
    if (text.empty()) return;
    g_comment.reserve(text.size() + 2);
    g_comment.push_back('(');
    g_comment.append(text);
    g_comment.push_back(')');
    // The cut comes after the closing bracket is added, so a long text loses it: 40 characters
    // make 42 with brackets, of which "(" and the first 29 remain.
    if (g_comment.size() > COMMENT_MAX) g_comment.resize(COMMENT_MAX);
}

void sdwhdr(std::int32_t unit, std::int32_t count1, std::int32_t count2, std::int32_t type, float value,
            std::int32_t& ok) {
    // The columns hold at most 99999, 999999, 9999 and 99999.99.
    header(unit, "(I5,I6,I4,F8.2,' * ',A)", count1, count2, type, value, ok);
}

void sdwhd4(std::int32_t unit, std::int32_t count1, std::int32_t count2, std::int32_t type, float value,
            std::int32_t& ok) {
    // Compared with sdwhdr the counts get narrower columns, up to 9999 each, and the value a wider
    // one, up to 9999999.99.
    header(unit, "(I4,I4,I4,F10.2,' * ',A)", count1, count2, type, value, ok);
}

// Values of up to five characters keep a blank in front, which separates them from their
// neighbour.
void sdwni(std::int32_t unit, std::span<const std::int32_t> v, std::int32_t& ok) { values(unit, v, "i6", ok); }

void sdwi1(std::int32_t unit, std::int32_t i1, std::int32_t& ok) { write_each<std::int32_t>(sdwni, unit, ok, i1); }
void sdwi2(std::int32_t unit, std::int32_t i1, std::int32_t i2, std::int32_t& ok) {
    write_each<std::int32_t>(sdwni, unit, ok, i1, i2);
}
void sdwi3(std::int32_t unit, std::int32_t i1, std::int32_t i2, std::int32_t i3, std::int32_t& ok) {
    write_each<std::int32_t>(sdwni, unit, ok, i1, i2, i3);
}

// Fourteen digits are more than the 9 that bring a float back unchanged. A negative number with a
// two-digit exponent takes 21 of the 22 columns, so one blank still separates the values.
void sdwnr(std::int32_t unit, std::span<const float> v, std::int32_t& ok) { values(unit, v, "E22.14", ok); }

void sdwr1(std::int32_t unit, float r1, std::int32_t& ok) { write_each<float>(sdwnr, unit, ok, r1); }
void sdwr2(std::int32_t unit, float r1, float r2, std::int32_t& ok) { write_each<float>(sdwnr, unit, ok, r1, r2); }
void sdwr3(std::int32_t unit, float r1, float r2, float r3, std::int32_t& ok) {
    write_each<float>(sdwnr, unit, ok, r1, r2, r3);
}
void sdwr4(std::int32_t unit, float r1, float r2, float r3, float r4, std::int32_t& ok) {
    write_each<float>(sdwnr, unit, ok, r1, r2, r3, r4);
}

// Eighteen digits exceed the 17 that a double needs to survive the trip through text, and the
// width again leaves a blank before a negative number.
void sdwnd(std::int32_t unit, std::span<const double> v, std::int32_t& ok) { values(unit, v, "E26.18", ok); }

void sdwd1(std::int32_t unit, double d1, std::int32_t& ok) { write_each<double>(sdwnd, unit, ok, d1); }
void sdwd2(std::int32_t unit, double d1, double d2, std::int32_t& ok) { write_each<double>(sdwnd, unit, ok, d1, d2); }
void sdwd3(std::int32_t unit, double d1, double d2, double d3, std::int32_t& ok) {
    write_each<double>(sdwnd, unit, ok, d1, d2, d3);
}
void sdwd4(std::int32_t unit, double d1, double d2, double d3, double d4, std::int32_t& ok) {
    write_each<double>(sdwnd, unit, ok, d1, d2, d3, d4);
}

void sdrcom(std::int32_t unit) { detail::skip_comment_records(unit); }

void sdrsep(std::int32_t unit, std::int32_t& count1, std::int32_t& count2, std::int32_t& type, float& value,
            std::int32_t& end) {
    sdrcom(unit);
    Result r = rec::read_list(unit, {count1, count2, type, value}, Branch::Return);
    // The end of the file is a normal outcome, told by end = 1, and callers must test it before
    // using the four values. Only a malformed record is fatal, and sdrerr shows it before fatal is
    // called.
    end = r == Result::End ? 1 : 0;
    if (r == Result::Error) {
        sdrerr(unit);
        cmp::fatal("sdrsep", "Erreur de lecture");
    }
}

void sdrni(std::int32_t unit, std::span<std::int32_t> v) {
    // Comment records must be passed first, or their text would be read as numbers. The item
    // refers to the caller's storage, so the values land directly in v.
    sdrcom(unit);
    const rec::InItem item(v);
    detail::read_values(unit, rec::InItems(&item, 1), detail::size_of(v.size()), "sdrni",
                        "erreur de lecture de % entiers", sdrerr);
}

void sdrnr(std::int32_t unit, std::span<float> v) {
    sdrcom(unit);
    const rec::InItem item(v);
    detail::read_values(unit, rec::InItems(&item, 1), detail::size_of(v.size()), "sdrnr",
                        "erreur de lecture de % reels", sdrerr);
}

void sdri1(std::int32_t unit, std::int32_t& i1) { detail::read_each<std::int32_t>(sdrni, unit, i1); }
void sdri2(std::int32_t unit, std::int32_t& i1, std::int32_t& i2) {
    detail::read_each<std::int32_t>(sdrni, unit, i1, i2);
}
void sdri3(std::int32_t unit, std::int32_t& i1, std::int32_t& i2, std::int32_t& i3) {
    detail::read_each<std::int32_t>(sdrni, unit, i1, i2, i3);
}
void sdri4(std::int32_t unit, std::int32_t& i1, std::int32_t& i2, std::int32_t& i3, std::int32_t& i4) {
    detail::read_each<std::int32_t>(sdrni, unit, i1, i2, i3, i4);
}

void sdrr1(std::int32_t unit, float& r1) { detail::read_each<float>(sdrnr, unit, r1); }
void sdrr2(std::int32_t unit, float& r1, float& r2) { detail::read_each<float>(sdrnr, unit, r1, r2); }
void sdrr3(std::int32_t unit, float& r1, float& r2, float& r3) { detail::read_each<float>(sdrnr, unit, r1, r2, r3); }
void sdrr4(std::int32_t unit, float& r1, float& r2, float& r3, float& r4) {
    detail::read_each<float>(sdrnr, unit, r1, r2, r3, r4);
}

void sdrerr(std::int32_t unit) {
    std::string name = rec::unit_name(unit);
    if (name.size() > NAME_LENGTH) name.resize(NAME_LENGTH);
    std::string line;
    // Without a record to show, nothing is printed, not even the file name.
    if (!detail::reread_record(unit, line)) return;
    rec::write_fmt(rec::CONSOLE, "('file \"',A,'\" line=[',A,']')", {trimmed(name), std::string_view(line)},
                   Branch::Return);
}

} // namespace pm
