// Fatal errors of the computational code and the check of fixed tables.
//
// A fatal error prints, on the console,
//     Fatal error in <routine> : 
//     <message with its values>
//     Program terminated.
// (the first line only when the routine name is not blank) and stops the
// program through the record facility's stop ("Stop - Program terminated.",
// exit code 0). The run guard file is left in place, which is how the front
// end sees the failure.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace cmp {

// The message with its '%' marks replaced, first to last, by the values
// written in decimal at exactly their own width. Only as many marks as there
// are values are replaced; further '%' stay as they are.
std::string fatal_text(std::string_view message, std::span<const std::int32_t> values);

// Prints the lines of a fatal error for a message already complete (no '%'
// substitution) and stops. For callers that embed outside text, such as a
// file name, into their message: that text must never take a value.
[[noreturn]] void fatal_stop(std::string_view routine, std::string_view text);

// fatal_stop(routine, fatal_text(message, values)). Trailing blanks of the
// routine name and of the message are not printed.
[[noreturn]] void fatal(std::string_view routine, std::string_view message,
                        std::span<const std::int32_t> values);
[[noreturn]] void fatal(std::string_view routine, std::string_view message,
                        std::initializer_list<std::int32_t> values = {});
[[noreturn]] void fatal1(std::string_view routine, std::string_view message, std::int32_t value);

// When index > max: fatal(routine, "Table " + table + " overflow, index=% > max=%",
// index, max) -- the table name is outside text and takes no value. Else nothing.
void chktab(std::string_view routine, std::string_view table, std::int32_t max, std::int32_t index);

} // namespace cmp
