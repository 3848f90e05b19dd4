// What the three phases of kvxcv1 share: their own copy of the tool's
// parameters, the tool radius they derive from it and the console titles.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "compute/params.hpp"

namespace cv1 {

// A phase's copy of rdata: rdata(i) is values[i - 1].
struct Parameters {
    std::array<float, cmp::NPARAM> values{};
    float operator()(int i) const { return values[static_cast<std::size_t>(i - 1)]; }
    float& operator()(int i) { return values[static_cast<std::size_t>(i - 1)]; }
};

// Reads $TMP/outil.par (lioutil) into a fresh copy.
Parameters read_parameters();

// The tool radius of the envelope: corner radius rdata(4), or the tool
// radius rdata(3) when there is none, plus the offset rdata(10), plus pad;
// never below 0.1.
float tool_radius(const Parameters& rdata, float pad);

// The distance of two points in x and y.
float dist2d(float x1, float y1, float x2, float y2);

// Opens $TMP/kvxcon.res, the direct file of 16-byte records of the chained
// points, on a free unit (a failed open is a run-time error).
std::int32_t open_point_records(bool create);

// Line n of the program titles (textg), cut to its length.
std::string title(std::int32_t n);
// A blank line, the line, a blank line.
void print_title_block(std::string_view line);
// A blank console line.
void blank_line();

}  // namespace cv1
