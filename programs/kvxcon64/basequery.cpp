/*
 * Passes point, profile and height queries on to the curve base, with x and y of each input point
 * swapped first when h2 is not 0.
 */
#include "basequery.hpp"

#include <utility>

#include "profile.hpp"
#include "sections.hpp"

namespace con64 {

bool exchanged() { return header_h2() != 0; }

void base_height(float x, float y, float extra, float& z, std::int32_t& flag) {
    if (exchanged()) std::swap(x, y);
    zbase(x, y, extra, z, flag);
}

void base_profile(float x1, float y1, float x2, float y2, float extra, float pitch, std::vector<Point3>& points) {
    // Both ends swap together: (1, 2) to (3, 4) is asked as (2, 1) to (4, 3).
    if (exchanged()) {
        std::swap(x1, y1);
        std::swap(x2, y2);
    }
    profbase(x1, y1, x2, y2, extra, pitch, points);
}

void base_zmax(float x1, float y1, float x2, float y2, float& zmax, float dflt, float extra, float pitch) {
    if (exchanged()) {
        std::swap(x1, y1);
        std::swap(x2, y2);
    }
    zmaxseg(x1, y1, x2, y2, zmax, dflt, extra, pitch);
}

}  // namespace con64
