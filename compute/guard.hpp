// The run guard and the error report.
//
// While a guarded program runs, $TMP/erreur.tmp holds its identification; a
// normal end removes it, a stop after an error leaves it, and every later
// guarded program on the same temporary directory refuses to run until the
// front end removes it. Errors are printed and appended to $TMP/kvxerror.prg,
// where the front end finds them. Every stop here ends with exit status 0:
// the files, not the status, tell that a run failed.
#pragma once

#include <cstdint>
#include <string_view>

#include "services/field.hpp"

namespace cmp {

constexpr int IDENT_LENGTH = 80;

// The program identification text (80 characters, blank-padded) that names
// the running program in the guard file and in error reports.
svc::Field kvxsccs();
// Copies a name into it (cut to 80 characters, blank-padded).
void set_identification(std::string_view name);

// Run guard at the start; works only on the first call of the process.
// flag 1 skips the check for an earlier failure.
void trtdeb(std::int32_t flag);
// Run guard at a normal end: removes $TMP/erreur.tmp.
void trtfin(std::int32_t any = 0);
void trtend();
// Sets the identification text, then trtdeb(flag).
void trtnom(std::int32_t flag, std::string_view name);
// Error report, then stop (exit status 0).
[[noreturn]] void trterr(std::int32_t number, std::string_view text);
// Prints the text and appends it to $TMP/kvxerror.prg; returns.
void trtmsg(std::string_view text);

// The clock of the error report: day, month, year and hour, minute, second.
// Tests set a fixed one; nullptr restores the local time.
using ReportClock = void (*)(std::int32_t dmy[3], std::int32_t hms[3]);
void set_report_clock(ReportClock clock);

} // namespace cmp
