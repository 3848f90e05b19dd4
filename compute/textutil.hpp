// Helpers on blank-padded fixed-length text fields for the computational code.
//
// Positions count from 1; "length" means the length without trailing blanks
// (characters 0 to 32, and 128 to 255 in the middle and older library forms,
// count as blanks at the end of a text: svc::trimmed_length). None of these
// routines writes outside the field it is given.
#pragma once

#include <cstdint>

#include "services/field.hpp"

namespace cmp {

// Length of the text without its trailing blanks (0 for a blank text).
std::int32_t lentrm(svc::Field text);

// result = c in upper case (only a to z change).
void upcase1(char& result, char c);

// The text in upper case, in place, up to its trimmed length.
void upcase(svc::Field text);

// Removes n characters at position p, shifting the rest left and filling the
// end with blanks. Nothing for n <= 0 or a position outside the field; a
// count reaching past the end blanks from p to the end.
void delchr(svc::Field text, std::int32_t p, std::int32_t n);

// Removes the leading blanks in place (the rest shifted left, blank-filled).
void ljust(svc::Field text);

// Removes every blank of the text in place; newlen is the length left (0 and
// a blank text when nothing is left).
void squeez(svc::Field text, std::int32_t& newlen);

// 1 for the characters 0 to 9, else 0.
std::int32_t isdig(char c);

// 1 when the text, left-justified and upper-cased, is a number, else 0.
// A sign only first or right after the exponent letter; at least one digit
// before the exponent. With real = 0 only an integer (digits after an
// optional sign); with real != 0 also at most one '.' before the exponent and
// at most one exponent letter D or E. A blank text, a lone '.' or a sign
// alone are not numbers.
std::int32_t isnum(svc::Field text, std::int32_t real);

// result = the number of characters of the integer written in 9 columns
// (right-justified), as one digit character '1' to '9'; a value too wide for
// 9 columns counts 9.
void nchint(char& result, std::int32_t value);

// The integer written exactly in decimal, left-justified, blank-filled. The
// field should have 11 characters to hold every 32-bit value; a value that
// does not fit fills the field with '*'.
void itoc(svc::Field result, std::int32_t value);

// The real written with the given decimals (svc::real_to_text on the field,
// so the value is rounded to what is shown and the field's last position
// stays blank), left-justified.
void rtoc(svc::Field result, float value, std::int32_t decimals);

// The integer value of the hexadecimal digits of the text (0-9, A-F, a-f)
// up to its trimmed length, without validation: any other character counts as
// the digit 0; the value wraps modulo 2^32.
std::int32_t hextoi(svc::Field text);

// The first n blank-separated words of the text into words[0..n-1] (each cut
// to its element's length); count = the number of words found (at most n);
// the other elements are blank.
void splitw(svc::Field text, std::int32_t n, svc::Field* words, std::int32_t& count);

} // namespace cmp
