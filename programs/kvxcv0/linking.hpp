// The second phase of kvxcv0: the pieces of $TMP/iso2.dat linked into
// longer paths in four passes with a growing link gap, the pieces put into a
// greedy nearest-neighbour order and turned end to start between passes.
//
// Files (in $TMP; toolpath record lines x, y, z, code without a header,
// CR LF, written by ecores; every code is 0):
//   iso1.dat   written by passes 1 to 3 (and 4 below code 720), read by
//              ordonne: the records of iso2.dat in order, separators
//              (99999, 99999, 99999, 0) kept only where the jump to the next
//              record is larger than the pass's gap; it ends with a
//              separator. After pass 1 two separators follow each other
//              between the pieces of courbes; readers take any x of 90000
//              or more as a separator.
//   piece.dat  the same layout: the output of pass 4 from code 720 on
//              (iso1.dat is then deleted; insert makes it anew).
//   iso2.dat   as ordonne writes it: it begins with a separator and every
//              piece is followed by one, the last included.
// After pass 4 the last iso2.dat stays in $TMP.
#pragma once

#include <cstdint>

namespace cv0 {

// Phase 2: passes 1 to 4, ordonne after passes 1 to 3, sortres after pass 4
// below code 720. Returns at once, silently, when iso2.dat cannot be opened.
void enchain();

// iso1.dat into a new iso2.dat in greedy order for pass 1, 2 or 3: touching
// pieces (closer than 0.1 times the pass) follow without a separator.
void ordonne(std::int32_t pass);
// The same file from scans over every piece at every step: the reference
// that ordonne is checked and measured against.
void ordonne_direct(std::int32_t pass);

}  // namespace cv0
