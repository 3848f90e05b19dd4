// Lead arcs: quarter circles that join a pass end F to a free end, made
// smaller until they keep clear of the guide curve.
#pragma once

#include <cstdint>
#include <vector>

#include "guide.hpp"
#include "plane.hpp"

namespace crv {

enum class ArcMode : std::int32_t { LeadIn = 1, LeadOut = 2 };

// The chord tolerance the pass writer builds its arcs with.
constexpr float ARC_CHORD = 0.02f;

// Points of the arc about o of radius r from a to b, the short way, with
// chord height h: the sampled angles, then b. None when r < 0.2, r < h or
// a, b and o are aligned.
void discarc(float h, Pt o, float r, Pt a, Pt b, std::vector<Pt>& out);

// Where the collision memory starts: no guide point comes near it.
constexpr float NO_COLLISION_YET = 10000000.0f;

// The guide point of the last collision, tried first by the next test.
struct CollisionMemory {
    Pt at{NO_COLLISION_YET, NO_COLLISION_YET};
};

// True when a point of the arc comes closer than rlim - 0.02 to the guide
// curve (its point-to-edge distance); the memory then holds the guide point
// met.
bool arccoll(const Guide& guide, float rlim, const std::vector<Pt>& arc, CollisionMemory& memory);

// The lead arc of radius rent about q between p1 and p2: F is p2 for a
// lead-in, p1 for a lead-out, the other end is the free end. Tried at rent,
// 0.9 rent, ... 0.2 rent (factors lowered in REAL), always ending at F; the
// first try clear of the guide curve is the result. Radius below 0.2, a
// reduced radius below 0.5, or every try colliding: F alone.
void arcent(ArcMode mode, const Guide& guide, float rlim, float h, Pt q, float rent, Pt p1, Pt p2,
            std::vector<Pt>& out);

}  // namespace crv
