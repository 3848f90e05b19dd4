// Whole runs of kvxcon62 on a full-size case: 2000 passes of 200 points in
// each of t1.res and t2.res (the 400000-point limit of a pass file), both
// variants. The program is the one built next to this benchmark
// (<build>/bin/kvxcon62); the case is made once in a temporary directory.
//
//   cmake -S . -B build -G Ninja -DKVX_BENCH=ON && cmake --build build
//   build/bench/kvxcon62_bench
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

constexpr int PASSES = 2000;
constexpr int POINTS = 200;
constexpr float STEP = 1.0f;

std::uint32_t g_seed = 7u;
float noise() {
    g_seed = g_seed * 1103515245u + 12345u;
    return static_cast<float>((g_seed >> 8) & 0xFFFF) / 32768.0f - 1.0f;
}

// Passes of feature points along smooth curves, with a little noise, a few
// near-duplicates and stray points.
std::string pass_file() {
    std::vector<std::string> recs{kvxtest::reals({STEP, 0.0f})};
    for (int p = 0; p < PASSES; ++p) {
        const float x = static_cast<float>(p) * STEP;
        for (int k = 0; k < POINTS; ++k) {
            const float y = static_cast<float>(k) * 3.0f + 0.5f * std::sin(x * 0.01f + static_cast<float>(k)) +
                            0.05f * noise();
            const float z = 10.0f + 5.0f * std::sin(y * 0.02f) + 0.02f * noise();
            const float v = 5000.0f + 2500.0f * noise();
            if (k % 50 == 7) recs.push_back(kvxtest::reals({x, y + 5.0f * noise() + 1.5f, z + 2.0f, v}));
            else recs.push_back(kvxtest::reals({x, y, z, v}));
        }
        recs.push_back(kvxtest::reals({99999.0f, 99999.0f, 99999.0f, 0.0f}));
    }
    return kvxtest::segmented(recs);
}

struct Case {
    kvxtest::WorkZone wz;
    Case() {
        const fs::path cfg = wz.root.path() / "cfg";
        kvxtest::write_file(cfg / "para37.con", "5000.\r\n");
        kvxtest::ParameterFile par;  // a short file is read as far as it goes
        par.count = 7;
        par.values = {{1, 1.0f}, {2, 1.0f}, {3, 1.0f}, {4, 1.0f}, {5, 1.0f}, {6, 1.0f}, {7, STEP}};
        kvxtest::write_file(wz.tmp_file("outil.par"), par.bytes());
        kvxtest::write_file(wz.tmp_file("t1.res"), pass_file());
        kvxtest::write_file(wz.tmp_file("t2.res"), pass_file());
        wz.env["CFGPATH"] = cfg.string();
        wz.env["KVXUNITS"] = "mm";
    }
    void run() const {
        const kvxtest::RunResult r = kvxtest::run_program(kvxtest::program_path("kvxcon62"), wz.env, wz.root.path());
        if (r.status != 0) std::abort();
    }
};

Case& the_case() {
    static Case c;
    return c;
}

void BM_kvxcon62(benchmark::State& state) {
    Case& c = the_case();
    const fs::path marker = c.wz.tmp_file("con3d.tmp");
    if (state.range(0) != 0) kvxtest::write_file(marker, "");
    else fs::remove(marker);
    for (auto _ : state) c.run();
    state.SetLabel(state.range(0) != 0 ? "filtre3d" : "filtre");
}
BENCHMARK(BM_kvxcon62)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
