#include "progress.hpp"

#include <cstdio>
#include <cstdlib>

namespace cv1 {

namespace {

constexpr std::int32_t BAR = 30;
constexpr char STARS[] = "******************************";

std::int32_t g_shown = 0;  // stars on the console line now

void put(const char* text, std::size_t n) { std::fwrite(text, 1, n, stdout); }

}  // namespace

void gcompt(const std::int32_t& total, const std::int32_t& done) {
    const std::int64_t n = total < 1 ? 1 : total;
    // 64 bits: done * 30 must not wrap for large counts.
    std::int64_t m = std::llabs(static_cast<std::int64_t>(done) * BAR / n);
    if (m > BAR) m = BAR;
    if (done == 0) {
        static constexpr char scale[] = "\r 10-20-30-40-50-60-70-80-90-100%\n\n";
        put(scale, sizeof scale - 1);
        g_shown = 0;
    }
    const auto stars = static_cast<std::int32_t>(m);
    if (stars > g_shown) {
        put("\r ", 2);
        put(STARS + (BAR - stars), static_cast<std::size_t>(stars));
        put("\r", 1);
        if (stars == BAR)
            put("\n\n", 2);
        else
            std::fflush(stdout);
    }
    g_shown = stars;
}

void gcompt_cr() {
    put("\r", 1);
    std::fflush(stdout);
}

void gcompt_cls() {
    // Erase the whole screen, then the cursor to the top left corner.
    static constexpr char clear[] = "\x1b[2J\x1b[H";
    put(clear, sizeof clear - 1);
    std::fflush(stdout);
}

}  // namespace cv1
