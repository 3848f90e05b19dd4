#include "compute/program.hpp"

#include <cstdio>

#include "compute/guard.hpp"
#include "platform/record.hpp"

namespace cmp {

namespace {
bool g_guarded = false;
} // namespace

void program_start(plat::LibraryForm form, std::string_view ident, bool guarded) {
    // The form decides file names and layouts everywhere below: it must be
    // chosen before any library call.
    plat::set_library_form(form);
    plat::arm_fp_traps();
    plat::at_exit(plat::ExitStage::RecordUnits, plat::rec::close_all);
    set_identification(ident);
    g_guarded = guarded;
    if (guarded) trtdeb(0);
}

int program_end() {
    if (g_guarded) trtfin(0);
    std::fflush(stdout);
    return 0;
}

} // namespace cmp
