// The guide points of a tool, from one of three sources: its curve file
// outil<N>.cur (discretised), the projected points $TMP/proj.res, or the
// curve entities of the part database.
//
// The guide point list: points (x, y, z) in the calculation system (CALCUL)
// in reading order; a point whose x is 90000 or more is a marker between
// pieces (the discretiser's curve end (100000, 100000, 100000), the pen-up
// records of the database and of proj.res).
//
// $TMP/proj.res (segmented records of 4-byte reals): a first record of two
// values, not used; then one record x, y, z per point, already in the
// calculation system; a record whose |z| is 90000 or more is a marker.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "partmodel/evaluation.hpp"

namespace cv0 {

using GuidePoints = std::vector<pm::Point>;

// Places of the point list of a curve file (the discretiser's capacity).
inline constexpr std::int32_t NPMAX = 200000;

// The guide points of the curve file `name` (a path expression) within the
// chord tolerance tol (at least 0.001), taken from the CAD system into the
// calculation system. When fewer than 200 places are left and tol is below
// 0.05 the file is discretised again with 0.05; still fewer than 200 places
// stops the program with "npmax overflow" (console only).
void licur(float tol, std::string_view name, GuidePoints& pts);

// The guide points of the active curve entities of the part database
// (basevisu.bas chains): pen-up records kept as markers, the chains of
// consecutive entities joined without one. A database that cannot be read
// gives no point.
void courbas(GuidePoints& pts);

// The points of $TMP/proj.res, z lowered by zoff except for markers. False,
// with no point, when the file cannot be opened.
bool liproj(GuidePoints& pts, float zoff);

// The least and the greatest z of the points whose z is below 90000
// (1e7 and -1e7 when there is none).
void minmaxz(const GuidePoints& pts, float& zmin, float& zmax);

}  // namespace cv0
