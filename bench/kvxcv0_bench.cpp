// Whole runs of kvxcv0 for operation code 710 on 50000, 100000 and 200000
// three-dimensional guide points (projected points, curves of 100 points
// across the part) against a limit contour of 1000 points that cuts most of
// them into several pieces: the clipping, the duplicates, the four linking
// passes and the toolpath. A second series takes curves of 10 points, so that
// the linking has ten times as many pieces. The program is the one built next
// to this benchmark (<build>/bin/kvxcv0); each case is made once in a
// temporary directory. Last, one ordering pass alone, by its grid search and
// by the scan over every piece.
//
//   cmake -S . -B build -G Ninja -DKVX_BENCH=ON && cmake --build build
//   build/bench/kvxcv0_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "compute/fileio.hpp"
#include "compute/toolpath.hpp"
#include "harness/harness.hpp"
#include "platform/record.hpp"
#include "programs/kvxcv0/linking.hpp"

namespace {

constexpr int LIMIT_POINTS = 1000;
constexpr float PI = 3.14159265f;

struct Case {
    kvxtest::WorkZone wz;

    Case(int points, int per_curve) {
        std::uint32_t seed = 11u;
        auto noise = [&seed] {
            seed = seed * 1103515245u + 12345u;
            return static_cast<float>((seed >> 8) & 0xFFFF) / 65536.0f;
        };
        // Projected points: a first record not used, then the curves, each
        // followed by a marker.
        std::vector<std::string> recs{kvxtest::reals({0.0f, 0.0f})};
        for (int done = 0; done < points;) {
            const float x0 = -100.0f + 200.0f * noise(), y0 = -100.0f + 200.0f * noise();
            const float a = 2.0f * PI * noise();
            const float step = 200.0f / static_cast<float>(per_curve);
            for (int k = 0; k < per_curve && done < points; ++k, ++done) {
                const float t = static_cast<float>(k) * step;
                const float x = x0 + t * std::cos(a) + 0.3f * std::sin(t), y = y0 + t * std::sin(a);
                recs.push_back(kvxtest::reals({x, y, 5.0f + 2.0f * std::sin(0.05f * (x + y))}));
            }
            recs.push_back(kvxtest::reals({99999.0f, 99999.0f, 99999.0f}));
        }
        kvxtest::write_file(wz.tmp_file("proj.res"), kvxtest::segmented(recs));
        // A closed wavy limit of 1000 points (the last one repeats the first).
        std::vector<std::string> limit;
        for (int k = 0; k < LIMIT_POINTS; ++k) {
            const float th = 2.0f * PI * static_cast<float>(k % (LIMIT_POINTS - 1)) / (LIMIT_POINTS - 1);
            const float r = 80.0f + 5.0f * std::sin(7.0f * th);
            limit.push_back(kvxtest::reals({r * std::cos(th), r * std::sin(th), 0.0f}));
        }
        kvxtest::write_file(wz.zone_file("outil1.bin"), kvxtest::segmented(limit));
        kvxtest::write_file(wz.zone_file("outil1.mul"),
                            "axes of tool 1\n1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 1\n"
                            "1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 1\n-100 100\n-100 100\n");
        kvxtest::ParameterFile par;
        par.values = {{1, 1.0f},  {2, 1.0f},    {3, 5.0f},  {9, 0.01f}, {18, 10.0f},
                      {20, 2.0f}, {28, 710.0f}, {40, 1.0f}, {114, 1.0f}};
        kvxtest::write_file(wz.tmp_file("outil.par"), par.bytes());
        wz.env["KVXUNITS"] = "mm";
        wz.env["CFGPATH"] = wz.root.str();
        wz.env["TXTPATH"] = wz.root.str();
    }
    void run() const {
        const kvxtest::RunResult r = kvxtest::run_program(kvxtest::program_path("kvxcv0"), wz.env, wz.root.path());
        if (r.status != 0) std::abort();
    }
};

Case& the_case(int points, int per_curve) {
    static std::map<std::pair<int, int>, std::unique_ptr<Case>> cases;
    auto& c = cases[{points, per_curve}];
    if (!c) c = std::make_unique<Case>(points, per_curve);
    return *c;
}

void BM_kvxcv0_710(benchmark::State& state) {
    Case& c = the_case(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) c.run();
    // The paths of the toolpath: the start points listed after the title.
    const std::string journal = kvxtest::read_file(c.wz.tmp_file("journal"));
    state.counters["paths"] = static_cast<double>(std::count(journal.begin(), journal.end(), '\n') - 1);
    state.SetLabel(std::to_string(state.range(0)) + " points, curves of " + std::to_string(state.range(1)));
}
BENCHMARK(BM_kvxcv0_710)
    ->Args({50000, 100})
    ->Args({100000, 100})
    ->Args({200000, 100})
    ->Args({50000, 10})
    ->Args({100000, 10})
    ->Args({200000, 10})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// The greedy ordering of one pass alone, on pieces of 1 to 4 points over a
// square of 1000: the grid search and the scan over every piece, which gives
// the same file.
struct OrderCase {
    kvxtest::WorkZone wz;
    OrderCase() { wz.export_env(); }
    void pieces(int count) {
        std::uint32_t seed = 5u;
        auto next = [&seed](std::uint32_t n) {
            seed = seed * 1664525u + 1013904223u;
            return (seed >> 8) % n;
        };
        const std::int32_t unit = cmp::freunit();
        std::int32_t ierr = 0;
        cmp::opensq(unit, "$TMP/iso1.dat", 2, ierr);
        cmp::ecosep(unit, 0);
        for (int p = 0; p < count; ++p) {
            const float x = static_cast<float>(next(100000)) * 0.01f, y = static_cast<float>(next(100000)) * 0.01f;
            const std::uint32_t n = 1 + next(4);
            for (std::uint32_t k = 0; k < n; ++k) cmp::ecores(unit, x + static_cast<float>(k), y, 0.0f, 0);
            cmp::ecosep(unit, 0);
        }
        plat::rec::close(unit);
    }
};

OrderCase& order_case() {
    static OrderCase c;
    return c;
}

void BM_ordonne(benchmark::State& state) {
    OrderCase& c = order_case();
    c.pieces(static_cast<int>(state.range(0)));
    const bool scan = state.range(1) != 0;
    for (auto _ : state) scan ? cv0::ordonne_direct(1) : cv0::ordonne(1);
    state.SetLabel(std::to_string(state.range(0)) + (scan ? " pieces, scan" : " pieces, grid"));
}
BENCHMARK(BM_ordonne)
    ->Args({5000, 0})
    ->Args({5000, 1})
    ->Args({20000, 0})
    ->Args({20000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

}  // namespace
