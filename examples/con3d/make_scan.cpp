// Writes the example input of the 3D curve chain: the scan passes over a
// roof-shaped part with a winding ridge, in both directions, the extra
// corner points, the parameter file and the vmax option.
//
//   make_scan [directory]     (default: the current directory)
//
// It writes <directory>/tmp/t1.res, t2.res, t3.res, outil.par and
// <directory>/CFG/para37.con. The output is the same on every run: the
// noise comes from a fixed linear congruential sequence.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "harness/harness.hpp"

namespace {

constexpr float STEP = 2.0f;  // scan step: passes 2 mm apart
constexpr float X0 = 2.0f, X1 = 38.0f;   // end faces of the part
constexpr float Y0 = 5.0f, Y1 = 35.0f;   // foot edges of the roof

std::uint32_t g_seed = 12345u;
// Uniform in [-1, 1).
float noise() {
    g_seed = g_seed * 1103515245u + 12345u;
    return static_cast<float>((g_seed >> 8) & 0xFFFF) / 32768.0f - 1.0f;
}

// The ridge line and its height.
float ridge_y(float x) { return 20.0f + 4.0f * std::sin(x / 6.0f); }
float ridge_z(float x) { return 15.0f + 0.1f * (x - 20.0f); }
// The roof over the point (x, y) between the foot edges.
float roof_z(float x, float y) {
    const float yc = ridge_y(x), h = ridge_z(x);
    return y < yc ? h * (y - Y0) / (yc - Y0) : h * (Y1 - y) / (Y1 - yc);
}

struct Rec4 {
    float a, b, c, d;
};

// The segmented file of the records, each with `fields` of its values,
// after the header record (the scan step and 0) when there is one.
std::string segmented_file(const std::vector<Rec4>& records, bool header, int fields) {
    std::vector<std::string> recs;
    if (header) recs.push_back(kvxtest::reals({STEP, 0.0f}));
    for (const Rec4& r : records)
        recs.push_back(fields == 4 ? kvxtest::reals({r.a, r.b, r.c, r.d}) : kvxtest::reals({r.a, r.b, r.c}));
    return kvxtest::segmented(recs);
}

const Rec4 SEPARATOR{99999.0f, 99999.0f, 99999.0f, 0.0f};

// Passes across the ridge (x constant): the two foot edges (soft features)
// and the ridge crest (sharp). A stray reflection on a few passes and a
// doubled crest point give the filter something to drop.
std::vector<Rec4> passes_across() {
    std::vector<Rec4> r;
    for (int k = 0; k < 20; ++k) {
        const float x = 1.0f + STEP * static_cast<float>(k);
        if (x > X0 && x < X1) {
            r.push_back({x, Y0 + 0.05f * noise(), 0.0f, 3500.0f + 300.0f * noise()});
            const float yc = ridge_y(x) + 0.08f * noise();
            // The crest softens towards the end faces.
            const float v = (x < 6.0f || x > 34.0f) ? 4600.0f + 200.0f * noise() : 7000.0f + 800.0f * noise();
            r.push_back({x, yc, ridge_z(x) + 0.03f * noise(), v});
            if (k == 9) r.push_back({x, yc + 0.04f, ridge_z(x), v - 500.0f});
            if (k == 6 || k == 13) r.push_back({x, 28.5f + noise(), 3.0f, 6500.0f});
            r.push_back({x, Y1 + 0.05f * noise(), 0.0f, 3500.0f + 300.0f * noise()});
        }
        r.push_back(SEPARATOR);
    }
    // The scanner's last pass was cut off: its points have no closing record.
    r.push_back({41.0f, 20.0f, 14.0f, 7000.0f});
    r.push_back({41.0f, 30.0f, 0.0f, 3500.0f});
    return r;
}

// Passes along the ridge (y constant), stored with x and y exchanged: the
// end faces and every crossing of the winding crest.
std::vector<Rec4> passes_along() {
    std::vector<Rec4> r;
    for (int k = 0; k < 17; ++k) {
        const float y = 4.0f + STEP * static_cast<float>(k);
        if (y > Y0 && y < Y1) {
            std::vector<float> xs{X0};
            // Crossings of the crest: sign changes of ridge_y(x) - y on a fine grid.
            float prev = X0;
            for (float x = X0 + 0.05f; x <= X1; x += 0.05f) {
                if ((ridge_y(prev) - y) * (ridge_y(x) - y) <= 0.0f) {
                    float a = prev, b = x;
                    for (int it = 0; it < 40; ++it) {
                        const float m = 0.5f * (a + b);
                        if ((ridge_y(a) - y) * (ridge_y(m) - y) <= 0.0f) b = m; else a = m;
                    }
                    xs.push_back(0.5f * (a + b));
                }
                prev = x;
            }
            xs.push_back(X1);
            for (std::size_t i = 0; i < xs.size(); ++i) {
                const float x = xs[i];
                const bool end_face = i == 0 || i + 1 == xs.size();
                const float z = end_face ? roof_z(x, y) : ridge_z(x);
                const float v = end_face ? 5200.0f + 600.0f * noise() : 6800.0f + 700.0f * noise();
                r.push_back({y, x + 0.03f * noise(), z + 0.02f * noise(), v});
            }
        }
        r.push_back(SEPARATOR);
    }
    return r;
}

// Corner points found by the outside corner detector: pairs at the part's
// corners and ridge ends, and one stray point far from everything.
std::vector<Rec4> corners() {
    return {
        {X0, Y0, 0.0f, 0},          {X0 + 0.3f, Y0 + 0.2f, 0.0f, 0},
        {X1, Y1, 0.0f, 0},          {X1 - 0.2f, Y1 - 0.1f, 0.0f, 0},
        {X0, ridge_y(X0), ridge_z(X0), 0}, {X0 + 0.4f, ridge_y(X0) + 0.3f, ridge_z(X0), 0},
        {X1, ridge_y(X1), ridge_z(X1), 0}, {X1 - 0.5f, ridge_y(X1) - 0.2f, ridge_z(X1), 0},
        {20.0f, 45.0f, 0.0f, 0},
    };
}

// The tool parameter file. Index 1 marks the file usable, 2 is the tool, 3
// the tool radius, 7 the scan step; for the linking of kvxcon64, 18 the
// safe height above the tool's Z max, 19 the level step, 20 the approach
// height and 34 the orientation (the higher side on the right). The
// operation code (28) stays 0: 603 would make kvxcon64 hand the chains on
// in c0.c3d instead of linking them. The text indices hold blank texts.
kvxtest::ParameterFile parameters() {
    kvxtest::ParameterFile f;
    f.values = {{1, 1.0f}, {2, 1.0f}, {3, 6.0f}, {7, STEP}, {18, 10.0f}, {19, 4.0f}, {20, 2.0f}, {34, 1.0f}};
    for (std::int32_t i = 1; i <= f.count; ++i)
        if ((i >= 61 && i <= 69) || (i >= 81 && i <= 90) || i >= 131) f.texts[i] = "";
    return f;
}

} // namespace

int main(int argc, char** argv) {
    const std::filesystem::path dir = argc > 1 ? argv[1] : ".";
    try {
        kvxtest::write_file(dir / "tmp" / "t1.res", segmented_file(passes_across(), true, 4));
        kvxtest::write_file(dir / "tmp" / "t2.res", segmented_file(passes_along(), true, 4));
        kvxtest::write_file(dir / "tmp" / "t3.res", segmented_file(corners(), false, 3));
        kvxtest::write_file(dir / "tmp" / "outil.par", parameters().bytes());
        kvxtest::write_file(dir / "CFG" / "para37.con", "  5000.0\r\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_scan: %s\n", e.what());
        return 1;
    }
    return 0;
}
