/*
 * Holds one phase's parameter values and texts, filled and saved as whole blocks, and derives
 * integers and the tool radius from them.
 */
#include "parameters.hpp"

#include <cmath>
#include <limits>

namespace cv0 {

std::int32_t whole(float v) {
    if (std::isnan(v)) return 0;
    const double t = std::trunc(static_cast<double>(v));
    // The limits are compared in double, which holds them exactly: 3e9 gives 2147483647, while
    // -2.7 passes both tests and becomes -2.
    if (t >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    if (t <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(t);
}

ToolParameters::ToolParameters() : rtext_(static_cast<std::size_t>(cmp::NPARAM) * TEXT_LENGTH, ' ') {}

void ToolParameters::read() { cmp::lioutil(rdata_.data(), rtext_.data(), TEXT_LENGTH); }

void ToolParameters::write() { cmp::ecoutil(rdata_.data(), rtext_.data(), TEXT_LENGTH); }

float ToolParameters::radius() const {
    const float corner = (*this)[CORNER_RADIUS];
    return (corner == 0.0f ? (*this)[RADIUS] : corner) + (*this)[ALLOWANCE];
}

}  // namespace cv0
