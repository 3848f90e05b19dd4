// kvxcon64: stage 3 of the 3D curve chain. The chains that kvxcon63 left
// in $TMP/kvxcon.res and $TMP/kvxcon.tab are joined, cut at the machining Z
// levels, oriented, filtered by slope and linked band by band over the
// curve base of the work zone into $TMP/outil.res. Runs under the run
// guard.
#include "compute/program.hpp"
#include "stage.hpp"

int main() {
    cmp::program_start(plat::LibraryForm::Middle, con64::IDENT, true);
    con64::kvxcon64();
    return cmp::program_end();
}
