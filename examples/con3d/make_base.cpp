// Writes the work zone of the example for the last stage of the 3D curve
// chain: the curve base of the roof, the part database that holds its two
// surfaces, and the tool's Z max.
//
//   make_base [directory]     (default: the current directory)
//
// It writes <directory>/zone/base.dim, base.res, basepart.bas and
// outil1.zma. The curve base has one entry per roof face: the face's
// boundary (foot edge, end edges, ridge) as one closed curve with a point
// every millimetre, and the face's normal as its direction vector, so that
// the vertical plane of a tool path crosses the boundary offset along the
// normal twice over the face.
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "harness/harness.hpp"

namespace {

constexpr float X0 = 2.0f, X1 = 38.0f;  // end faces of the part
constexpr float Y0 = 5.0f, Y1 = 35.0f;  // foot edges of the roof
constexpr float Z_MAX = 17.0f;          // above the highest point of the ridge
constexpr float LEFT_SURFACE = 10.0f, RIGHT_SURFACE = 11.0f;

// The ridge line and its height, as the scan generator has them.
float ridge_y(float x) { return 20.0f + 4.0f * std::sin(x / 6.0f); }
float ridge_z(float x) { return 15.0f + 0.1f * (x - 20.0f); }

using Points = std::vector<std::vector<float>>;

// From a to b in steps of at most 1 (a included, b left out).
void line(Points& pts, float xa, float ya, float za, float xb, float yb, float zb) {
    const float d = std::sqrt((xb - xa) * (xb - xa) + (yb - ya) * (yb - ya) + (zb - za) * (zb - za));
    const int n = static_cast<int>(std::ceil(d));
    for (int k = 0; k < n; ++k) {
        const float t = static_cast<float>(k) / static_cast<float>(n);
        pts.push_back({xa + t * (xb - xa), ya + t * (yb - ya), za + t * (zb - za)});
    }
}

// The boundary of the face between the foot edge at y = foot and the ridge,
// closed on its first point.
Points face(float foot) {
    Points pts;
    line(pts, X0, foot, 0.0f, X1, foot, 0.0f);
    line(pts, X1, foot, 0.0f, X1, ridge_y(X1), ridge_z(X1));
    for (float x = X1; x > X0; x -= 1.0f) pts.push_back({x, ridge_y(x), ridge_z(x)});
    line(pts, X0, ridge_y(X0), ridge_z(X0), X0, foot, 0.0f);
    pts.push_back(pts.front());
    return pts;
}

// The unit normal of a face rising by 15 over 15 towards the ridge.
std::vector<float> normal(float towards_ridge) {
    const float c = 1.0f / std::sqrt(2.0f);
    return {0.0f, -towards_ridge * c, c};
}

kvxtest::CurveBase roof() {
    kvxtest::CurveBase b;
    b.entries.push_back({{{normal(1.0f), face(Y0)}}, 0.0f, LEFT_SURFACE, {}});
    b.entries.push_back({{{normal(-1.0f), face(Y1)}}, 0.0f, RIGHT_SURFACE, {}});
    return b;
}

// The part database of the two surfaces: the header (11 records, 2 entities
// of kind 2), the stored parameters and fixed records at 0, then records 10
// and 11, active surfaces (kind 2, state 1).
std::string part_database() {
    std::vector<std::vector<float>> recs{{11, 0, 2}};
    for (int i = 2; i <= 9; ++i) recs.push_back({});
    recs.push_back({2, 0, 1, 0, 1001});
    recs.push_back({2, 0, 1, 0, 1002});
    return kvxtest::file_block_reals(12, recs);
}

} // namespace

int main(int argc, char** argv) {
    const std::filesystem::path dir = argc > 1 ? argv[1] : ".";
    try {
        const kvxtest::CurveBase b = roof();
        kvxtest::write_file(dir / "zone" / "base.dim", b.dim_bytes());
        kvxtest::write_file(dir / "zone" / "base.res", b.res_bytes());
        kvxtest::write_file(dir / "zone" / "basepart.bas", part_database());
        kvxtest::write_file(dir / "zone" / "outil1.zma", "  " + std::to_string(static_cast<int>(Z_MAX)) + ".\r\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_base: %s\n", e.what());
        return 1;
    }
    return 0;
}
