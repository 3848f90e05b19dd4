// The main unit of kvxcv0, the first program of every curve operation: the
// guide curves of a tool, limited by its limit contour and linked into
// paths, become either its toolpath (codes below 720) or the chained and
// densified curves that kvxcv1 and kvxcv2 take on.
#pragma once

#include <string_view>

namespace cv0 {

// The program's identification line.
constexpr std::string_view IDENT = "KVXCV0 V9.6 21/12/2026";

// The title, then courbes, enchain and insert, then two empty lines.
void kvxcv0();

}  // namespace cv0
