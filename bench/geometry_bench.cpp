// Geometry routines that run inside loops over every point of large files.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "compute/geom.hpp"
#include "compute/offset.hpp"
#include "compute/polygon.hpp"

namespace {

struct Contour {
    // Parallel arrays: x[i] and y[i] make one vertex, so both must grow together.
    std::vector<float> x, y;
};

// A closed star-shaped contour of n vertices (radius between 80 and 120).
Contour star(std::int32_t n) {
    Contour c;
    // Only n - 1 vertices are computed here, as the closing one is added below; n must be at least
    // 2, or there is no first vertex to copy.
    for (std::int32_t i = 0; i < n - 1; ++i) {
        const double a = 2.0 * 3.141592653589793 * i / (n - 1);
        const double r = 100.0 + 20.0 * std::sin(7.0 * a);
        c.x.push_back(static_cast<float>(r * std::cos(a)));
        c.y.push_back(static_cast<float>(r * std::sin(a)));
    }
    // Copying the first vertex closes the contour exactly, where the sine and cosine of a full
    // turn could differ by rounding.
    c.x.push_back(c.x[0]);
    c.y.push_back(c.y[0]);
    return c;
}

void BM_dansc_10000(benchmark::State& state) {
    const Contour c = star(10000);
    const std::int32_t n = static_cast<std::int32_t>(c.x.size());
    float px = -150.0f;
    for (auto _ : state) {
        std::int32_t inside;
        cmp::dansc(0, px, 3.0f, inside, n, c.x.data(), c.y.data());
        benchmark::DoNotOptimize(inside);
        // The query point moves along y = 3 from -150 to just past 150, then starts again, so
        // points on both sides of the contour are timed.
        px = px > 150.0f ? -150.0f : px + 0.37f;
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_dansc_10000);

void BM_intseg(benchmark::State& state) {
    float off = 0.0f;
    for (auto _ : state) {
        std::int32_t flag;
        float xi, yi;
        cmp::intseg(flag, 0.0f + off, 0.0f, 10.0f + off, 10.0f, 0.0f, 10.0f, 10.0f, 0.0f, xi, yi);
        benchmark::DoNotOptimize(flag);
        benchmark::DoNotOptimize(xi);
        benchmark::DoNotOptimize(yi);
        // Shifting the first segment varies the input: the crossing moves from (5, 5) at off = 0
        // to (5.5, 4.5) at off = 1.
        off = off > 1.0f ? 0.0f : off + 0.001f;
    }
}
BENCHMARK(BM_intseg);

void BM_offcont_star(benchmark::State& state) {
    Contour c = star(static_cast<std::int32_t>(state.range(0)));
    // The marker pair follows the closing vertex and is counted in the size passed: Arg(200) gives
    // 201 entries.
    c.x.push_back(99999.0f);
    c.y.push_back(99999.0f);
    std::vector<float> xo(cmp::OFFCONT_MAX), yo(cmp::OFFCONT_MAX);
    for (auto _ : state) {
        std::int32_t m, status;
        cmp::offcont(2.0f, static_cast<std::int32_t>(c.x.size()), c.x.data(), c.y.data(), m,
                     xo.data(), yo.data(), status);
        benchmark::DoNotOptimize(m);
    }
}
BENCHMARK(BM_offcont_star)->Arg(200)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace
