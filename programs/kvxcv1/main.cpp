// kvxcv1: the envelope that the tool sweeps along the densified guide curves
// of kvxcv0, found on scan lines, chained zone by zone and ordered into the
// closed contour passes of $TMP/kvxcon.sup for kvxcv2.
#include "chaining.hpp"
#include "compute/program.hpp"
#include "envelope.hpp"
#include "passes.hpp"

int main() {
    cmp::program_start(plat::LibraryForm::Older, "KVXCV1 V1.1 21/12/2026", true);
    float s = 0.0f;
    cv1::enveloppe(s);
    cv1::link1(s);
    cv1::link2();
    return cmp::program_end();
}
