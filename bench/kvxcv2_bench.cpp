// Whole runs of kvxcv2 on a case of many guide pieces: a winding guide
// curve of 16000 pieces, 0.5 mm apart end to end and stored in a shuffled
// order, that the linking chains back into one path, with its densified
// curve, one contour pass along it and an entry point. The program is the
// one built next to this benchmark (<build>/bin/kvxcv2); the case is made
// once in a temporary directory.
//
//   cmake -S . -B build -G Ninja -DKVX_BENCH=ON && cmake --build build
//   build/bench/kvxcv2_bench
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

constexpr int PIECES = 16000;
constexpr float SEP = 99999.0f;

struct P2 {
    float x, y;
};

std::uint32_t g_seed = 11u;
std::uint32_t next_random() {
    g_seed = g_seed * 1103515245u + 12345u;
    return g_seed >> 8;
}

// Point t of the guide curve: a sine wave along x.
P2 curve(float t) { return {t, 20.0f * std::sin(t / 15.0f)}; }

struct Case {
    kvxtest::WorkZone wz;
    Case() {
        kvxtest::ParameterFile par;
        par.count = 100;
        par.values = {{1, 1.0f},      {2, 5.0f},      {3, 2.0f},      {18, 10.0f},  {20, 2.0f},
                      {23, -1003.0f}, {24, -1002.0f}, {25, -1001.0f}, {28, 740.0f}, {36, 3.0f}};
        kvxtest::write_file(wz.tmp_file("outil.par"), par.bytes());
        kvxtest::write_file(wz.zone_file("outil5.zma"), kvxtest::list_line({5.0f}));

        // Piece k runs from t = 3k to 3k + 2.5 in three points.
        std::vector<int> order(PIECES);
        for (int k = 0; k < PIECES; ++k) order[static_cast<std::size_t>(k)] = k;
        for (std::size_t k = order.size(); k > 1; --k) std::swap(order[k - 1], order[next_random() % k]);
        std::string iso = kvxtest::toolpath_line(SEP, SEP, SEP, 0);
        for (int k : order) {
            for (float dt : {0.0f, 1.25f, 2.5f}) {
                const P2 p = curve(3.0f * static_cast<float>(k) + dt);
                iso += kvxtest::toolpath_line(p.x, p.y, 0.0f, 0);
            }
            iso += kvxtest::toolpath_line(SEP, SEP, SEP, 0);
        }
        paths = iso;

        std::vector<std::string> guide{kvxtest::reals({SEP, SEP, SEP})};
        std::string sup = kvxtest::list_line({2.0f});
        sup = sup.substr(0, sup.size() - 2) + kvxtest::integer_line({0, 0, 0});
        const float end = 3.0f * PIECES;
        for (float t = 0.0f; t <= end; t += 0.5f) {
            const P2 p = curve(t);
            guide.push_back(kvxtest::reals({p.x, p.y, 0.0f}));
            sup += kvxtest::toolpath_line(p.x, p.y - 2.0f, 0.0f, t == 0.0f ? -1001 : -1003);
        }
        guide.push_back(kvxtest::reals({SEP, SEP, SEP}));
        kvxtest::write_file(wz.tmp_file("essai.dat"), kvxtest::segmented(guide));
        kvxtest::write_file(wz.tmp_file("kvxcon.sup"), sup);
        const P2 e = curve(100.0f);
        entries = kvxtest::integer_line({1000, 1, 0}) + kvxtest::list_line({e.x, e.y - 5.0f, 3.0f});
    }
    std::string paths, entries;
};

void BM_kvxcv2_many_pieces(benchmark::State& state) {
    static Case c;
    for (auto _ : state) {
        state.PauseTiming();
        kvxtest::write_file(c.wz.tmp_file("iso1.dat"), c.paths);
        kvxtest::write_file(c.wz.tmp_file("outil.poi"), c.entries);
        fs::remove(c.wz.tmp_file("erreur.tmp"));
        state.ResumeTiming();
        const kvxtest::RunResult r = kvxtest::run_program(kvxtest::program_path("kvxcv2"), c.wz.env, c.wz.root.path());
        if (r.status != 0 || fs::exists(c.wz.tmp_file("erreur.tmp"))) state.SkipWithError("kvxcv2 failed");
    }
}
BENCHMARK(BM_kvxcv2_many_pieces)->Unit(benchmark::kMillisecond);

}  // namespace
