// Queries over the whole part database (partmodel/database.hpp): bounding
// boxes of the part, the range of entity word 7, updates of every entity of
// a group, and the four database parameters.
//
// Qualifying entity: an entity record (10 to the count given by w1 of the
// header) whose state w3 is 1 and, in the callers' mode 1, whose w6 is not
// 3. An entity's group is its code w5 (rounded) div 1000.
//
// The walks over records stop at the first record that cannot be read, and
// the walks over chains at a separator or at any record that cannot be
// read. Boxes are six REALs: xmin, xmax, ymin, ymax, zmin, zmax, in the
// calculation system (points and boxes are taken from axis system 1, "CAD").
//
// Database parameters p1 to p4: work-zone numbered record 32 holds them as
// the text "(5i10)" of p1, p2, p3, p4 and 100; record 2 of basepart.bas as
// w1 to w4, w5 = 100, the rest 0. Defaults 0, 0, 200, 3000.
#pragma once

#include <cstdint>

namespace pm {

// The callers' mode that leaves out the entities whose w6 is 3.
inline constexpr std::int32_t BS_SKIP_EXCLUDED = 1;

// The bsboxdim box when no stored box widens it.
inline constexpr float BS_DIM_EMPTY_MIN = 999999.0f;
inline constexpr float BS_DIM_EMPTY_MAX = -999999.0f;
// The accumulator once reset (the bsboxvis box when no point widens it).
inline constexpr float BS_ACC_EMPTY_MIN = 9999999.0f;
inline constexpr float BS_ACC_EMPTY_MAX = -9999999.0f;
// The bsrange7 range when no entity qualifies.
inline constexpr float BS_RANGE_EMPTY_LOW = 99999.0f;
inline constexpr float BS_RANGE_EMPTY_HIGH = -99999.0f;

// Union of the stored boxes (basedim.bas) of the qualifying entities that
// have a visualisation chain, each taken to the calculation system; an
// undefined box (|xmin| > 90000) is left out. The main file and basedim.bas
// are closed afterwards (not when the header cannot be read).
void bsboxdim(std::int32_t mode, float* box);

// Smallest and largest w7 of the entities of state 1 whose w6 is not 3 and
// that have a visualisation chain. Nothing is closed.
void bsrange7(float& low, float& high);

// w7 = value (bssetgrp7) or w3 = state (bssetgrpst) for every entity of the
// group, the database opened in update mode for it; then the main file and
// basedim.bas are closed and the access mode is put back. Returns 0 or the
// first failing status (a database opened for reading before the call
// gives -13).
std::int32_t bssetgrp7(std::int32_t group, float value);
std::int32_t bssetgrpst(std::int32_t group, std::int32_t state);
// State 3 (bsgrpoff) or 1 (bsgrpon) for the group.
std::int32_t bsgrpoff(std::int32_t group);
std::int32_t bsgrpon(std::int32_t group);

// The box of the visualisation and face points of the entities whose w3
// (integer part) is 1 and, in mode 1, whose w6 is not 3; every file of the
// database is closed afterwards. When the header cannot be read the box is
// the reset accumulator and nothing is closed.
void bsboxvis(std::int32_t mode, float* box);
// The same for entity record n alone, whatever its state; nothing closed.
void bsboxent(std::int32_t n, float* box);

// The box accumulator: reset (mins 9999999, maxes -9999999), widened by a
// point, read.
void bsboxini();
void bsboxadd(float x, float y, float z);
void bsboxget(float* box);

// Widen the accumulator by the points of entity n's visualisation chain
// (w8) or face list (w11), taken from axis-system slot to the calculation
// system. Records with x or z of 90000 or more are not points.
// Face list: control records whose x is the face type, 99998 ending the
// list; type 1 is followed by a record (nu, nv) and nv x nu points; any
// other type by count records m, each followed by m points, until m = 0.
void bsboxvisu(std::int32_t n, std::int32_t slot);
void bsboxface(std::int32_t n, std::int32_t slot);

// The parameters. From the first live record 32 (list-directed; when the
// text holds fewer than five values, p1 to p3 and p4 = 3000; when not even
// three, the defaults, checked below like values read); without record 32 the defaults, or p3 = p4 = 0 (p1
// and p2 untouched) when basepart.bas holds non-zero w1 in record 2. When
// basepart.bas is missing the defaults; otherwise each parameter that
// differs from its word of record 2 becomes 100000 (p1, p2) or 0 (p3, p4)
// (they stay as record 32 gave them when record 2 cannot be read).
void bsgetprm(std::int32_t& p1, std::int32_t& p2, std::int32_t& p3, std::int32_t& p4);
// Stores them: the first live record 32 is rewritten (appended when there is
// none), then record 2 of basepart.bas. Returns 0 or the first failing
// status.
std::int32_t bsputprm(std::int32_t p1, std::int32_t p2, std::int32_t p3, std::int32_t p4);

} // namespace pm
