// kvxcv0: the guide curves of a tool as linked paths: its toolpath for the
// curve operations below code 720, the chained and densified curves for
// kvxcv1 and kvxcv2 from 720 on. Guarded run.
#include "compute/program.hpp"
#include "platform/process.hpp"
#include "run.hpp"

int main() {
    cmp::program_start(plat::LibraryForm::Current, cv0::IDENT, true);
    cv0::kvxcv0();
    return cmp::program_end();
}
