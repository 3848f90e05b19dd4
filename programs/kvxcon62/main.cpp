// kvxcon62: first stage of the 3D curve chain. The feature points that the
// scan found on passes in two directions ($TMP/t1.res, $TMP/t2.res) get a
// weight; near-duplicates and points that the neighbouring passes do not
// confirm are marked; the points go to $TMP/kvxcon.tmp for kvxcon63. With
// the marker $TMP/con3d.tmp the nearest-neighbour variant runs and the
// corner points of $TMP/t3.res and $TMP/t4.res follow. No run guard.
#include <cstdint>

#include "compute/fileio.hpp"
#include "compute/program.hpp"
#include "platform/record.hpp"
#include "stage.hpp"

int main() {
    cmp::program_start(plat::LibraryForm::Middle, con62::IDENT, false);
    std::int32_t yes = 0;
    cmp::fexist("$TMP/con3d.tmp", yes);
    if (yes != 0) {
        plat::rec::write_list(plat::rec::CONSOLE, {"...newc3d.."});
        con62::filtre3d();
    } else {
        con62::filtre();
    }
    return cmp::program_end();
}
