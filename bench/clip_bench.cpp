// Clipping of large guide-curve sets by a limit contour: the indexed edge
// search against the direct one (every segment against every edge).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "compute/markers.hpp"
#include "partmodel/clipping.hpp"

namespace {

constexpr double PI = 3.141592653589793;

// A closed star-shaped contour of `edges` edges (radius between 80 and 120),
// with its separator.
std::vector<float> star_contour(int edges) {
    std::vector<float> c;
    for (int i = 0; i <= edges; ++i) {
        const double a = 2.0 * PI * (i % edges) / edges;
        const double r = 100.0 + 20.0 * std::sin(7.0 * a);
        c.push_back(static_cast<float>(r * std::cos(a)));
        c.push_back(static_cast<float>(r * std::sin(a)));
    }
    c.push_back(cmp::SEPARATOR);
    c.push_back(cmp::SEPARATOR);
    return c;
}

// `points` guide points: wavy passes across the contour, `per_line` points
// each, separated by curve-end markers.
std::vector<float> passes(int points, int per_line) {
    std::vector<float> p;
    const int lines = points / per_line;
    for (int k = 0; k < lines; ++k) {
        const double y = -130.0 + 260.0 * (k + 0.5) / lines;
        for (int i = 0; i < per_line; ++i) {
            const double x = -150.0 + 300.0 * i / (per_line - 1);
            p.push_back(static_cast<float>(x));
            p.push_back(static_cast<float>(y + 2.0 * std::sin(x / 7.0)));
        }
        p.push_back(cmp::CURVE_END);
        p.push_back(cmp::CURVE_END);
    }
    return p;
}

template <void (*Clip)(const float*, std::int32_t, const float*, std::int32_t, std::vector<float>&,
                       std::int32_t&, std::int32_t)>
void BM_clip(benchmark::State& state) {
    const std::vector<float> cont = star_contour(static_cast<int>(state.range(0)));
    const std::vector<float> pol = passes(static_cast<int>(state.range(1)), 1000);
    const auto ncont = static_cast<std::int32_t>(cont.size() / 2);
    const auto npol = static_cast<std::int32_t>(pol.size() / 2);
    std::vector<float> out;
    std::int32_t nout = 0;
    for (auto _ : state) {
        Clip(cont.data(), ncont, pol.data(), npol, out, nout, pm::CLIP_INSIDE);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["out_points"] = nout;
    state.SetItemsProcessed(state.iterations() * npol);
}

BENCHMARK_TEMPLATE(BM_clip, pm::clip)->Args({1000, 200000})->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_clip, pm::clip_direct)->Args({1000, 200000})->Unit(benchmark::kMillisecond);

} // namespace
