// The passes of the old toolpath outil<N>.res, as the re-sequencing takes
// them: the points of each pass in file order, the plunge points at its start
// dropped, the highest z of all.
//
// outil<N>.res (read; toolpath layout): a header line read as a REAL and
// three INTEGERs, then list-directed records x, y, z, code; a record whose x
// is 90000 or more ends a pass. The codes are not used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace crv {

// Starting value of the highest z, and its value when each pass uses its
// own height.
constexpr float NO_ZRES = -10000000.0f;

struct PassTable {
    std::vector<float> x, y, z;     // every pass point, file order
    std::vector<std::size_t> last;  // position of each pass's last point
    float zres = NO_ZRES;           // highest z of the points stored

    std::size_t count() const { return last.size(); }
    std::size_t first(std::size_t pass) const { return pass == 0 ? 0 : last[pass - 1] + 1; }
};

// Builds the pass table from the records one after another.
class PassBuilder {
public:
    explicit PassBuilder(PassTable& table);
    // A point record: stored unless the pass has not yet moved 0.05 (in
    // |dx| + |dy|) away from its previous point and this point lies closer
    // than that to it. The first point of a pass is always stored.
    void point(float x, float y, float z);
    // A separator record: ends the pass in hand when it holds points.
    void separator();
    // The end of the file: ends a last pass that holds points.
    void end();

private:
    void close_pass();

    PassTable& t_;
    std::size_t start_ = 0;  // position of the pass in hand's first point
    bool moved_ = false;     // the pass in hand has moved 0.05 away
};

// Reads the named toolpath file into the table; false when it cannot be
// opened. A malformed record, or a value that is not a finite coordinate, is
// a run-time error. An empty file gives an empty table.
bool read_passes(std::string_view name, PassTable& table);

}  // namespace crv
