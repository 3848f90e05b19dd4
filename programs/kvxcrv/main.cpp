// kvxcrv: re-sequencing of an existing toolpath from the user's lead-in
// points (see resequence.hpp). Guarded run.
#include "compute/program.hpp"
#include "resequence.hpp"

int main() {
    cmp::program_start(plat::LibraryForm::Current, crv::IDENT, true);
    crv::kvxcrv();
    return cmp::program_end();
}
