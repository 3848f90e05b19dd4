// Whole runs of kvxcrv on a full-size case: a guide curve of 50000 records
// (500 straight pieces of 99 points, each closed by its marker), around
// each piece a closed pass of 100 points at 5 from it, and a lead-in point
// below each pass, so that every lead-in point weighs 500 passes and every
// lead arc is tested against the whole guide curve. The program is the one
// built next to this benchmark (<build>/bin/kvxcrv); the case is made once in
// a temporary directory.
//
//   cmake -S . -B build -G Ninja -DKVX_BENCH=ON && cmake --build build
//   build/bench/kvxcrv_bench
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "harness/harness.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int COLUMNS = 25;
constexpr int ROWS = 20;
constexpr int GUIDE_POINTS = 99;  // per piece, then its marker
constexpr int SIDE_POINTS = 25;   // per side of a pass
constexpr float LENGTH = 20.0f;   // of a guide piece
constexpr float GAP = 5.0f;       // from a guide piece to its pass
constexpr float PITCH_X = 40.0f, PITCH_Y = 30.0f;

std::string guide_curve() {
    std::vector<std::string> recs{kvxtest::reals({99999.0f, 99999.0f, 99999.0f})};
    for (int r = 0; r < ROWS; ++r)
        for (int c = 0; c < COLUMNS; ++c) {
            const float x0 = static_cast<float>(c) * PITCH_X, y0 = static_cast<float>(r) * PITCH_Y;
            for (int k = 0; k < GUIDE_POINTS; ++k)
                recs.push_back(kvxtest::reals({x0 + LENGTH * static_cast<float>(k) / (GUIDE_POINTS - 1), y0, 1.0f}));
            recs.push_back(kvxtest::reals({100000.0f, 100000.0f, 100000.0f}));
        }
    return kvxtest::segmented(recs);
}

// A rectangle at GAP around each guide piece, anticlockwise, 100 points
// with the first repeated at the end.
std::string old_toolpath() {
    std::vector<kvxtest::ToolpathPoint> pts;
    for (int r = 0; r < ROWS; ++r)
        for (int c = 0; c < COLUMNS; ++c) {
            const float x0 = static_cast<float>(c) * PITCH_X - GAP, y0 = static_cast<float>(r) * PITCH_Y - GAP;
            const float w = LENGTH + 2 * GAP, h = 2 * GAP;
            const float corner[5][2] = {{x0, y0}, {x0 + w, y0}, {x0 + w, y0 + h}, {x0, y0 + h}, {x0, y0}};
            for (int s = 0; s < 4; ++s)
                for (int k = 0; k < SIDE_POINTS; ++k) {
                    const float t = static_cast<float>(k) / SIDE_POINTS;
                    pts.push_back({corner[s][0] + t * (corner[s + 1][0] - corner[s][0]),
                                   corner[s][1] + t * (corner[s + 1][1] - corner[s][1]), -1.0f, -1003});
                }
            pts.push_back({x0, y0, -1.0f, -1003});
            pts.push_back({99999.0f, 99999.0f, 99999.0f, -1001});
        }
    return kvxtest::toolpath(3.0f, 0, pts);
}

std::string lead_in_points() {
    std::string text;
    for (int r = 0; r < ROWS; ++r)
        for (int c = 0; c < COLUMNS; ++c)
            text += std::to_string(static_cast<float>(c) * PITCH_X + 7.0f) + " " +
                    std::to_string(static_cast<float>(r) * PITCH_Y - GAP - 4.0f) + " 0\n";
    return text;
}

struct Case {
    kvxtest::WorkZone wz;
    kvxtest::ParameterFile par;
    Case() {
        par.values = {{1, 1.0f}, {2, 1.0f}, {3, 3.0f}, {18, 5.0f}, {20, 2.0f}, {28, 720.0f}, {36, 3.0f}};
        kvxtest::write_file(wz.zone_file("outil1.res"), old_toolpath());
        kvxtest::write_file(wz.zone_file("outil1.per"), lead_in_points());
        kvxtest::write_file(wz.tmp_file("curve.ori"), guide_curve());
        wz.env["KVXUNITS"] = "mm";
        wz.env["KVXLANG"] = "eng";
        wz.env["TXTPATH"] = wz.root.str();
    }
    void run() const {
        // The parameter file is written back by every run: start from the same one.
        kvxtest::write_file(wz.tmp_file("outil.par"), par.bytes());
        const kvxtest::RunResult r = kvxtest::run_program(kvxtest::program_path("kvxcrv"), wz.env, wz.root.path());
        if (r.status != 0 || !r.out.empty()) std::abort();
    }
};

Case& the_case() {
    static Case c;
    return c;
}

void BM_kvxcrv(benchmark::State& state) {
    Case& c = the_case();
    for (auto _ : state) c.run();
}
BENCHMARK(BM_kvxcrv)->Unit(benchmark::kMillisecond);

}  // namespace
