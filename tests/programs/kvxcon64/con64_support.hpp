// A work zone for the tests of kvxcon64's core that read files, and the
// running of a piece of the core in a child process on it (the services
// keep the temporary directory and the environment for the whole process).
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "chain_files.hpp"
#include "compute/program.hpp"
#include "kvxtest.hpp"
#include "platform/process.hpp"
#include "programs/kvxcon64/curvebase.hpp"
#include "programs/kvxcon64/profile.hpp"
#include "programs/kvxcon64/sections.hpp"
#include "programs/kvxcon64/stage.hpp"

namespace con64test {

// The part database of tests/data/partmodel/db: record 10 an active
// surface, record 13 one whose group is off.
constexpr float ACTIVE_SURFACE = 10.0f;
constexpr float INACTIVE_SURFACE = 13.0f;

// A closed square loop at height z over [x1, x2] x [y1, y2], its face above.
inline kvxtest::CurveBase::Curve square(float x1, float x2, float y1, float y2, float z) {
    return {{0, 0, 1}, {{x1, y1, z}, {x2, y1, z}, {x2, y2, z}, {x1, y2, z}, {x1, y1, z}}};
}

using kvxtest::chain_res_file;
using kvxtest::chain_tab_file;

// A base of one such square over [0, 10] x [0, 10] at z = 5, an active
// surface.
inline kvxtest::CurveBase square_base() {
    kvxtest::CurveBase b;
    b.entries.push_back({{square(0, 10, 0, 10, 5)}, 0.0f, ACTIVE_SURFACE, {}});
    return b;
}

// Opens the zone's curve base for a tool of corner radius 1 (a ball, or a
// torus with the offset), tool 0, the safe height 50.
inline void open_base(float offset = 0.0f) {
    std::int32_t st = -1;
    con64::inibase(51, 52, st);
    con64::inioutbase(1.0f, offset, 0);
    con64::set_safe_height(50.0f);
}

struct Zone {
    kvxtest::WorkZone wz;
    Zone() {
        for (const char* f :
             {"basepart.bas", "basedim.bas", "baseface.bas", "baseusib.bas", "baseusis.bas", "basevisu.bas"})
            kvxtest::write_file(wz.zone_file(f), kvxtest::read_file(kvxtest::data_path("partmodel/db") / f));
        kvxtest::write_file(wz.root.path() / "cfg" / "none", "");
        wz.env["CFGPATH"] = (wz.root.path() / "cfg").string();
    }
    void base(const kvxtest::CurveBase& b) const {
        kvxtest::write_file(wz.zone_file("base.dim"), b.dim_bytes());
        kvxtest::write_file(wz.zone_file("base.res"), b.res_bytes());
    }
    // The body runs as in the program: middle form, traps armed, no guard.
    kvxtest::RunResult run(const std::function<void()>& body, const std::string& input = {}) const {
        kvxtest::ChildSetup setup = kvxtest::with_env(wz.env);
        setup.cwd = wz.root.path();
        setup.input = input;
        return kvxtest::run_child(
            [&body] {
                cmp::program_start(plat::LibraryForm::Middle, con64::IDENT, false);
                body();
                std::fflush(stdout);
            },
            setup);
    }
};

// The section table as "first-last/band/flag" words, and the points of
// one section in its direction.
inline void say_table() {
    for (std::size_t i = 0; i < con64::ntab(); ++i) {
        const con64::Section& s = con64::section(i);
        std::printf("%s%d-%d/%d/%d", i ? " " : "", s.first, s.last, s.band, s.flag);
    }
    std::printf("\n");
}
inline void say_points(const con64::Section& s) {
    const std::int32_t d = con64::direction(s);
    for (std::int32_t r = s.first;; r += d) {
        const con64::Point3 p = con64::point(r);
        std::printf("(%g %g %g)", p.x, p.y, p.z);
        if (r == s.last) break;
    }
    std::printf("\n");
}

// printf to standard output, for the parent to compare.
template <typename... A>
void say(const char* fmt, A... a) {
    std::printf(fmt, a...);
}

}  // namespace con64test
