// Opening of the computational code's files on record units, free-unit
// search, file existence, the library release number and per-tool file names.
//
// Names are path expressions ($NAME, ?NAME/file) resolved with
// svc::wfind_file. Every routine has a blank-padded field face (svc::Field)
// and a plain-text face (std::string_view) for literal names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "services/field.hpp"

namespace cmp {

// Length of the field a name is resolved into.
constexpr int OPENSQ_NAME_LENGTH = 200;

// Opens a formatted sequential file on the unit.
//   mode 1: read an existing file; 2: write a new file (an existing one is
//   deleted first); 3: append (created when missing). A negative mode means
//   the same with every failure fatal ("Fichier <name> iomode= <m>, err= <e>").
//   |mode| other than 1, 2, 3 is always fatal ("mode=<m>").
// ierr: 0 opened; 1 the open failed, the name is blank (modes 2 and 3) or the
// resolved name does not fit its 200-character field; 2 the old file could not
// be deleted (mode 2); 3 no such file or a blank name (mode 1); 4 positioning
// at the end failed (mode 3); 5 rewinding failed (modes 1 and 2). With a
// positive mode and ierr not 0 the unit is left closed.
void opensq(std::int32_t unit, svc::Field name, std::int32_t mode, std::int32_t& ierr);
void opensq(std::int32_t unit, std::string_view name, std::int32_t mode, std::int32_t& ierr);
// Second entry of opensq: same arguments, same effect.
void ouvseq(std::int32_t unit, svc::Field name, std::int32_t mode, std::int32_t& ierr);
void ouvseq(std::int32_t unit, std::string_view name, std::int32_t mode, std::int32_t& ierr);

// Opens a segmented (unformatted sequential) record file on the unit.
// Mode 2: the file found is deleted (status ignored) and a new file opened;
// a failed open is a run-time error that stops the program (exit code 1).
// Other modes: when the file is found it is opened as an existing file and
// rewound; otherwise nothing is opened. ierr = the status of the search (0, or
// a negative status code such as -21 for a missing file).
void openuf(std::int32_t unit, svc::Field name, std::int32_t mode, std::int32_t& ierr);
void openuf(std::int32_t unit, std::string_view name, std::int32_t mode, std::int32_t& ierr);

// The lowest unit number from 3 upward that is not open; -1 when the inquiry
// about a unit fails.
std::int32_t freunit();

// yes = 1 when the file is found (path expressions and ?NAME lists resolved),
// else 0.
void fexist(svc::Field name, std::int32_t& yes);
void fexist(std::string_view name, std::int32_t& yes);

// The release number of this library (960); callers compare it with 952 to
// choose older behaviour.
void numver(std::int32_t& version);

// Tool n's file name, resolved and left-justified into name:
//   current form: n != 0: $KVXZONE/outil<n mod 10000>[.<n div 10000>]<suffix>;
//                 n == 0: $TMP/outil<suffix>
//   older form (plat::older_form()): n < 1: $TMP/outil<suffix>; else
//                 $KVXZONE/outil<n><suffix>.
// A file not yet there still gets its expanded name.
void nomout(std::int32_t n, svc::Field name, svc::Field suffix);
void nomout(std::int32_t n, svc::Field name, std::string_view suffix);
// The same into a field of 200 characters of its own, blank-padded, as the
// tool files' opens take it.
std::string nomout_field(std::int32_t n, std::string_view suffix);

// The tool number as text: n up to 10000 in decimal; above, n mod 10000, the
// 2-character separator and n div 10000 ("(i3,a2,i2)"); every blank removed.
void numout(std::int32_t n, svc::Field separator, svc::Field text);
void numout(std::int32_t n, std::string_view separator, svc::Field text);

} // namespace cmp
