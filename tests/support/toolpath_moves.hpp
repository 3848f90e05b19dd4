// Reading back a toolpath file that a program wrote: its records after the
// header line, with the move codes they carry.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace kvxtest {

constexpr std::int32_t MOVE_RAPID = -1001, MOVE_APPROACH = -1002, MOVE_CUT = -1003, MOVE_BAND = -1004;

// One record of a toolpath: x, y, z and the move code.
struct Move {
    float x = 0, y = 0, z = 0;
    std::int32_t code = 0;
};

// The records after the header line.
inline std::vector<Move> toolpath_moves(const std::string& text) {
    std::vector<Move> out;
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        Move m;
        std::istringstream l(line);
        l >> m.x >> m.y >> m.z >> m.code;
        out.push_back(m);
    }
    return out;
}

}  // namespace kvxtest
