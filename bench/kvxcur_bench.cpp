// The band of kvxcur at full size: a guide of 50000 edges (a wave along x)
// swept by 20000 lines x = constant and the lines y = constant across it;
// the merging of one line's chords as their count grows; and whole runs of
// the program on a guide curve file just below the re-read limit.
//
//   cmake -S . -B build -G Ninja -DKVX_BENCH=ON && cmake --build build
//   build/bench/kvxcur_bench
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "harness/harness.hpp"
#include "programs/kvxcur/band.hpp"

namespace {

constexpr float RADIUS = 2.0f;
constexpr float DMAX = 0.01f;

float scan_step() {
    const float rest = RADIUS - DMAX;
    return 2.0f * std::sqrt(RADIUS * RADIUS - rest * rest);
}

// y = 5 sin(x / 10) over 50000 edges, so that 20000 lines x = constant
// cross it.
struct Wave {
    std::vector<float> X, Y;
    float xmin = 0.0f, xmax = 0.0f, ymin = -5.0f, ymax = 5.0f;
    explicit Wave(std::size_t edges) {
        xmax = 20000.0f * scan_step() - 2.0f * RADIUS;
        for (std::size_t k = 0; k <= edges; ++k) {
            const float x = xmax * static_cast<float>(k) / static_cast<float>(edges);
            X.push_back(x);
            Y.push_back(5.0f * std::sin(x / 10.0f));
        }
    }
};

void BM_offzone(benchmark::State& state) {
    const Wave w(static_cast<std::size_t>(state.range(0)));
    std::size_t ends = 0;
    for (auto _ : state) {
        std::vector<cur::EndPoint> a, b;
        cur::offzone(w.X, w.Y, w.xmin, w.xmax, w.ymin, w.ymax, RADIUS, scan_step(), 0, 0, a, b);
        ends = a.size() + b.size();
        benchmark::DoNotOptimize(a.data());
    }
    state.counters["ends"] = static_cast<double>(ends);
}
BENCHMARK(BM_offzone)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);

// One line's chords: n overlapping chords in random order, a tenth long.
void BM_fusint(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> at(0.0f, static_cast<float>(n)), len(0.06f, 4.0f);
    std::vector<float> T;
    std::vector<std::size_t> L;
    for (std::size_t j = 0; j < n; ++j) {
        const float a = at(rng), l = j % 10 == 0 ? 3.0f * len(rng) : len(rng);
        if (l > RADIUS) L.push_back(T.size());
        T.push_back(a);
        T.push_back(a + l);
    }
    std::vector<float> P;
    for (auto _ : state) {
        cur::fusint(T, L, P);
        benchmark::DoNotOptimize(P.data());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_fusint)->RangeMultiplier(10)->Range(100, 100000)->Complexity();

// A tool whose curve file holds three wave polylines of 13000 points.
struct RunCase {
    kvxtest::WorkZone wz;
    RunCase() {
        std::ostringstream f;
        for (int c = 0; c < 3; ++c) {
            f << 13000 << " 1 22 0.0\n";
            for (int k = 0; k < 13000; ++k) {
                const double x = 0.2 * k;
                f << x << ' ' << 5.0 * std::sin(x / 10.0) + 20.0 * c << " 0\n";
            }
        }
        kvxtest::write_file(wz.zone_file("outil1.cur"), f.str());
        kvxtest::write_file(wz.zone_file("outil1.mul"), kvxtest::read_file(kvxtest::data_path("axes/identity.mul")));
        kvxtest::ParameterFile par;
        par.values = {{1, 1.0f}, {2, 1.0f}, {3, RADIUS}, {9, DMAX}, {28, 720.0f}};
        kvxtest::write_file(wz.tmp_file("outil.par"), par.bytes());
        wz.env["KVXUNITS"] = "mm";
    }
    void run() const {
        const kvxtest::RunResult r = kvxtest::run_program(kvxtest::program_path("kvxcur"), wz.env, wz.root.path());
        if (r.status != 0) std::abort();
    }
};

void BM_kvxcur(benchmark::State& state) {
    static RunCase c;
    for (auto _ : state) c.run();
}
BENCHMARK(BM_kvxcur)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
