// The work zone of kvxcv0's tests, core and end to end: tool 1 with an
// identity axis system and a view window of -50 .. 50, the message texts of
// the program, an option directory, and its parameters (tool radius 5, curve
// tolerance 0.01, clearance 10, approach height 2, code 710), written to
// $TMP/outil.par before each run. The core's routines run in a child process
// on the zone's environment (the libraries keep the environment and the
// temporary directory for the whole process).
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "kvxtest.hpp"

namespace cv0test {

namespace fs = std::filesystem;

struct ToolZone {
    kvxtest::WorkZone wz;
    fs::path cfg;
    kvxtest::ParameterFile par;

    ToolZone() {
        cfg = wz.root.path() / "cfg";
        fs::create_directories(cfg);
        wz.env["CFGPATH"] = cfg.string();
        wz.env["TXTPATH"] = kvxtest::data_path("kvxcv0/txt").string();
        wz.env["KVXLANG"] = "en";
        wz.env["KVXUNITS"] = "mm";
        kvxtest::write_file(wz.zone_file("outil1.mul"),
                            "axes of tool 1\n1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 1\n"
                            "1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 1\n-50 50\n-50 50\n");
        par.values = {{1, 1.0f}, {2, 1.0f}, {3, 5.0f}, {9, 0.01f}, {18, 10.0f}, {20, 2.0f}, {28, 710.0f}};
    }
    void write_parameters() const { kvxtest::write_file(wz.tmp_file("outil.par"), par.bytes()); }
    // Writes the parameter file, then runs body in a child on the zone.
    kvxtest::RunResult run(const std::function<void()>& body) const {
        write_parameters();
        return kvxtest::run_child(body, kvxtest::with_env(wz.env));
    }
    // Copies the part database fixture into the work zone.
    void part_database() const {
        for (const char* f :
             {"basepart.bas", "basevisu.bas", "baseusib.bas", "baseusis.bas", "baseface.bas", "basedim.bas"})
            fs::copy_file(kvxtest::data_path(std::string("partmodel/db/") + f), wz.zone_file(f));
    }
    std::string tmp(std::string_view name) const { return kvxtest::read_file(wz.tmp_file(name)); }
    bool in_tmp(std::string_view name) const { return fs::exists(wz.tmp_file(name)); }
};

using Xyz = std::array<float, 3>;

// The file into which a child hands back the points it computed: one
// list-directed line x y z per point.
inline constexpr std::string_view POINTS = "$TMP/points.txt";
inline std::string point_lines(const std::vector<Xyz>& pts) {
    std::string s;
    for (const Xyz& p : pts) s += kvxtest::list_line({p[0], p[1], p[2]});
    return s;
}

}  // namespace cv0test
