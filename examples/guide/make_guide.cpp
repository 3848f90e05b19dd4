// Writes the inputs of the guide family that the tool's curve and axis
// system do not give: the toolpath an earlier contouring operation left for
// tool 1, the user's lead-in points, and the parameter files of the runs.
//
//   make_guide [directory]     (default: the current directory)
//
// It writes <directory>/zone/outil1.res, zone/outil1.per, tmp/outil.par and
// tmp/outil710.par. The passes follow the guide curve of zone/outil1.cur at
// the clearance radius RLIM = 3 + 0.5: the U-shaped outline offset outwards
// (round about its outer corners) and inwards (round about the slot's
// corners), and the quarter circle offset outwards (cut clockwise) and
// inwards. Each pass starts with its approach point and ends with a
// separator record.
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <numbers>
#include <vector>

#include "harness/harness.hpp"

namespace {

namespace fs = std::filesystem;

constexpr float RLIM = 3.5f;     // tool radius 3 and allowance 0.5
constexpr float DEPTH = -2.0f;   // the passes cut 2 below the guide curve
constexpr float SEP = 99999.0f;  // a separator record ends a pass
constexpr int CUT = -1003, APPROACH = -1002, RAPID = -1001;

struct P {
    double x, y;
};

// The guide outline of zone/outil1.cur, anticlockwise, without its closing
// point.
const std::vector<P> OUTLINE{{0, 0}, {40, 0}, {40, 25}, {25, 25}, {25, 12}, {15, 12}, {15, 25}, {0, 25}};
const P ARC_CENTRE{55, 0};
constexpr double ARC_RADIUS = 8;

// Points of the circle about c of radius r from angle a0 to a1 (degrees),
// `steps` equal steps, both ends included.
void arc(std::vector<P>& out, P c, double r, double a0, double a1, int steps) {
    for (int k = 0; k <= steps; ++k) {
        const double a = (a0 + (a1 - a0) * k / steps) * std::numbers::pi / 180.0;
        out.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
    }
}

// The outline moved by d to its right (outwards for d > 0), closed on its
// first point. Where the offset leaves a corner on its outer side it goes
// round it in steps of 10 degrees (every point then lies d from the
// corner); elsewhere its edges meet at the corner. The corners are right
// angles.
std::vector<P> offset_outline(double d) {
    std::vector<P> out;
    const std::size_t n = OUTLINE.size();
    for (std::size_t k = 0; k < n; ++k) {
        const P a = OUTLINE[(k + n - 1) % n], v = OUTLINE[k], b = OUTLINE[(k + 1) % n];
        const double ux = (v.x - a.x) / std::hypot(v.x - a.x, v.y - a.y),
                     uy = (v.y - a.y) / std::hypot(v.x - a.x, v.y - a.y);
        const double wx = (b.x - v.x) / std::hypot(b.x - v.x, b.y - v.y),
                     wy = (b.y - v.y) / std::hypot(b.x - v.x, b.y - v.y);
        const double turn = ux * wy - uy * wx;  // > 0: a left turn
        if (turn * d > 0) {
            const double a0 = std::atan2(-ux * d, uy * d) * 180.0 / std::numbers::pi;
            arc(out, v, std::fabs(d), a0, a0 + (turn > 0 ? 90.0 : -90.0), 9);
        } else {
            out.push_back({v.x + d * (uy + wy), v.y + d * (-ux - wx)});
        }
    }
    out.push_back(out.front());
    return out;
}

void add_pass(std::vector<kvxtest::ToolpathPoint>& path, const std::vector<P>& pass) {
    auto f = [](double v) { return static_cast<float>(v); };
    path.push_back({f(pass.front().x), f(pass.front().y), DEPTH, APPROACH});
    for (const P& p : pass) path.push_back({f(p.x), f(p.y), DEPTH, CUT});
    path.push_back({SEP, SEP, SEP, RAPID});
}

std::string toolpath() {
    std::vector<kvxtest::ToolpathPoint> path;
    add_pass(path, offset_outline(RLIM));
    add_pass(path, offset_outline(-RLIM));
    std::vector<P> outside, inside;
    arc(outside, ARC_CENTRE, ARC_RADIUS + RLIM, 90, 0, 18);
    arc(inside, ARC_CENTRE, ARC_RADIUS - RLIM, 0, 90, 9);
    add_pass(path, outside);
    add_pass(path, inside);
    return kvxtest::toolpath(3.0f, 0, path);
}

// Tool 1: radii 3 and 2, chord tolerance 0.01, allowance 0.5, the move
// codes, clearance 10 and approach height 2 for the rapid moves, lead arcs
// of radius 6.
std::string parameters(float code) {
    kvxtest::ParameterFile par;
    par.values = {{1, 1.0f},  {2, 1.0f},      {3, 3.0f},      {4, 2.0f},      {9, 0.01f}, {10, 0.5f}, {18, 10.0f},
                  {20, 2.0f}, {23, -1003.0f}, {24, -1002.0f}, {25, -1001.0f}, {28, code}, {36, 6.0f}};
    return par.bytes();
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::current_path();
        kvxtest::write_file(dir / "zone/outil1.res", toolpath());
        // Taken in this order: the outer arc, the inner outline (from under
        // the slot), the outer outline (from below it).
        kvxtest::write_file(dir / "zone/outil1.per", "62 14 0\n20 5.5 0\n20 -8 0\n");
        kvxtest::write_file(dir / "tmp/outil.par", parameters(720.0f));
        kvxtest::write_file(dir / "tmp/outil710.par", parameters(710.0f));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_guide: %s\n", e.what());
        return 1;
    }
    return 0;
}
