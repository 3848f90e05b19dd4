// The pass writer: one pass of the old toolpath, cut from the place nearest
// to its start point, between a lead-in and a lead-out arc, appended to the
// final toolpath.
//
// Records of one pass in $TMP/outil.res (toolpath layout), X the lead-in arc
// (ending at the pass), Y the lead-out arc (starting on it), zF the z of
// the start of cutting F (an open pass: its first point for the lead-in, its
// last point for the lead-out), ztop = max(zres, zF) + DZ + ZDEG:
//   X1 at ztop                       rapid
//   X1 at zF + DZ + approach height  rapid
//   X1 .. Xn at zF + DZ              lead move
//   the cutting points, own z + DZ   cutting (a closed pass: once around
//                                    from F to F; an open pass: first to last)
//   Y1 at zF + DZ                    cutting
//   Y1 (closed) or Y2 (open) .. Ym   lead move
//   Ym at ztop                       rapid
// With IDENS = 1 every cutting point is preceded by the points of the
// segment from the point before it (cut with step PAS, both ends included),
// and a closed pass gets the segment back to Xn before Y1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "guide.hpp"
#include "passes.hpp"
#include "plane.hpp"

namespace crv {

// The run's values that shape every pass.
struct PassSettings {
    std::int32_t idens = 0;  // 1: the cut is subdivided with step pas
    float pas = 0.5f;
    std::int32_t isens = 1;  // 1: the start lies left of the cutting direction
    float rent = 0.0f;       // lead arc radius
    float zdeg = 0.0f;       // clearance above the highest point
    float zapp = 0.0f;       // approach height above the start of cutting
    float dz = 0.0f;         // added to every z written
    float rlim = 0.0f;       // clearance radius from the guide curve
};

// The pass from position a to b of the table (file order), for start point s
// and the position i of the pass point nearest to the lead-in point, written
// to the unit.
void ecpasse(const PassSettings& set, const PassTable& table, std::size_t a, std::size_t b, Pt s, std::size_t i,
             std::int32_t unit, const Guide& guide, float zres);

namespace detail {

// The pieces of ecpasse, for the tests.
struct PassPlan {
    bool closed = false;
    bool reversed = false;
    bool start_right = false;  // the start lies right of the file direction
    std::vector<Pt3> cut;      // the cut list in cutting order
    Pt3 f;                     // start of cutting of a closed pass
    std::size_t kf = 0;        // cut list segment holding F
    float dmin = 0.0f;         // distance from the start point to F
};

bool pass_is_closed(const PassTable& table, std::size_t a, std::size_t b);
// The cutting sense: true when the pass is cut against its file order.
bool cut_reversed(const PassSettings& set, const PassTable& table, std::size_t a, std::size_t b, bool closed, Pt s,
                  std::size_t i, bool& start_right);
// The start of cutting of a closed pass: the point of the closed cut list
// (its first point appended) nearest to s.
void closed_start(const std::vector<Pt3>& cut, Pt s, Pt3& f, std::size_t& kf, float& dmin);
PassPlan plan_pass(const PassSettings& set, const PassTable& table, std::size_t a, std::size_t b, Pt s, std::size_t i);
// The lead arcs of a planned pass.
void lead_arcs(const PassSettings& set, const PassPlan& plan, Pt s, const Guide& guide, std::vector<Pt>& in,
               std::vector<Pt>& out);

}  // namespace detail

}  // namespace crv
