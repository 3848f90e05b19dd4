/*
 * Builds the text of a fatal error, prints it on the console and ends the program. The fatal
 * overloads and fatal1 lead to one path: trim the message, put the values in, then hand the
 * finished text to fatal_stop. chktab joins that path at fatal_stop with a text of its own, and
 * returns normally when the index is within its limit.
 */
#include "compute/fatal.hpp"

#include <charconv>

#include "platform/record.hpp"
#include "services/field.hpp"

namespace cmp {

namespace {

// The result is a view of the caller's characters, not a copy, so it lives no longer than they do.
std::string_view trim_right(std::string_view s) {
    return s.substr(0, svc::trimmed_length(s.data(), s.size()));
}


} // namespace

std::string fatal_text(std::string_view message, std::span<const std::int32_t> values) {
    std::string out;
    out.reserve(message.size() + 12 * values.size());
    std::size_t next = 0;
    // The loop reads the message and not the output, so inserted digits are never scanned again.
    // "a=% b=%" with the single value 7 gives "a=7 b=%".
    for (char c : message) {
        if (c == '%' && next < values.size()) {
            // A 32-bit value takes at most 11 characters (-2147483648), so the conversion cannot
            // run out of room.
            char buf[16];
            auto r = std::to_chars(buf, buf + sizeof buf, values[next++]);
            out.append(buf, r.ptr);
        } else {
            out.push_back(c);
        }
    }
    return out;
}

void fatal_stop(std::string_view routine, std::string_view text) {
    // Trimmed before the test below, so that a name made of blanks counts as empty.
    routine = trim_right(routine);
    text = trim_right(text);
    namespace rec = plat::rec;
    // Through the console unit, so that the lines keep their place among the
    // program's other console output.
    if (!routine.empty()) {
        std::string first = "Fatal error in ";
        first += routine;
        first += " : ";
        rec::write_line(rec::CONSOLE, first, rec::Branch::Return);
    }
    rec::write_line(rec::CONSOLE, text, rec::Branch::Return);
    rec::write_line(rec::CONSOLE, "Program terminated.", rec::Branch::Return);
    rec::stop();
}

void fatal(std::string_view routine, std::string_view message, std::span<const std::int32_t> values) {
    fatal_stop(routine, fatal_text(trim_right(message), values));
}

void fatal(std::string_view routine, std::string_view message, std::initializer_list<std::int32_t> values) {
    fatal(routine, message, std::span<const std::int32_t>(values.begin(), values.size()));
}

void fatal1(std::string_view routine, std::string_view message, std::int32_t value) {
    fatal(routine, message, {value});
}

// An index equal to max passes. Table T with max 100 and index 101 gives "Table T overflow,
// index=101 > max=100".
void chktab(std::string_view routine, std::string_view table, std::int32_t max, std::int32_t index) {
    if (index <= max) return;
    // The table name goes in after the substitution, so a '%' in it stays text.
    std::string text = "Table ";
    text += trim_right(table);
    text += fatal_text(" overflow, index=% > max=%", std::initializer_list<std::int32_t>{index, max});
    fatal_stop(routine, text);
}

} // namespace cmp
