// Start and end of a program, shared by every main unit, and the helpers
// that every main unit needs:
//
//   int main() {
//       cmp::program_start(plat::LibraryForm::Current, "KVXCV0 V1.0 01/02/03", true);
//       ... phases ...
//       return cmp::program_end();
//   }
//
// In a phase:
//
//   std::int32_t unit = -1;
//   if (!cmp::open_if_present("$TMP/t1.res", cmp::FileForm::Segmented, unit))
//       cmp::stop_with_message(" kvxcon62 : file not found: " + cmp::expanded_name("$TMP/t1.res"));
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/process.hpp"
#include "platform/record.hpp"

namespace cmp {

// Chooses the library form, arms the floating-point traps, makes sure the
// record units are closed at exit, sets the identification text (at most 80
// characters) and, for guarded programs, runs the start guard (which may stop
// the program when an earlier one failed on the same temporary directory).
void program_start(plat::LibraryForm form, std::string_view ident, bool guarded);
// Normal end: removes the guard file of a guarded program; returns the exit
// status 0 for main to return (exit handlers run after main).
int program_end();

// A program message: printed on the console and appended to
// $TMP/kvxerror.prg (trtmsg), then the plain stop ("Stop - Program
// terminated.", exit status 0). A guarded program's $TMP/erreur.tmp stays,
// so that the next guarded program refuses to run.
[[noreturn]] void stop_with_message(std::string_view text);

// The file a path expression names, as a message shows it: expanded and
// looked for along its path list, with the libraries' '\' separators
// ("$TMP/outil.par" -> "C:\...\tmp\outil.par", an undefined name as
// "Undefined_NAME"); the expression itself when the expansion gives nothing.
std::string expanded_name(std::string_view expression);

// How an input file is read: list-directed or formatted text, or segmented
// records.
enum class FileForm { Text, Segmented };

// Opens an input file that may be missing on a free unit (opensq or openuf,
// mode 1). False, with no unit left open, when the file is not there or
// cannot be opened.
bool open_if_present(std::string_view name, FileForm form, std::int32_t& unit);

// Creates an output file on a free unit and gives the unit; an existing file
// is replaced. A text file is opened with opensq mode -2 (a file that cannot
// be made stops the program with opensq's fatal error), a segmented one with
// openuf mode 2 (a failed open is a run-time error).
std::int32_t create_file(std::string_view name, FileForm form);

// Reads the next record of an input file of the form into the items: true
// when read, false at the end of the file. A record that cannot be read (a
// damaged line, a record shorter than its items) is a run-time error naming
// the unit and the file (exit status 1), never a silently shorter input.
//   while (cmp::read_record(unit, cmp::FileForm::Segmented, {x, y, z})) ...
bool read_record(std::int32_t unit, FileForm form, plat::rec::InItems items);
inline bool read_record(std::int32_t unit, FileForm form, std::initializer_list<plat::rec::InItem> items) {
    return read_record(unit, form, plat::rec::items(items));
}

// Largest magnitude a coordinate read from an input file may have: beyond it
// the squares of the distance tests overflow, and no machine reaches it.
constexpr float MAX_COORDINATE = 1.0e15f;
// A finite coordinate within MAX_COORDINATE; a point of three of them.
bool usable_coordinate(float v);
bool usable_point(float x, float y, float z);

// Opens a direct file of unformatted records of record_length bytes on the
// unit, by its expanded path: created when missing with create, else it must
// be there. False when it cannot be opened (plat::rec::last_error() says
// why).
bool open_direct(std::int32_t unit, std::string_view path, std::int32_t record_length, bool create);

// An empty console line (a list-directed record of no item).
void blank_line();

// Line n of the program titles (the textg message texts, chtexg) cut to its
// length, for a console title or a listing heading.
std::string title_line(std::int32_t n);

// The name of a file of tool n (nomout with the suffix), as a text:
// "$KVXZONE/outil1.mul" expanded, "$TMP/outil.res" for tool 0.
std::string tool_file_name(std::int32_t n, std::string_view suffix);

// Makes the axis system of tool n's .mul file the calculation system,
// scaled to the work zone's units (svc::repere_define_scaled with the scale
// of echelle). A file that cannot be read is not an error here: the
// calculation system stays what that routine leaves.
void define_calculation_system(std::int32_t n);

}  // namespace cmp
