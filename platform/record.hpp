// The record facility: numbered units holding formatted text files,
// segmented unformatted files and direct-access files; formatted records by
// edit-descriptor strings given at run time; list-directed records; internal
// (text) records; the stop, the pause and the run-time errors.
//
// Paths are the libraries' own texts ('\' separators); they go through
// plat::host_path at the operating-system call only.
//
// Results and branches
//   Every transfer returns Result. With Branch::Fatal (the default) an end of
//   file or an error never comes back: it is a run-time error, which prints
//   one line "Run-time error: unit <u>, file <name>: <cause>" on standard
//   output and ends the process with status 1 (exit handlers run, so the
//   units are closed). With Branch::Return, Result::End and Result::Error are
//   handed to the caller, and last_error() tells the cause. Open, close,
//   rewind and backspace always return their result (Ok or Error).
//
// Items
//   Output items (OutItem) are built implicitly from int32_t, int16_t, float,
//   double, texts (std::string_view, std::string, character arrays and
//   literals, Text) and spans of int32_t, float, double (each element one
//   item; pass std::span(array)). A bare const char* must be wrapped in
//   std::string_view. Input items (InItem) are built
//   from int32_t&, int16_t&, float&, double&, Text (a fixed-length blank-padded
//   buffer; also a char array), std::string& (a text of variable length) and spans of
//   int32_t, float, double. Pass them in braces:
//       rec::write_fmt(u, "(3F10.3,I6)", {x, y, z, code});
//       if (rec::read_list(u, {x, y, z, w}, rec::Branch::Return) != rec::Result::Ok) ...
//
// Formats (parsed once per distinct text and cached)
//   "(" list ")" where list items are separated by commas (optional next to
//   '/', ':' and literals):
//     [r]Iw[.m]   integer, right-aligned in w columns, at least m digits
//     [r]Fw.d     fixed, d decimals, the exact binary value rounded to nearest
//     [r]Ew.d[Ee] [r]Dw.d exponent form 0.ddddE+xx (D: letter D)
//     [r]A[w]     text; output: w > length right-aligns, w < length keeps the
//                 first w characters; input: see below
//     nX, Tn, TLn, TRn   positioning; nH... and '...' / "..." literals
//                 (a doubled quote stands for itself)
//     /           ends the record (input: goes to the next record)
//     :           ends the statement when no item is left
//     BN, BZ      blanks in numeric input fields ignored (default) / zeros
//     r( ... )    groups with repeat counts, nested
//   When items outlast the format, the record ends and the format starts
//   again at the last top-level group (with its repeat count), or at the
//   beginning when there is none. A format without any data descriptor while
//   items remain, and any unknown descriptor, is an error (never a loop).
//   Output numbers that do not fit their field fill it with '*'. F, E and D
//   round the exact binary value to nearest, exact halves away from zero
//   (0.125 in F5.2 is " 0.13"). A negative value that rounds to zero is
//   written without its minus sign. The leading zero of "0." is dropped only
//   when the field is one character short. NaN and infinities are written
//   "NaN", "Inf", "-Inf" (stars when they do not fit).
//   Input: a field beyond the end of the record reads as blanks; an all-blank
//   numeric field is 0; F/E/D input without a decimal point in the field
//   has d implied decimals ("12345" in F10.2 is 123.45); exponents E, D, e, d
//   or a sign after the digits ("1.5-3") are accepted. Aw into a Text of
//   length L takes the rightmost L of the w characters when w >= L, else the
//   w characters followed by blanks; A without width takes L characters. Into
//   a std::string, Aw takes w characters and A the rest of the record.
//   Item and descriptor must agree (I for integers; F, E, D for reals; A for
//   texts), else it is an error.
//
// List-directed input
//   Values are separated by blanks, commas or line ends, across as many lines
//   as the items need; the rest of the last line used is skipped. "r*value"
//   repeats a value r times, "r*" skips r items, two commas with only blanks or
//   line ends between them skip one item (skipped items keep their values; a
//   comma after a value and blanks or line ends is that value's separator),
//   and '/' ends the read leaving the remaining items unchanged. Integers:
//   "12", "+12", "-7". Reals: "1.5", "1.", ".5", "1e3", "1.5D0", "-1.5E+3",
//   integers. Texts: a quoted value ('...' or "...", doubled quote inside)
//   or the characters up to the next separator. End of file before all items are read is Result::End; a value
//   that does not suit its item is Result::Error.
//
// List-directed output (one record per statement)
//   A leading blank, then the values separated by one blank:
//     INTEGER   its digits, in its own width ("-12");
//     REAL      9 significant digits, DOUBLE 17 significant digits, rounded to
//               nearest from the exact binary value. Let e be the decimal
//               exponent of the rounded value (d.ddd x 10^e). Fixed form when
//               -1 <= e < P - 1 (P = 9 for REAL, 17 for DOUBLE), with
//               P - 1 - e decimals: 1.5f -> "1.50000000", 0.25f ->
//               "0.250000000", -12345.5f -> "-12345.5000", 12345678.0f ->
//               "12345678.0". Zero is "0.00000000" (REAL) or
//               "0.0000000000000000" (DOUBLE), with a minus sign for a
//               negative zero. Otherwise the exponent form
//               d.dddddddd (P - 1 decimals), 'E', sign, at least two exponent
//               digits: 1e-5f -> "9.99999975E-06", 1e20 -> "1.0000000000000000E+20".
//               Read back as the same type, every value is exactly the one written.
//     texts     as given (no quotes).
//
// Text files
//   Lines are written with the line end of the unit (LineEnd::LF by default,
//   LineEnd::CRLF as an open option) and read with LF or CR LF (a CR right
//   before the LF is dropped). A last line without a line end is still a
//   line; writing after such a line (append) first ends it.
//
// Segmented unformatted files (every unformatted sequential unit)
//   Byte 0 is 75. A record of n data bytes is cut into segments: while more
//   than 128 bytes remain, 129, 128 data bytes, 129; then r, r data bytes
//   (r = 0..128), r. When a unit that wrote is closed (or at process end) the
//   byte 130 follows the last record; a file created by open and closed
//   without a record is 75, 130. Readers also accept a record closed by an
//   empty segment (0, 0) after 129-marked segments; a 130 (or the physical
//   end of the file) where a segment should start is the end of the file.
//   First byte not 75, a trailing length byte that differs from the leading
//   one, a file cut inside a segment, or a record shorter than the items read
//   are errors. An empty file reads as end of file. Items are written in
//   little-endian binary form, 4-byte INTEGER and REAL, 8-byte DOUBLE, texts
//   as their bytes, with no padding; a Text input item takes its length, a
//   std::string input item takes its current size.
//
// Direct files: fixed-length records of the length given at open, record n
//   (from 1) at offset (n-1)*length; no header, no markers. A write shorter
//   than the length pads the record with zero bytes; longer is an error.
//   Reading a record beyond the end of the file is an error.
//
// Sequential positioning
//   A write on a sequential unit makes its record the last one of the file
//   (what followed it is cut off). Rewind goes to the first record. Backspace
//   goes back one record; after an end of file it goes back before the end
//   (the next read gives the end again, a write appends). Backspace at the
//   first record does nothing.
//
// Units
//   Any number from 0 to 99999. CONSOLE (-1) is the console: output to
//   standard output, input from standard input. Writing on unit 0 while it is
//   not open goes to standard error. Any other transfer on a unit that is not
//   open is an error. Opening a unit that is open closes it first.
//
// Not re-entrant and not thread-safe, like the code above it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace plat::rec {

// ----------------------------------------------------------------- results

enum class Result : int { Ok = 0, End = -1, Error = 1 };
enum class Branch { Fatal, Return };

// The cause of the last Result::Error or Result::End (e.g. "end of file",
// "file not found"), empty after success of the last open.
const std::string& last_error();

// ------------------------------------------------------------------- items

// A fixed-length text buffer, blank-padded: the platform's view of a field.
struct Text {
    char* p = nullptr;
    int len = 0;
    Text() = default;
    Text(char* data, int length) : p(data), len(length) {}
    template <std::size_t N>
    Text(char (&a)[N]) : p(a), len(static_cast<int>(N)) {}
};

struct OutItem {
    static std::size_t bounded_length(const char* a, std::size_t n) {
        std::size_t k = 0;
        while (k < n && a[k] != '\0') ++k;
        return k;
    }
    enum Kind : std::uint8_t { I32, I16, F32, F64, Str, SpanI32, SpanF32, SpanF64 };
    Kind kind;
    std::uint32_t n = 1;  // element count for spans, length for Str
    union {
        std::int32_t i;
        float f;
        double d;
        const char* s;
        const std::int32_t* pi;
        const float* pf;
        const double* pd;
    };
    OutItem(std::int32_t v) : kind(I32), i(v) {}
    OutItem(std::int16_t v) : kind(I16), i(v) {}
    OutItem(float v) : kind(F32), f(v) {}
    OutItem(double v) : kind(F64), d(v) {}
    OutItem(std::string_view v) : kind(Str), n(static_cast<std::uint32_t>(v.size())), s(v.data()) {}
    // A character array: up to its first NUL, at most its size (a
    // blank-padded buffer without terminator is taken whole).
    template <std::size_t N>
    OutItem(const char (&a)[N]) : kind(Str), n(static_cast<std::uint32_t>(bounded_length(a, N))), s(a) {}
    OutItem(const std::string& v) : OutItem(std::string_view(v)) {}
    OutItem(Text t) : kind(Str), n(t.len > 0 ? static_cast<std::uint32_t>(t.len) : 0), s(t.p) {}
    template <std::size_t E>
    OutItem(std::span<const std::int32_t, E> v) : kind(SpanI32), n(static_cast<std::uint32_t>(v.size())), pi(v.data()) {}
    template <std::size_t E>
    OutItem(std::span<const float, E> v) : kind(SpanF32), n(static_cast<std::uint32_t>(v.size())), pf(v.data()) {}
    template <std::size_t E>
    OutItem(std::span<const double, E> v) : kind(SpanF64), n(static_cast<std::uint32_t>(v.size())), pd(v.data()) {}
    template <std::size_t E>
    OutItem(std::span<std::int32_t, E> v) : kind(SpanI32), n(static_cast<std::uint32_t>(v.size())), pi(v.data()) {}
    template <std::size_t E>
    OutItem(std::span<float, E> v) : kind(SpanF32), n(static_cast<std::uint32_t>(v.size())), pf(v.data()) {}
    template <std::size_t E>
    OutItem(std::span<double, E> v) : kind(SpanF64), n(static_cast<std::uint32_t>(v.size())), pd(v.data()) {}
};

struct InItem {
    enum Kind : std::uint8_t { I32, I16, F32, F64, Txt, Str, SpanI32, SpanF32, SpanF64 };
    Kind kind;
    std::uint32_t n = 1;  // element count for spans, length for Txt
    union {
        std::int32_t* pi;
        std::int16_t* ph;
        float* pf;
        double* pd;
        char* pc;
        std::string* ps;
    };
    InItem(std::int32_t& v) : kind(I32), pi(&v) {}
    InItem(std::int16_t& v) : kind(I16), ph(&v) {}
    InItem(float& v) : kind(F32), pf(&v) {}
    InItem(double& v) : kind(F64), pd(&v) {}
    InItem(Text t) : kind(Txt), n(t.len > 0 ? static_cast<std::uint32_t>(t.len) : 0), pc(t.p) {}
    template <std::size_t N>
    InItem(char (&a)[N]) : kind(Txt), n(static_cast<std::uint32_t>(N)), pc(a) {}
    InItem(std::string& v) : kind(Str), ps(&v) {}
    template <std::size_t E>
    InItem(std::span<std::int32_t, E> v) : kind(SpanI32), n(static_cast<std::uint32_t>(v.size())), pi(v.data()) {}
    template <std::size_t E>
    InItem(std::span<float, E> v) : kind(SpanF32), n(static_cast<std::uint32_t>(v.size())), pf(v.data()) {}
    template <std::size_t E>
    InItem(std::span<double, E> v) : kind(SpanF64), n(static_cast<std::uint32_t>(v.size())), pd(v.data()) {}
};

using OutItems = std::span<const OutItem>;
using InItems = std::span<const InItem>;
inline OutItems items(std::initializer_list<OutItem> l) { return OutItems(l.begin(), l.size()); }
inline InItems items(std::initializer_list<InItem> l) { return InItems(l.begin(), l.size()); }

// ------------------------------------------------------------------- units

constexpr std::int32_t CONSOLE = -1;
constexpr std::int32_t MAX_UNIT = 99999;

enum class OpenStatus { Old, New, Unknown, Replace, Scratch };
enum class Form { Formatted, Unformatted };
enum class Access { Sequential, Direct };
enum class Position { Rewind, Append };
enum class LineEnd { LF, CRLF };
enum class CloseStatus { Keep, Delete };

struct OpenSpec {
    OpenStatus status = OpenStatus::Unknown;
    Form form = Form::Formatted;
    Access access = Access::Sequential;
    std::int32_t recl = 0;                  // direct: record length in bytes (> 0)
    Position position = Position::Rewind;   // Append: formatted sequential only
    LineEnd line_end = LineEnd::LF;         // formatted units
};

// Opens a file on a unit. Old: the file must exist; New: it must not;
// Unknown: opened when it exists, else created; Replace: created empty
// (an existing file is truncated); Scratch: a temporary file deleted at close
// (the name is not used). A file that cannot be opened for writing is opened
// for reading only (every write on it then fails at once, "the file is open
// for reading only"). Errors (Result::Error, cause in
// last_error()): invalid unit, bad spec, file not found (Old), file exists
// (New), a directory, or the system refusing.
Result open(std::int32_t unit, std::string_view path, const OpenSpec& spec);
// Closes a unit (Delete removes its file). Closing a unit that is not open
// does nothing. A segmented unit that wrote gets its end byte.
Result close(std::int32_t unit, CloseStatus status = CloseStatus::Keep);
// Closes every unit (the exit routine does this at process end).
void close_all();

bool is_open(std::int32_t unit);
// The path the unit was opened with (empty when not open).
std::string unit_name(std::int32_t unit);
// True when the path names an existing file (or directory).
bool file_exists(std::string_view path);

Result rewind(std::int32_t unit);
Result backspace(std::int32_t unit);
// Pushes buffered output of the unit to its file.
Result flush(std::int32_t unit);

// --------------------------------------------------------- formatted records

Result write_fmt(std::int32_t unit, std::string_view fmt, OutItems items, Branch br = Branch::Fatal);
Result read_fmt(std::int32_t unit, std::string_view fmt, InItems items, Branch br = Branch::Fatal);
inline Result write_fmt(std::int32_t unit, std::string_view fmt, std::initializer_list<OutItem> l,
                        Branch br = Branch::Fatal) {
    return write_fmt(unit, fmt, items(l), br);
}
inline Result read_fmt(std::int32_t unit, std::string_view fmt, std::initializer_list<InItem> l,
                       Branch br = Branch::Fatal) {
    return read_fmt(unit, fmt, items(l), br);
}

// One text line as it stands (the "(a)" record): write_line adds the unit's
// line end; read_line gives the line without it.
Result write_line(std::int32_t unit, std::string_view line, Branch br = Branch::Fatal);
Result read_line(std::int32_t unit, std::string& line, Branch br = Branch::Fatal);

// ----------------------------------------------------- list-directed records

Result write_list(std::int32_t unit, OutItems items, Branch br = Branch::Fatal);
Result read_list(std::int32_t unit, InItems items, Branch br = Branch::Fatal);
inline Result write_list(std::int32_t unit, std::initializer_list<OutItem> l, Branch br = Branch::Fatal) {
    return write_list(unit, items(l), br);
}
inline Result read_list(std::int32_t unit, std::initializer_list<InItem> l, Branch br = Branch::Fatal) {
    return read_list(unit, items(l), br);
}

// ------------------------------------------------------------ internal records
// A text as one record. Writing fills the text and pads it with blanks; a
// record longer than the text, or a '/' in the format, is an error. Reading
// takes items from the text (list-directed: values beyond its end are End).
// Run-time errors of internal records name unit "internal".

Result write_text(Text dest, std::string_view fmt, OutItems items, Branch br = Branch::Fatal);
Result read_text(std::string_view src, std::string_view fmt, InItems items, Branch br = Branch::Fatal);
Result write_text_list(Text dest, OutItems items, Branch br = Branch::Fatal);
Result read_text_list(std::string_view src, InItems items, Branch br = Branch::Fatal);
// The formatted record as a std::string (replaces out; no padding; '/' is an
// error).
Result format_string(std::string& out, std::string_view fmt, OutItems items, Branch br = Branch::Fatal);
// The list-directed record as a std::string (leading blank included).
void list_string(std::string& out, OutItems items);

inline Result write_text(Text dest, std::string_view fmt, std::initializer_list<OutItem> l,
                         Branch br = Branch::Fatal) {
    return write_text(dest, fmt, items(l), br);
}
inline Result read_text(std::string_view src, std::string_view fmt, std::initializer_list<InItem> l,
                        Branch br = Branch::Fatal) {
    return read_text(src, fmt, items(l), br);
}
inline Result write_text_list(Text dest, std::initializer_list<OutItem> l, Branch br = Branch::Fatal) {
    return write_text_list(dest, items(l), br);
}
inline Result read_text_list(std::string_view src, std::initializer_list<InItem> l, Branch br = Branch::Fatal) {
    return read_text_list(src, items(l), br);
}
inline Result format_string(std::string& out, std::string_view fmt, std::initializer_list<OutItem> l,
                            Branch br = Branch::Fatal) {
    return format_string(out, fmt, items(l), br);
}
inline void list_string(std::string& out, std::initializer_list<OutItem> l) { list_string(out, items(l)); }

// ------------------------------------------------------ unformatted records

// Sequential units: one segmented record per call.
Result write_unf(std::int32_t unit, OutItems items, Branch br = Branch::Fatal);
Result read_unf(std::int32_t unit, InItems items, Branch br = Branch::Fatal);
// The data bytes of the next record, whatever their length.
Result read_unf_record(std::int32_t unit, std::string& bytes, Branch br = Branch::Fatal);
// Direct units: record n (from 1).
Result write_direct(std::int32_t unit, std::int32_t n, OutItems items, Branch br = Branch::Fatal);
Result read_direct(std::int32_t unit, std::int32_t n, InItems items, Branch br = Branch::Fatal);

inline Result write_unf(std::int32_t unit, std::initializer_list<OutItem> l, Branch br = Branch::Fatal) {
    return write_unf(unit, items(l), br);
}
inline Result read_unf(std::int32_t unit, std::initializer_list<InItem> l, Branch br = Branch::Fatal) {
    return read_unf(unit, items(l), br);
}
inline Result write_direct(std::int32_t unit, std::int32_t n, std::initializer_list<OutItem> l,
                           Branch br = Branch::Fatal) {
    return write_direct(unit, n, items(l), br);
}
inline Result read_direct(std::int32_t unit, std::int32_t n, std::initializer_list<InItem> l,
                          Branch br = Branch::Fatal) {
    return read_direct(unit, n, items(l), br);
}

// ------------------------------------------------------- stop, pause, errors

// Prints the message (when not empty) as a line, then "Stop - Program
// terminated.", and ends the process with status 0 (exit handlers run).
[[noreturn]] void stop(std::string_view message = {});

// What a non-blank reply to the pause does; the default does nothing and
// the program goes on.
using PauseHook = void (*)(std::string_view reply);
void set_pause_hook(PauseHook hook);
// Prints the prompt line and reads one console line; a blank line or the end
// of input continues at once, any other line is handed to the pause hook.
void pause(std::string_view prompt = "Pause - press Enter to continue");

// A run-time error: prints "Run-time error: unit <u>, file <name>: <cause>"
// (the name as the unit was opened, or the given one) on standard output and
// ends the process with status 1.
[[noreturn]] void runtime_error(std::int32_t unit, std::string_view cause);
[[noreturn]] void runtime_error(std::int32_t unit, std::string_view file, std::string_view cause);

} // namespace plat::rec
