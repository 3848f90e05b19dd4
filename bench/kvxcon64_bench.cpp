// Whole runs of kvxcon64 on a large case: a curve base of 40 x 40 faces
// (the boundary of each a closed curve with a point every millimetre) under
// 300 wavy chains of 1200 points cut into pieces with short gaps, about
// 350000 points in all, so that the point store holds records beyond the
// 200000 kept in memory. And the nearest-section search of the band linking
// against a scan of every section.
//
//   cmake -S . -B build -G Ninja -DKVX_BENCH=ON && cmake --build build
//   build/bench/kvxcon64_bench
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "compute/markers.hpp"
#include "harness/harness.hpp"
#include "programs/kvxcon64/nearest.hpp"
#include "tests/support/chain_files.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int FACES = 40;  // per side, 10 mm each
constexpr int CHAINS = 300;
constexpr int POINTS = 1200;  // per chain, before the cuts into pieces
constexpr int PIECE = 50;

float ground(float x, float y) { return 5.0f + 3.0f * std::sin(x / 30.0f) + 3.0f * std::cos(y / 40.0f); }

kvxtest::CurveBase terrain() {
    kvxtest::CurveBase b;
    for (int i = 0; i < FACES; ++i)
        for (int j = 0; j < FACES; ++j) {
            const float x0 = 10.0f * static_cast<float>(i), y0 = 10.0f * static_cast<float>(j);
            const float z = ground(x0 + 5.0f, y0 + 5.0f);
            kvxtest::CurveBase::Curve c{{0, 0, 1}, {}};
            for (int k = 0; k < 10; ++k) c.points.push_back({x0 + static_cast<float>(k), y0, z});
            for (int k = 0; k < 10; ++k) c.points.push_back({x0 + 10, y0 + static_cast<float>(k), z});
            for (int k = 0; k < 10; ++k) c.points.push_back({x0 + 10 - static_cast<float>(k), y0 + 10, z});
            for (int k = 0; k <= 10; ++k) c.points.push_back({x0, y0 + 10 - static_cast<float>(k), z});
            b.entries.push_back({{c}, 0.0f, 10.0f, {}});
        }
    return b;
}

struct Case {
    kvxtest::WorkZone wz;
    Case() {
        const fs::path cfg = wz.root.path() / "cfg";
        fs::create_directories(cfg);
        wz.env["CFGPATH"] = cfg.string();
        wz.env["KVXUNITS"] = "mm";
        kvxtest::ParameterFile par;
        par.values = {{1, 1.0f}, {2, 1.0f}, {3, 2.0f}, {7, 1.0f}, {18, 5.0f}, {19, 2.0f}, {20, 2.0f}, {34, 1.0f}};
        kvxtest::write_file(wz.tmp_file("outil.par"), par.bytes());
        const kvxtest::CurveBase b = terrain();
        kvxtest::write_file(wz.zone_file("base.dim"), b.dim_bytes());
        kvxtest::write_file(wz.zone_file("base.res"), b.res_bytes());
        std::vector<std::vector<float>> db{{10, 0, 1}};
        for (int i = 2; i <= 9; ++i) db.push_back({});
        db.push_back({2, 0, 1});
        kvxtest::write_file(wz.zone_file("basepart.bas"), kvxtest::file_block_reals(12, db));
        kvxtest::write_file(wz.zone_file("outil1.zma"), "20.\r\n");
        std::vector<std::vector<float>> pts;
        std::vector<std::pair<std::int32_t, std::int32_t>> ranges;
        const float side = 10.0f * FACES;
        for (int c = 0; c < CHAINS; ++c) {
            const float y = (static_cast<float>(c) + 0.5f) * side / CHAINS;
            // Pieces of PIECE points with one point left out between them.
            for (int a = 0; a + PIECE <= POINTS; a += PIECE) {
                const auto first = static_cast<std::int32_t>(pts.size() + 2);
                for (int k = a + 1; k < a + PIECE; ++k) {
                    const float x = static_cast<float>(k) * side / POINTS;
                    const float yk = y + 0.3f * std::sin(static_cast<float>(k) / 5.0f);
                    pts.push_back({x, yk, ground(x, yk) + 2.0f});
                }
                ranges.push_back({first, static_cast<std::int32_t>(pts.size() + 1)});
            }
        }
        kvxtest::write_file(wz.tmp_file("kvxcon.res"), kvxtest::chain_res_file(2.0f, 0, pts));
        kvxtest::write_file(wz.tmp_file("kvxcon.tab"), kvxtest::chain_tab_file(ranges));
    }
    void run() const {
        fs::remove(wz.tmp_file("erreur.tmp"));
        const kvxtest::RunResult r = kvxtest::run_program(kvxtest::program_path("kvxcon64"), wz.env, wz.root.path());
        if (r.status != 0 || fs::exists(wz.tmp_file("erreur.tmp"))) std::abort();
    }
};

void BM_kvxcon64(benchmark::State& state) {
    static Case c;
    for (auto _ : state) c.run();
}
BENCHMARK(BM_kvxcon64)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The order of the band linking: from each point taken, the nearest of the
// remaining ones next. Arg 1: the grid search; arg 0: a scan of every point.
void BM_nearest(benchmark::State& state) {
    std::vector<con64::Point3> pts;
    std::uint32_t seed = 64u;
    for (int i = 0; i < 20000; ++i) {
        seed = seed * 1103515245u + 12345u;
        const float x = static_cast<float>((seed >> 8) & 0xFFFF) / 64.0f;
        seed = seed * 1103515245u + 12345u;
        const float y = static_cast<float>((seed >> 8) & 0xFFFF) / 64.0f;
        pts.push_back({x, y, 5.0f});
    }
    for (auto _ : state) {
        con64::Point3 p{cmp::SEPARATOR, cmp::SEPARATOR, cmp::SEPARATOR};
        std::size_t k = 0;
        float d = 0.0f;
        if (state.range(0) != 0) {
            con64::NearestPoints near;
            near.build(pts);
            while (near.nearest(p, k, d)) {
                near.remove(k);
                p = pts[k];
            }
        } else {
            std::vector<bool> gone(pts.size(), false);
            while (con64::nearest_scan(pts, gone, p, k, d)) {
                gone[k] = true;
                p = pts[k];
            }
        }
        benchmark::DoNotOptimize(k);
    }
    state.SetLabel(state.range(0) != 0 ? "grid" : "scan");
}
BENCHMARK(BM_nearest)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
