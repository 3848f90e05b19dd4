// Writes the example input of kvxcv2 on tool 5: the files that kvxcv0 and
// kvxcv1 leave for it in the temporary directory, for two guide curves, a
// square pocket outline and a straight groove beside it.
//
//   make_curves [directory]     (default: the current directory)
//
// It writes <directory>/tmp/outil.par, iso1.dat, essai.dat, outil.poi and
// kvxcon.sup. The output is the same on every run.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "harness/harness.hpp"

namespace {

constexpr float SEP = 99999.0f;
constexpr std::int32_t CUT = -1003, RAPID = -1001;
constexpr float RADIUS = 2.0f;  // tool radius: the passes run 2 mm off the curves

struct P2 {
    float x, y;
};
using Path = std::vector<P2>;

const Path SQUARE{{0, 0}, {20, 0}, {20, 20}, {0, 20}, {0, 0}};
const Path GROOVE{{30, 0}, {30, 20}};
const Path AROUND_SQUARE{{-2, -2}, {22, -2}, {22, 22}, {-2, 22}, {-2, -2}};
const Path AROUND_GROOVE{{28, -2}, {32, -2}, {32, 22}, {28, 22}, {28, -2}};

// Points every `step` along a polyline, both ends included.
Path densify(const Path& corners, float step) {
    Path out;
    for (std::size_t i = 0; i + 1 < corners.size(); ++i) {
        const P2 a = corners[i], b = corners[i + 1];
        const int n = static_cast<int>(std::fmax(std::fabs(b.x - a.x), std::fabs(b.y - a.y)) / step);
        for (int k = 0; k < n; ++k) {
            const float t = static_cast<float>(k) / static_cast<float>(n);
            out.push_back({a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t});
        }
    }
    out.push_back(corners.back());
    return out;
}

std::string parameters() {
    kvxtest::ParameterFile f;
    f.count = 100;
    f.values = {{1, 1.0f},      {2, 5.0f},      {3, RADIUS},    {18, 10.0f},  {20, 2.0f},
                {23, -1003.0f}, {24, -1002.0f}, {25, -1001.0f}, {28, 740.0f}, {36, 3.0f}};
    return f.bytes();
}

// The chained guide paths of kvxcv0: toolpath record lines, a separator
// before and after every path.
std::string chained_paths() {
    std::string s = kvxtest::toolpath_line(SEP, SEP, SEP, 0);
    for (const Path* p : {&SQUARE, &GROOVE}) {
        for (P2 q : *p) s += kvxtest::toolpath_line(q.x, q.y, 0.0f, 0);
        s += kvxtest::toolpath_line(SEP, SEP, SEP, 0);
    }
    return s;
}

// The densified guide curves of kvxcv0 (every 0.5 mm), segmented records.
std::string guide_curves() {
    std::vector<std::string> recs{kvxtest::reals({SEP, SEP, SEP})};
    for (const Path* p : {&SQUARE, &GROOVE}) {
        for (P2 q : densify(*p, 0.5f)) recs.push_back(kvxtest::reals({q.x, q.y, 0.0f}));
        recs.push_back(kvxtest::reals({SEP, SEP, SEP}));
    }
    return kvxtest::segmented(recs);
}

// The user's lead-in points as kvxcv0 hands them on: 1000, the sense, 0,
// then x, y and the lead-in radius of each.
std::string entry_points() {
    return kvxtest::integer_line({1000, 1, 0}) + kvxtest::list_line({-5.0f, 10.0f, 3.0f}) +
           kvxtest::list_line({35.0f, 10.0f, 3.0f});
}

// The closed contour passes of kvxcv1, one around each curve.
std::string contour_passes() {
    std::string head = kvxtest::list_line({RADIUS});
    std::string s = head.substr(0, head.size() - 2) + kvxtest::integer_line({0, 0, 0});
    for (const Path* p : {&AROUND_SQUARE, &AROUND_GROOVE}) {
        const Path pts = densify(*p, 1.0f);
        s += kvxtest::toolpath_line(pts.front().x, pts.front().y, 0.0f, RAPID);
        for (P2 q : pts) s += kvxtest::toolpath_line(q.x, q.y, 0.0f, CUT);
        s += kvxtest::toolpath_line(pts.front().x, pts.front().y, 0.0f, CUT);
    }
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const std::filesystem::path dir = argc > 1 ? argv[1] : ".";
        kvxtest::write_file(dir / "tmp" / "outil.par", parameters());
        kvxtest::write_file(dir / "tmp" / "iso1.dat", chained_paths());
        kvxtest::write_file(dir / "tmp" / "essai.dat", guide_curves());
        kvxtest::write_file(dir / "tmp" / "outil.poi", entry_points());
        kvxtest::write_file(dir / "tmp" / "kvxcon.sup", contour_passes());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_curves: %s\n", e.what());
        return 1;
    }
    return 0;
}
