// kvxcur: the guide curve of a tool ($TMP/curve.ori, for kvxcrv) and, unless
// the operation code is 710, the scan-line intervals of the band within the
// tool radius around it ($TMP/diff1.res, $TMP/diff2.res) with opt01,
// dmax.dat and indice.dat. Guarded run.
#include "compute/program.hpp"
#include "platform/process.hpp"
#include "stage.hpp"

int main() {
    cmp::program_start(plat::LibraryForm::Middle, cur::IDENT, true);
    cur::kvxcur();
    return cmp::program_end();
}
