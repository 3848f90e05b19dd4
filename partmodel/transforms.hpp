// Points and boxes taken from an axis system to the calculation system, the
// view window of a tool, and the optional whole-zone transform transfrm.dat.
//
// Axis-system slots are those of services/axes.hpp (1 "CAD", 2 "MACHINE",
// 3 "CALCUL", 4 to 8 free). A box is six REALs: xmin, xmax, ymin, ymax,
// zmin, zmax. Output arguments may name the same variables as the inputs.
#pragma once

#include <cstdint>

namespace pm {

// (xo, yo, zo) = (x, y, z) taken from slot to the calculation system. When
// the slot or CALCUL is not known, or x > 90000 (a separator point), the
// point is copied unchanged; no status is returned.
void ptrep(float x, float y, float z, float& xo, float& yo, float& zo, std::int32_t slot);
// The reverse: from the calculation system to slot (same rules).
void ptrepi(float x, float y, float z, float& xo, float& yo, float& zo, std::int32_t slot);

// Starting value of a box that boxadd widens: every minimum 999999, every
// maximum -999999.
constexpr float BOX_EMPTY_MIN = 999999.0f;
constexpr float BOX_EMPTY_MAX = -999999.0f;

// boxo (6 REALs) = the box holding the corners of box (6 REALs) taken from
// slot to the calculation system with ptrep. The corners (xmin, ymin, zmin),
// (xmax, ymin, zmin), (xmax, ymax, zmin), (xmin, ymax, zmin) and
// (xmin, ymin, zmax) are always used; when the slot's z axis is tilted in
// the calculation system (the images of (0, 0, 0) and (0, 0, 10) differ by
// more than 0.001 in x or in y) also (xmax, ymin, zmax), (xmax, ymax, zmax)
// and (xmin, ymax, zmax). boxo may be box.
void boxrep(const float* box, float* boxo, std::int32_t slot);

// Widens box (6 REALs) to hold the point.
void boxadd(float x, float y, float z, float* box);

// The view window of the tool: records 10 (x1 x2) and 11 (y1 y2) of its
// axis-system file nomout(tool, ".mul"), read list-directed and multiplied by
// the work-zone unit factor (echelle). A file that cannot be opened, or that
// ends within its first nine records, leaves all four outputs unchanged.
// When record 10 reads but record 11 does not, x1 and x2 are scaled and y1,
// y2 keep what the failed read left in them, unscaled; likewise x1, x2 when
// record 10 itself fails (record 11 is then not read).
void multvu(std::int32_t tool, float& x1, float& x2, float& y1, float& y2);

// Reads $KVXZONE/transfrm.dat on unit 33: record 1 an integer flag (1 makes
// the transform active, any other value inactive); when it is 1, records 2-4
// the forward matrix and 5-7 the inverse, record i + 1 holding the image of
// axis i. A file that cannot be found or opened makes the transform
// inactive. A malformed or missing record is a run-time input error that ends
// the program (exit status 1).
void litran();
// (xo, yo, zo) = the forward (trfwd) or inverse (trinv) transform of litran
// applied to (x, y, z), or a copy while the transform is inactive.
void trfwd(float x, float y, float z, float& xo, float& yo, float& zo);
void trinv(float x, float y, float z, float& xo, float& yo, float& zo);
// Makes the transform inactive.
void troff();

// The unit litran reads on.
constexpr std::int32_t LITRAN_UNIT = 33;

} // namespace pm
