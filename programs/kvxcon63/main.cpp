// kvxcon63: second stage of the 3D curve chain. The weighted points that
// kvxcon62 left in $TMP/kvxcon.tmp are chained into 3D polylines, written
// to $TMP/kvxcon.res and $TMP/kvxcon.tab for kvxcon64. With the marker
// $TMP/con3d.tmp the turn variant runs. No run guard.
#include <cstdint>

#include "compute/fileio.hpp"
#include "compute/program.hpp"
#include "platform/record.hpp"
#include "stage.hpp"

int main() {
    cmp::program_start(plat::LibraryForm::Middle, con63::IDENT, false);
    std::int32_t yes = 0;
    cmp::fexist("$TMP/con3d.tmp", yes);
    if (yes != 0) {
        plat::rec::write_list(plat::rec::CONSOLE, {"...newc3d.."});
        con63::chaine3d();
    } else {
        con63::chaine();
    }
    return cmp::program_end();
}
