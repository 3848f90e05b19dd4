// The plan view of the guide curve that the band is computed on: its box,
// the copy of its x, y without the interior points of straight runs, and
// the test for two parallel edges exactly a band radius apart.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace cur {

// Angle between the directions P1->P2 and P3->P4 in the plane, folded into
// [0, pi/2]; 999 when |P1P2|^2 |P3P4|^2 < 1e-7.
void angcol(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, float& ang);

// The box of the guide curve over its points with x below 90000; empty
// (minima 10000000, maxima -10000000) until a point comes.
struct Box {
    float xmin = 10000000.0f, xmax = -10000000.0f, ymin = 10000000.0f, ymax = -10000000.0f;
    void add(float x, float y);
};

// The plan copy, built point by point in curve order (markers included).
// Before a point is appended, the last kept point m is looked at when the
// two kept before it and the new one are all below 90000: if the turn at m
// is nearly none (angcol below 0.001) or cannot be told (999), and the
// turns removed so far in this run add up to less than 0.001, then m goes
// when it lies strictly inside the box of its two neighbours shrunk by 0.1
// on every side (which keeps every point of an axis-parallel run), and half
// its turn is added to the run's sum; once the sum reaches 0.001, or at a
// real turn, m stays and a new run starts.
class PlanCopy {
public:
    void add(float x, float y);
    const std::vector<float>& X() const { return x_; }
    const std::vector<float>& Y() const { return y_; }

private:
    std::vector<float> x_, y_;
    float removed_ = 0.0f;
};

// flag = 1 when two edges of the plan copy longer than 3 and parallel to
// one axis (within 0.0001) lie r apart (within 0.001), two vertical ones
// tried first; 0 otherwise, and 0 when more than 900 positions of either
// kind are listed (an edge within 0.0001 of the position listed just before
// it is not listed again).
void parall(std::span<const float> X2, std::span<const float> Y2, float r, std::int32_t& flag);

}  // namespace cur
