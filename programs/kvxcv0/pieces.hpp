// The pieces of the guide points: the runs of points between markers that
// survive the limit, the trimming of the last piece, and the dropping of
// duplicate pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "limit.hpp"
#include "sources.hpp"

namespace cv0 {

// A piece: the points first .. last of the piece points.
struct Piece {
    std::size_t first = 0, last = 0;
    bool started = false;
    bool dropped = false;  // a duplicate of a later piece
    // Points after the first (last index minus first index).
    std::size_t span() const { return last - first; }
};

struct Pieces {
    std::vector<float> x, y, z;  // the piece points, in reading order
    std::vector<Piece> table;    // the last entry is the current piece

    Pieces() : table(1) {}
    // Appends a point to the current piece (its first point when it has not
    // started).
    void add(float px, float py, float pz);
    // Ends the current piece when it has started; the next point opens a new one.
    void end_piece();
};

// The guide points are three-dimensional when their z range is 0.02 or more.
inline constexpr float FLAT_RANGE = 0.02f;

// Three-dimensional guide points: every point but the markers, in order,
// with z + zoff; a point whose x is 99988 or more ends a piece.
Pieces pieces_3d(const GuidePoints& pts, float zoff);
// Flat guide points: the x, y of every guide point (markers included)
// clipped by the limit (the inside kept), every point at height z.
Pieces pieces_flat(const GuidePoints& pts, const Limit& limit, float z);

// Drops a last piece that has not started, then a last piece of a single
// point. False when no piece remains.
bool trim(Pieces& pieces);

// The tolerance within which two points agree: min(0.2, dmin) - 0.01, at
// least 0.01, where dmin is the least of max(|dx|, |dy|) between the ends of
// the pieces of at most five points (1e6 when there is none).
float duplicate_tolerance(const Pieces& pieces);

// Marks piece i dropped when a later piece j of as many points runs through
// the same ends and middle point, in the same or the opposite direction.
// Looks only at the pieces whose first point lies near an end of piece i.
void mark_duplicates(Pieces& pieces, float tol);
// The same marks from every pair of pieces: the reference mark_duplicates is
// checked against.
void mark_duplicates_direct(Pieces& pieces, float tol);

}  // namespace cv0
