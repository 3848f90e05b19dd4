// Writes the example input of the curve operations: tool 1's axis system
// and view window, its guide curves, its limit contour and entry points, the
// installation's message texts, and the parameter files of the two runs.
//
//   make_curves [directory]     (default: the current directory)
//
// It writes <directory>/zone/outil1.mul, outil1.cur, outil1.bin, outil1.per,
// <directory>/TXT/textg.uk and <directory>/par/outil710.par, outil720.par.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "harness/harness.hpp"

namespace {

namespace fs = std::filesystem;

struct Xyz {
    float x, y, z;
};

std::string polyline(const std::vector<Xyz>& pts) {
    std::string s = std::to_string(pts.size()) + " 1 22 0.0\n";
    for (const Xyz& p : pts) {
        char line[80];
        std::snprintf(line, sizeof line, "%g %g %g\n", static_cast<double>(p.x), static_cast<double>(p.y),
                      static_cast<double>(p.z));
        s += line;
    }
    return s;
}

// The guide curves, flat on the top face (z = 0) of a 70 x 50 plate:
//  - a pocket outline, a closed rectangle;
//  - a slot across the whole plate, which the limit cuts at both edges;
//  - two strokes of an engraving, the second starting 0.05 after the first
//    ends: the linking joins them into one path;
//  - a quarter arc (type 14) of radius 8 about (55, 12).
std::string curves() {
    std::string s;
    s += polyline({{10, 10, 0}, {30, 10, 0}, {30, 30, 0}, {10, 30, 0}, {10, 10, 0}});
    s += polyline({{-20, 40, 0}, {90, 40, 0}});
    s += polyline({{40, 20, 0}, {48, 28, 0}});
    s += polyline({{48.05f, 28, 0}, {60, 30, 0}, {62, 36, 0}});
    s += "1 1 14 0.0\n0 1.5707963\n8\n55 12 0\n1 0 0\n0 1 0\n0 0 1\n0 0 0\n";
    return s;
}

// The limit: the plate's outline, 0 .. 70 by 0 .. 50, closed.
std::string limit() {
    std::vector<std::string> recs;
    for (const Xyz& p : std::vector<Xyz>{{0, 0, 0}, {70, 0, 0}, {70, 50, 0}, {0, 50, 0}, {0, 0, 0}})
        recs.push_back(kvxtest::reals({p.x, p.y, p.z}));
    return kvxtest::segmented(recs);
}

// The lines of textg that the programs print; the others are placeholders.
std::string texts() {
    std::vector<std::string> lines(180, "-");
    lines[65] = "Entry points";
    lines[77] = "Envelope of the tool";
    lines[83] = "Not enough points to chain";
    lines[138] = "Writing the toolpath";
    lines[147] = "Start points of the paths";
    lines[165] = "Curve machining";
    lines[177] = "Chaining of the contours, phase";
    std::string s;
    for (const std::string& l : lines) s += l + "\n";
    return kvxtest::crlf(s);
}

// Tool 1: tool radius 3, curve tolerance 0.01, clearance 10, approach
// height 2, the limit from outil1.bin, lead-in radius 4.
std::string parameters(float code) {
    kvxtest::ParameterFile par;
    par.values = {{1, 1.0f},  {2, 1.0f},  {3, 3.0f},  {9, 0.01f}, {18, 10.0f},
                  {20, 2.0f}, {28, code}, {36, 4.0f}, {40, 1.0f}};
    return par.bytes();
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::current_path();
        kvxtest::write_file(dir / "zone/outil1.mul",
                            "axes of tool 1: the CAD system\n"
                            "1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 1\n"
                            "1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 1\n"
                            "-10 80\n-10 60\n");
        kvxtest::write_file(dir / "zone/outil1.cur", curves());
        kvxtest::write_file(dir / "zone/outil1.bin", limit());
        kvxtest::write_file(dir / "zone/outil1.per", "12 8 0\n45 42 0\n");
        kvxtest::write_file(dir / "TXT/textg.uk", texts());
        kvxtest::write_file(dir / "par/outil710.par", parameters(710.0f));
        kvxtest::write_file(dir / "par/outil720.par", parameters(720.0f));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_curves: %s\n", e.what());
        return 1;
    }
    return 0;
}
