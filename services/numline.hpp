// Lines of numbers in the small text files of the work zone (axis systems,
// transfo.dat, view windows).
#pragma once

#include <cstddef>
#include <cstdio>

namespace svc {

// Characters kept of one line; the rest of a longer line is passed over.
constexpr std::size_t NUMLINE_CHARS = 127;

// Reads one line into buf (NUMLINE_CHARS + 1 bytes, zero-terminated), without
// its line end (LF or CR LF); false at the end of the file.
bool read_number_line(std::FILE* f, char* buf);

// Reads up to count blank-separated numbers of a line into out[0],
// out[stride], ...; the count read. A value that is not a finite REAL ends
// the reading, so that no NaN or infinity reaches a matrix.
int line_numbers(const char* line, int count, float* out, int stride = 1);

} // namespace svc
