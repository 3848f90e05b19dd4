// The guide curve of the tool: read from its curve file through the
// discretiser, or collected from the curves of the part database, and
// brought into the calculation system (CALCUL must be defined first).
//
// The points keep the pen-up markers they come with: the (100000, 100000,
// 100000) the discretiser puts after each curve, and the points of 90000 and
// more inside the part database's chains.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace cur {

// The guide curve, x, y, z of each point in curve order.
struct GuideCurve {
    std::vector<float> X, Y, Z;
    std::size_t size() const { return X.size(); }
    void clear();
    void add(float x, float y, float z);
};

// The INTEGER part of a REAL (toward zero), kept within the INTEGER range.
std::int32_t int_part(float v);

// The points the curve file may give at most, and the count above which it
// is read again with a coarser tolerance.
inline constexpr std::int32_t GUIDE_POINTS_MAX = 50000;
inline constexpr std::size_t GUIDE_POINTS_WANTED = 40000;

// Discretises the curve file (a path expression) into at most maxpts
// points with the chord tolerance max(0.1 tol, 0.001) and the work zone's
// unit scale; points whose z is below 50000 go from CAD to the calculation
// system, markers are copied as they are. A file that cannot be read gives
// no point. True when the list filled up before the end of the file: its
// count then is the list's, not the file's.
bool lectcur(float tol, std::string_view name, GuideCurve& g, std::int32_t maxpts);

// The points of the part database's active curves (kind 2, state 1, with a
// chain in basevisu.bas), chain after chain with nothing between them:
// leading records with x above 90000 are passed over, a record whose x
// rounds to 99998 (or a failed read) ends a chain, points below 90000 go
// from CAD to the calculation system and the others are kept as they are.
// No database gives no point; the walk over the entity records ends at
// the first record that cannot be read.
void courbmul(GuideCurve& g);

}  // namespace cur
