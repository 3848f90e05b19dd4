// kvxcon63 on the example scaled up: the weighted points that kvxcon62
// leaves for the scanned roof of examples/con3d (tests/data/kvxcon63/
// roof_kvxcon.tmp) laid out again and again, 50 mm apart in x and y, up to
// 1000000 points.
//   BM_kvxcon63    whole runs of the built program (<build>/bin/kvxcon63),
//                  both variants, on the 1000000 points;
//   BM_search      the chaining alone on fewer points, with the point grid
//                  and with the search over every point it replaces.
//
//   cmake -S . -B build -G Ninja -DKVX_BENCH=ON && cmake --build build
//   build/bench/kvxcon63_bench
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "harness/harness.hpp"
#include "programs/kvxcon63/chaining.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t FULL = 1000000;
constexpr float TILE = 50.0f;
constexpr float STEP = 2.0f;  // the scan step of the example

struct Pt {
    float x, y, z, w;
};

// The points of the roof that the chaining reads (markers left out).
std::vector<Pt> roof() {
    std::istringstream in(kvxtest::read_file(kvxtest::data_path("kvxcon63/roof_kvxcon.tmp")));
    std::vector<Pt> pts;
    Pt p{};
    while (in >> p.x >> p.y >> p.z >> p.w)
        if (p.x < 90000.0f && p.y < 90000.0f) pts.push_back(p);
    if (pts.empty()) std::abort();
    return pts;
}

// Copies of the roof on a square of tiles, row by row, until count points.
std::vector<Pt> tiled(std::size_t count) {
    const std::vector<Pt> one = roof();
    std::size_t side = 1;
    while (side * side * one.size() < count) ++side;
    std::vector<Pt> out;
    out.reserve(count);
    for (std::size_t ty = 0; out.size() < count; ++ty)
        for (std::size_t tx = 0; tx < side && out.size() < count; ++tx)
            for (const Pt& p : one) {
                if (out.size() == count) break;
                out.push_back({p.x + TILE * static_cast<float>(tx), p.y + TILE * static_cast<float>(ty), p.z, p.w});
            }
    return out;
}

struct Case {
    kvxtest::WorkZone wz;
    Case() {
        kvxtest::ParameterFile par;
        par.count = 9;
        par.values = {{1, 1.0f}, {3, 6.0f}, {7, STEP}};
        kvxtest::write_file(wz.tmp_file("outil.par"), par.bytes());
        std::string text;
        for (const Pt& p : tiled(FULL)) text += kvxtest::list_line({p.x, p.y, p.z, p.w});
        kvxtest::write_file(wz.tmp_file("kvxcon.tmp"), text);
        wz.env["KVXUNITS"] = "mm";
    }
    void run() const {
        const kvxtest::RunResult r = kvxtest::run_program(kvxtest::program_path("kvxcon63"), wz.env, wz.root.path());
        if (r.status != 0) std::abort();
    }
};

Case& the_case() {
    static Case c;
    return c;
}

void BM_kvxcon63(benchmark::State& state) {
    Case& c = the_case();
    const fs::path marker = c.wz.tmp_file("con3d.tmp");
    if (state.range(0) != 0)
        kvxtest::write_file(marker, "");
    else
        fs::remove(marker);
    for (auto _ : state) c.run();
    state.SetLabel(state.range(0) != 0 ? "chaine3d, 1000000 points" : "chaine, 1000000 points");
}
BENCHMARK(BM_kvxcon63)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

class NullSink : public con63::ChainSink {
public:
    std::int32_t record(float, float, float, float) override { return ++n_; }
    void half(std::int32_t, std::int32_t) override {}

private:
    std::int32_t n_ = 1;
};

// range(0): points; range(1): 0 grid, 1 every point; range(2): 0 chaine, 1 chaine3d.
void BM_search(benchmark::State& state) {
    const std::vector<Pt> pts = tiled(static_cast<std::size_t>(state.range(0)));
    const con63::Limits lim = con63::limits_for(STEP, 0.0f);
    const auto search = state.range(1) != 0 ? con63::Search::EveryPoint : con63::Search::Grid;
    const auto variant = state.range(2) != 0 ? con63::Variant::Turn : con63::Variant::Heading;
    for (auto _ : state) {
        state.PauseTiming();
        con63::Points p;
        for (const Pt& q : pts) p.add(q.x, q.y, q.z, q.w);
        NullSink sink;
        state.ResumeTiming();
        con63::chain_points(variant, lim, p, sink, search);
    }
    state.SetLabel(std::string(search == con63::Search::Grid ? "grid" : "every point") +
                   (variant == con63::Variant::Turn ? ", chaine3d" : ", chaine"));
}
BENCHMARK(BM_search)->ArgsProduct({{5000, 20000}, {0, 1}, {0, 1}})->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
