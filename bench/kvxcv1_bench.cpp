// Whole runs of kvxcv1 on a full-size case: 100 wavy guide curves of 1951
// points 0.25 apart, as kvxcv0 leaves them in $TMP/essai.dat (groups of 51
// points sharing their joints: 3900 groups, the most the curve table takes
// with 100 curves of this length), with a tool of radius 0.5. The envelope
// gives some 700000 points, so the chaining also goes through kvxcon.tmp.
// The program is the one built next to this benchmark (<build>/bin/kvxcv1);
// the case is made once in a temporary directory.
//
//   cmake -S . -B build -G Ninja -DKVX_BENCH=ON && cmake --build build
//   build/bench/kvxcv1_bench
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "harness/harness.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int CURVES = 100;
constexpr int POINTS = 1951;
constexpr int GROUP = 51;
constexpr float SPACING = 0.25f;
constexpr float GAP = 1.5f;  // between neighbouring curves

std::string separator() { return kvxtest::reals({99999.0f, 99999.0f, 99999.0f}); }

struct Case {
    kvxtest::WorkZone wz;
    Case() {
        std::vector<std::string> recs{separator()};
        float xmax = 0.0f, ymin = 0.0f, ymax = 0.0f;
        for (int c = 0; c < CURVES; ++c) {
            std::vector<std::string> pts;
            for (int i = 0; i < POINTS; ++i) {
                const float x = static_cast<float>(i) * SPACING;
                const float y = static_cast<float>(c) * GAP + 0.3f * std::sin(0.05f * x + static_cast<float>(c));
                const float z = 5.0f + std::sin(0.01f * x);
                pts.push_back(kvxtest::reals({x, y, z}));
                xmax = std::max(xmax, x);
                ymin = std::min(ymin, y);
                ymax = std::max(ymax, y);
            }
            for (std::size_t first = 0; first + 1 < pts.size(); first += GROUP - 1) {
                for (std::size_t i = first; i < pts.size() && i < first + GROUP; ++i) recs.push_back(pts[i]);
                recs.push_back(separator());
            }
        }
        kvxtest::write_file(wz.tmp_file("essai.dat"), kvxtest::segmented(recs));
        kvxtest::write_file(wz.tmp_file("cur.lim"), kvxtest::list_line({0.0f, xmax, ymin, ymax}));
        std::vector<std::string> limit;
        for (auto [x, y] : {std::pair{-10.0f, -10.0f},
                            {xmax + 10, -10.0f},
                            {xmax + 10, ymax + 10},
                            {-10.0f, ymax + 10},
                            {-10.0f, -10.0f}})
            limit.push_back(kvxtest::reals({x, y, 0.0f}));
        kvxtest::write_file(wz.zone_file("outil1.bin"), kvxtest::segmented(limit));
        kvxtest::ParameterFile par;
        par.count = 100;
        par.values = {{1, 1.0f},      {2, 1.0f},      {3, 0.495f},    {9, 0.01f},   {18, 50.0f}, {20, 5.0f},
                      {23, -1003.0f}, {24, -1002.0f}, {25, -1001.0f}, {28, 720.0f}, {40, 1.0f}};
        kvxtest::write_file(wz.tmp_file("outil.par"), par.bytes());
        wz.env["KVXUNITS"] = "mm";
    }
    void run() const {
        const kvxtest::RunResult r =
            kvxtest::run_program(kvxtest::program_path("kvxcv1"), wz.env, wz.root.path(), {}, 600);
        if (r.status != 0 || fs::exists(wz.tmp_file("erreur.tmp"))) std::abort();
    }
};

Case& the_case() {
    static Case c;
    return c;
}

void BM_kvxcv1(benchmark::State& state) {
    Case& c = the_case();
    for (auto _ : state) c.run();
}
BENCHMARK(BM_kvxcv1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
