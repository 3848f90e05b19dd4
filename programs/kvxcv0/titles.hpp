// The console lines that the phases of kvxcv0 share.
#pragma once

#include <cstdint>
#include <string>

namespace cv0 {

// Line n of the textg message texts, cut to its length.
std::string title(std::int32_t n);
// An empty console line.
void blank_line();

}  // namespace cv0
