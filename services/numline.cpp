#include "services/numline.hpp"

#include <cmath>
#include <cstdlib>

namespace svc {

bool read_number_line(std::FILE* f, char* buf) {
    std::size_t n = 0;
    int c = std::fgetc(f);
    if (c == EOF) return false;
    while (c != EOF && c != '\n') {
        if (n < NUMLINE_CHARS) buf[n++] = static_cast<char>(c);
        c = std::fgetc(f);
    }
    if (n > 0 && buf[n - 1] == '\r') --n;
    buf[n] = 0;
    return true;
}

int line_numbers(const char* line, int count, float* out, int stride) {
    int k = 0;
    const char* p = line;
    while (k < count) {
        char* end = nullptr;
        // Straight to REAL: going through a double first rounds twice and
        // can land one unit off on values near a halfway point.
        float v = std::strtof(p, &end);
        if (end == p || !std::isfinite(v)) break;
        out[k * stride] = v;
        p = end;
        ++k;
    }
    return k;
}

} // namespace svc
