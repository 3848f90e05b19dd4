// The entry-point step of the first phase: every entry point of
// $TMP/outil.per is snapped to the nearest point of the guide paths and
// $TMP/outil.poi is written for the final phase.
#pragma once

#include <cstdint>
#include <string_view>

namespace cv2 {

// code: the operation code.
void pointent(std::int32_t code);

// Copies a segmented point file, dropping the separator between two guide
// paths whose joint point repeats (names are path expressions).
void dedouble(std::string_view source, std::string_view target);

}  // namespace cv2
