// The tool's parameters as each phase of kvxcv0 reads them from
// $TMP/outil.par (lioutil, internal units), and the few values derived from
// them that more than one phase uses.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "compute/params.hpp"

namespace cv0 {

// The indices of rdata that kvxcv0 gives a meaning (1-based, as in the
// parameter file).
enum Index : int {
    VALIDITY = 1,
    TOOL = 2,
    RADIUS = 3,
    CORNER_RADIUS = 4,
    RADIUS_750_A = 5,
    RADIUS_750_B = 6,
    CURVE_TOLERANCE = 9,
    ALLOWANCE = 10,
    CLEARANCE = 18,
    APPROACH_HEIGHT = 20,
    CUT_CODE = 23,
    APPROACH_CODE = 24,
    RAPID_CODE = 25,
    INSERT_MARK = 27,
    OPERATION = 28,
    SENSE = 34,
    LEAD_IN_RADIUS = 36,
    LINK_GAP = 37,
    APPROACH_OFFSET = 38,
    LIMIT_FROM_FILE = 40,
    APPROACH_MODE = 50,
    PROJECTED_POINTS = 114,
};

// rdata(50): the approach modes that move the safety Z.
inline constexpr float APPROACH_FIXED = 1.0f;   // the safety Z rests on rdata(38)
inline constexpr float APPROACH_RAISED = 4.0f;  // the paths are raised by |rdata(38)|

// The integer part of a REAL (truncation toward zero), clamped to INTEGER
// and 0 for a NaN: a damaged value never converts out of range.
std::int32_t whole(float v);

// One phase's copy of the parameters.
class ToolParameters {
public:
    ToolParameters();
    // lioutil: the file in internal units; rdata(1) = 0 when it could not be read.
    void read();
    // ecoutil: a converted copy back to the file.
    void write();

    float operator[](int index) const { return rdata_[static_cast<std::size_t>(index - 1)]; }
    void set(int index, float value) { rdata_[static_cast<std::size_t>(index - 1)] = value; }

    bool valid() const { return (*this)[VALIDITY] != 0.0f; }
    std::int32_t tool() const { return whole((*this)[TOOL]); }
    float operation() const { return (*this)[OPERATION]; }
    // The tool radius of the linking and the insertion:
    // rdata(4) + rdata(10), or rdata(3) + rdata(10) when rdata(4) is 0.
    float radius() const;

private:
    static constexpr std::int32_t TEXT_LENGTH = 80;
    std::array<float, cmp::NPARAM> rdata_{};
    std::vector<char> rtext_;
};

}  // namespace cv0
