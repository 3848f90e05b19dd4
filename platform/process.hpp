// Process-wide start-up and end: the library form, the ordered exit routine
// and floating-point traps.
#pragma once

namespace plat {

// The three forms of the libraries that the programs link. Each program's
// main chooses one before anything else; the libraries are built once and
// consult this setting where the forms differ.
//  Current: kvxcv0, kvxcrv.
//  Middle:  kvxcur, kvxcon62, kvxcon63, kvxcon64 (characters 128-255 at the
//           end of a text count as blanks; older message-file texts).
//  Older:   kvxcv1, kvxcv2 (middle, plus the older tool file names, 100
//           parameters, lock files, zone store, journal and Z max lookup).
enum class LibraryForm { Current, Middle, Older };
void set_library_form(LibraryForm form);
LibraryForm library_form();
inline bool older_form() { return library_form() == LibraryForm::Older; }
// True in the middle and older forms.
inline bool high_chars_are_blanks() { return library_form() != LibraryForm::Current; }

// Stages of the one exit routine, run in this order at process end.
enum class ExitStage { RecordStores = 0, FileBlocks = 1, RecordUnits = 2, Last = 3 };
// Registers a handler for a stage; handlers of one stage run in the order of
// registration. Registering the same handler twice for a stage is a no-op.
void at_exit(ExitStage stage, void (*handler)());
// Runs every registered handler once, in stage order (also called by the
// process's exit). Safe to call more than once.
void run_exit_handlers();
// True while the exit routine runs, or once the process has begun to exit.
bool exit_in_progress();
// Ends the process with a status: through the exit routine normally; when the
// process is already exiting (a stop or an error raised by an exit handler),
// flushes the streams and ends at once, since exit may not be entered twice.
[[noreturn]] void end_process(int status);

// Arms the traps for invalid operation, division by zero and overflow. A trap
// prints one line naming the fault and ends the process with status 1.
void arm_fp_traps();
// Disarms them (used around host routines that raise flags internally).
void disarm_fp_traps();

} // namespace plat
