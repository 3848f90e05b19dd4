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
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/os.hpp"
#include "platform/record.hpp"

namespace {

namespace rec = plat::rec;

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

void fail(const std::string& what) {
    std::fprintf(stderr, "make_scan: %s: %s\n", what.c_str(), rec::last_error().c_str());
    std::exit(1);
}

void write_segmented(const std::string& path, const std::vector<Rec4>& records, bool header, int fields) {
    rec::OpenSpec spec;
    spec.status = rec::OpenStatus::Replace;
    spec.form = rec::Form::Unformatted;
    if (rec::open(10, path, spec) != rec::Result::Ok) fail(path);
    if (header && rec::write_unf(10, {STEP, 0.0f}, rec::Branch::Return) != rec::Result::Ok) fail(path);
    for (const Rec4& r : records) {
        rec::Result res = fields == 4 ? rec::write_unf(10, {r.a, r.b, r.c, r.d}, rec::Branch::Return)
                                      : rec::write_unf(10, {r.a, r.b, r.c}, rec::Branch::Return);
        if (res != rec::Result::Ok) fail(path);
    }
    if (rec::close(10) != rec::Result::Ok) fail(path);
}

void write_text(const std::string& path, const std::vector<std::string>& lines) {
    rec::OpenSpec spec;
    spec.status = rec::OpenStatus::Replace;
    spec.line_end = rec::LineEnd::CRLF;
    if (rec::open(11, path, spec) != rec::Result::Ok) fail(path);
    for (const std::string& l : lines)
        if (rec::write_line(11, l, rec::Branch::Return) != rec::Result::Ok) fail(path);
    if (rec::close(11) != rec::Result::Ok) fail(path);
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

// The tool parameter file: number lines "(F14.5,A,I3,A)", text lines
// "(I3,' :',A)". Index 1 marks the file usable, 2 is the tool, 7 the scan
// step, 28 the operation code of the 3D curve chain.
std::vector<std::string> parameters() {
    std::vector<std::string> lines;
    for (std::int32_t i = 1; i <= 140; ++i) {
        const bool text = (i >= 61 && i <= 69) || (i >= 81 && i <= 90) || i >= 131;
        std::string line;
        if (text) {
            rec::format_string(line, "(I3,' :',A)", {i, std::string_view(" ")});
        } else {
            float v = 0.0f;
            if (i == 1) v = 1.0f;
            if (i == 2) v = 1.0f;
            if (i == 3) v = 6.0f;    // tool diameter
            if (i == 7) v = STEP;
            if (i == 28) v = 603.0f;
            rec::format_string(line, "(F14.5,A,I3,A)", {v, std::string_view("   : "), i, std::string_view(" ")});
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

} // namespace

int main(int argc, char** argv) {
    const std::string dir = argc > 1 ? argv[1] : ".";
    plat::make_directory(dir);
    plat::make_directory(dir + "/tmp");
    plat::make_directory(dir + "/CFG");
    write_segmented(dir + "/tmp/t1.res", passes_across(), true, 4);
    write_segmented(dir + "/tmp/t2.res", passes_along(), true, 4);
    write_segmented(dir + "/tmp/t3.res", corners(), false, 3);
    write_text(dir + "/tmp/outil.par", parameters());
    write_text(dir + "/CFG/para37.con", {"  5000.0"});
    return 0;
}
