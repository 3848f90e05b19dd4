// Curve discretisation of large curve files: 1000 arcs joined end to start
// (the compaction of the point list near its capacity runs many times), and
// one NURBS of 20000 poles (20000 knot spans, each sampled with the basis of
// its span only). The files are made once in a temporary work zone.
//
//   cmake -S . -B build -G Ninja -DKVX_BENCH=ON && cmake --build build
//   build/bench/discretise_bench
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "partmodel/discretise.hpp"
#include "platform/os.hpp"
#include "services/environ.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int ARCS = 1000;
constexpr int NURBS_POLES = 20000;

void write(const fs::path& p, const std::string& text) {
    std::FILE* f = std::fopen(p.c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

// A work zone with an empty configuration, made once; the curve files in it.
const fs::path& zone() {
    static const fs::path root = [] {
        fs::path r = fs::temp_directory_path() / ("discretise_bench_" + std::to_string(::getpid()));
        fs::create_directories(r / "home" / "config");
        fs::create_directories(r / "cfg");
        write(r / "home" / "config" / "environ.cfg", "");
        plat::set_env("KVXHOME", (r / "home").c_str());
        plat::set_env("ENVPATH", (r / "home" / "config").c_str());
        plat::set_env("CFGPATH", (r / "cfg").c_str());
        svc::environ_reset_for_tests();

        // Half circles of radius 5 turning left and right, each starting
        // where the last ended.
        std::string arcs;
        for (int k = 0; k < ARCS; ++k) {
            const double cx = 10.0 * k + 5.0;
            const bool up = k % 2 == 0;
            arcs += "1 1 14 0\n";
            arcs += up ? "3.14159265 0\n" : "-3.14159265 0\n";
            arcs += "5\n" + std::to_string(cx) + " 0 0\n1 0 0\n0 1 0\n0 0 1\n0 0 0\n";
        }
        write(r / "arcs.cur", arcs);

        std::string nurbs = std::to_string(NURBS_POLES) + " 1 9 0\n";
        for (int k = 0; k < NURBS_POLES; ++k)
            nurbs += std::to_string(k) + " " + std::to_string(10.0 * std::sin(0.05 * k)) + " 0 1\n";
        nurbs += "3\n0\n0 1\n0\n0\n0\n";
        write(r / "nurbs.cur", nurbs);
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(root, ec);
        });
        return r;
    }();
    return root;
}

void discretise(benchmark::State& state, const char* name, std::int32_t capacity) {
    const std::string file = (zone() / name).string();
    std::vector<pm::Point> pts(static_cast<std::size_t>(capacity));
    std::int32_t n = 0, rc = 0;
    for (auto _ : state) {
        pm::trtcrv(1.0f, file, capacity, pts, n, 0.005f, rc);
        benchmark::DoNotOptimize(pts.data());
    }
    state.counters["points"] = n;
    state.counters["rc"] = rc;
}

void BM_ThousandArcs(benchmark::State& state) { discretise(state, "arcs.cur", 200000); }
// A capacity the arcs fill: the list is compacted near it again and again.
void BM_ThousandArcsNearCapacity(benchmark::State& state) { discretise(state, "arcs.cur", 30000); }
void BM_NurbsOf20000Poles(benchmark::State& state) { discretise(state, "nurbs.cur", 200000); }

BENCHMARK(BM_ThousandArcs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThousandArcsNearCapacity)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NurbsOf20000Poles)->Unit(benchmark::kMillisecond);

} // namespace
