// What the three phases of kvxcv1 share: their own copy of the tool's
// parameters, the tool radius they derive from it and the console titles.
#pragma once

#include <cstdint>
#include <string_view>

#include "compute/params.hpp"

namespace cv1 {

// A phase's copy of rdata (cmp::read_rdata): rdata(i) is values[i - 1].
using Parameters = cmp::Rdata;

// The tool radius of the envelope: corner radius rdata(4), or the tool
// radius rdata(3) when there is none, plus the offset rdata(10), plus pad;
// never below 0.1.
float tool_radius(const Parameters& rdata, float pad);

// Opens $TMP/kvxcon.res, the direct file of 16-byte records of the chained
// points, on a free unit (a failed open is a run-time error).
std::int32_t open_point_records(bool create);

// A blank line, the line, a blank line.
void print_title_block(std::string_view line);

}  // namespace cv1
