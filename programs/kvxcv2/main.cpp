// kvxcv2: the last stage of the curve operations of codes 720 and up. The
// linked guide paths of kvxcv0 become contours and entry points, and the
// contour passes of kvxcv1 become the final toolpath $TMP/outil.res, each
// pass between a quarter-circle lead-in and lead-out.
#include "common.hpp"
#include "compute/program.hpp"
#include "phases.hpp"

int main() {
    cmp::program_start(plat::LibraryForm::Older, cv2::IDENT, true);
    cv2::run_phases();
    return cmp::program_end();
}
