// Start and end of a program, shared by every main unit:
//
//   int main() {
//       cmp::program_start(plat::LibraryForm::Current, "KVXCV0 V1.0 01/02/03", true);
//       ... phases ...
//       return cmp::program_end();
//   }
#pragma once

#include <string_view>

#include "platform/process.hpp"

namespace cmp {

// Chooses the library form, arms the floating-point traps, makes sure the
// record units are closed at exit, sets the identification text (at most 80
// characters) and, for guarded programs, runs the start guard (which may stop
// the program when an earlier one failed on the same temporary directory).
void program_start(plat::LibraryForm form, std::string_view ident, bool guarded);
// Normal end: removes the guard file of a guarded program; returns the exit
// status 0 for main to return (exit handlers run after main).
int program_end();

} // namespace cmp
