#include "stage.hpp"

#include <cstdint>
#include <string>

#include "chainfiles.hpp"
#include "chaining.hpp"
#include "compute/fileio.hpp"
#include "compute/params.hpp"
#include "compute/program.hpp"
#include "platform/record.hpp"
#include "services/fileblock.hpp"

namespace con63 {

namespace rec = plat::rec;

namespace {

constexpr std::string_view RES = "$TMP/kvxcon.res";
constexpr std::string_view TAB = "$TMP/kvxcon.tab";
constexpr std::string_view TMP = "$TMP/kvxcon.tmp";
// The contour passes of the curve operations, which share the temporary
// directory's names: they would no longer match what is written here.
constexpr std::string_view SUP = "$TMP/kvxcon.sup";
constexpr std::string_view DEBUG_PATH = "$KVXZONE/outil996.res";
constexpr std::string_view PARAMETERS = "$TMP/outil.par";

struct Units {
    std::int32_t res = -1, tab = -1, tmp = -1, debug = -1;
};

// Fresh kvxcon.res and kvxcon.tab, the old contour passes gone, kvxcon.tmp
// opened when it is there.
Units open_files(bool debug) {
    Units u;
    int st = 0;
    svc::wfbdel(TAB, st);
    svc::wfbdel(RES, st);
    svc::wfbdel(SUP, st);

    u.res = cmp::freunit();
    const std::string res_name = cmp::expanded_name(RES);
    if (!cmp::open_direct(u.res, res_name, RES_RECORD_LENGTH, true))
        cmp::stop_with_message(" kvxcon63 : unable to create " + res_name);

    std::int32_t ierr = 0;
    u.tab = cmp::freunit();
    cmp::ouvseq(u.tab, TAB, 2, ierr);
    if (ierr != 0) cmp::stop_with_message(" kvxcon63 : unable to create " + cmp::expanded_name(TAB));
    // Without it there is no point: a header and an empty table.
    if (!cmp::open_if_present(TMP, cmp::FileForm::Text, u.tmp)) u.tmp = -1;

    if (debug) {
        u.debug = cmp::freunit();
        cmp::ouvseq(u.debug, DEBUG_PATH, 2, ierr);
        if (ierr != 0) cmp::stop_with_message(" kvxcon63 : unable to create " + cmp::expanded_name(DEBUG_PATH));
        write_debug_header(u.debug);
    }
    return u;
}

struct Parameters {
    float h1 = 0;  // rdata(3)
    float s = 0;   // rdata(7), the scan step
    float r9 = 0;  // rdata(9)
};

Parameters read_parameters() {
    const cmp::Rdata rdata = cmp::read_rdata();
    Parameters p{rdata(3), rdata(7), rdata(9)};
    // Every length of the chaining is a multiple of the step; without a
    // positive one the first heading divides zero by zero.
    if (!(p.s > 0.0f))
        cmp::stop_with_message(" kvxcon63 : scan step rdata(7) not above 0 in " + cmp::expanded_name(PARAMETERS));
    return p;
}

void run(Variant variant) {
    std::int32_t yes = 0;
    cmp::fexist(variant == Variant::Heading ? "$TMP/dbug.tmp" : "dbug.tmp", yes);
    const Units u = open_files(yes != 0);

    const Parameters par = read_parameters();
    write_header(u.res, par.h1);
    const Limits limits = limits_for(par.s, par.r9);
    if (variant == Variant::Turn) {
        rec::write_list(rec::CONSOLE, {limits.d1, limits.window});
        if (wide_turns(par.r9)) rec::write_list(rec::CONSOLE, {"prec", par.r9});
    }

    Points points;
    if (u.tmp >= 0) {
        read_points(u.tmp, TMP, points);
        rec::close(u.tmp);
    }
    const std::string_view label = variant == Variant::Heading ? "PASS2..." : "PASS2..3d";
    rec::write_list(rec::CONSOLE,
                    {label, static_cast<std::int32_t>(points.size()), static_cast<std::int32_t>(MAX_POINTS)});

    FileSink sink(u.res, u.tab, u.debug);
    chain_points(variant, limits, points, sink);
    rec::close(u.res);
    rec::close(u.tab);
    if (u.debug >= 0) rec::close(u.debug);
}

}  // namespace

void chaine() { run(Variant::Heading); }
void chaine3d() { run(Variant::Turn); }

}  // namespace con63
