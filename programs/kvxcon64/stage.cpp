/*
 * Runs the stage as one fixed sequence: read and check the parameters, read the chains, set up the
 * curve base and the safe height, then cut, orient, filter by slope and link. The section table,
 * changed in place between the steps, carries the work along, while levels and link settings are
 * passed as arguments. Operation 603 branches off after the chains are read, writes its own output
 * and ends the program there.
 */
#include "stage.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "chains.hpp"
#include "compute/fileio.hpp"
#include "compute/guard.hpp"
#include "compute/params.hpp"
#include "compute/program.hpp"
#include "compute/zmax.hpp"
#include "curvebase.hpp"
#include "levels.hpp"
#include "linking.hpp"
#include "platform/record.hpp"
#include "profile.hpp"
#include "sections.hpp"
#include "slope.hpp"
#include "values.hpp"

namespace con64 {

namespace {

namespace rec = plat::rec;

constexpr std::string_view PARAMETERS = "$TMP/outil.par";
constexpr int TEXT_LENGTH = 80;
constexpr std::int32_t CHAIN_OPERATION = 603;
constexpr std::int32_t DIM_UNIT = 51, RES_UNIT = 52;
constexpr std::int32_t BASE_ERROR = 11;
constexpr float MIN_LINK = 3.0f, MAX_LINK = 50.0f;
constexpr float FIXED_APPROACH = 1.0f;

bool marker(std::string_view name) {
    std::int32_t yes = 0;
    cmp::fexist(name, yes);
    return yes != 0;
}

// rdata(i), 1-based as the parameter file numbers them.
struct Parameters {
    std::array<float, cmp::NPARAM> v{};
    float operator()(int i) const { return v[static_cast<std::size_t>(i - 1)]; }
};

Parameters read_parameters() {
    Parameters p;
    // lioutil takes a text buffer of 80 characters per parameter along with the numbers; nothing
    // here reads the texts.
    std::vector<char> rtext(static_cast<std::size_t>(cmp::NPARAM) * TEXT_LENGTH, ' ');
    cmp::lioutil(p.v.data(), rtext.data(), TEXT_LENGTH);
    // Without the parameter file every setting would be 0 and the run would
    // go on with a tool of no size.
    if (p(1) == 0.0f) cmp::stop_with_message(" rdata(1)=0 in kvxcon64 : " + cmp::expanded_name(PARAMETERS));
    // The lengths of the tool and of the moves: beyond any part they would
    // overflow the heights and the sample counts.
    for (const int i : {3, 4, 7, 10, 18, 19, 20, 70, 71, 72})
        if (!usable_coord(p(i)))
            cmp::stop_with_message(" kvxcon64 : rdata(" + std::to_string(i) + ") out of range in " +
                                   cmp::expanded_name(PARAMETERS));
    return p;
}

void open_curve_base(const Parameters& rdata, std::int32_t tool) {
    std::int32_t status = 0;
    inibase(DIM_UNIT, RES_UNIT, status);
    if (status != 0) cmp::trterr(BASE_ERROR, "erreur dans inibase");
    // With rdata(3) = 5 and rdata(4) = 12 the offset is 7. A zero rdata(4) means no offset;
    // without the test it would give -5.
    const float offset = rdata(4) != 0.0f ? rdata(4) - rdata(3) : 0.0f;
    inioutbase(rdata(3) + rdata(10), offset, tool);
}

// The Z max found for the tool plus rdata(18). It is range-checked before the sum, since the
// result goes into the orientation and the links.
float safe_height(const Parameters& rdata, std::int32_t tool) {
    float zmax = 0.0f;
    std::int32_t found = 0;
    cmp::zsecu(cmp::freunit(), tool, zmax, found);
    if (found == 0) cmp::trterr(BASE_ERROR, "FILE OUTIL.ZMA NOT FIND");
    if (!usable_coord(zmax)) cmp::stop_with_message(" kvxcon64 : Z max of tool " + std::to_string(tool) + " out of range");
    return rdata(18) + zmax;
}

LinkSettings link_settings(const Parameters& rdata, float zsafe, bool fixed_marker, bool plunge) {
    LinkSettings s;
    s.s = rdata(7);
    s.zsafe = zsafe;
    s.h = rdata(20);
    const float d = rdata(4) != 0.0f ? rdata(4) : header_h1();
    // Three times d, held between 3 and 50: d = 10 gives 30, 0.5 gives 3 and 20 gives 50. The
    // header value h1 stands in when rdata(4) is 0.
    s.limit = std::clamp(3.0f * d, MIN_LINK, MAX_LINK);
    s.fixed_approach = fixed_marker || rdata(107) == FIXED_APPROACH;
    s.plunge_retract = plunge;
    return s;
}

}  // namespace

void kvxcon64() {
    const bool plunge = marker("?CFG/c3d.opt");
    const bool fixed = marker("?CFG/approche.opt");
    const Parameters rdata = read_parameters();
    // NaN or a value beyond the integer range gives 0 here.
    const std::int32_t sense = int_part(rdata(34));

    lichaines(sense);
    if (int_part(rdata(28)) == CHAIN_OPERATION) {
        ecc3d(header_h1());
        cmp::trtfin();
        // Ends the program, so the curve base is never opened for this operation.
        rec::stop();
    }

    const std::int32_t tool = int_part(rdata(2));
    open_curve_base(rdata, tool);
    const float zsafe = safe_height(rdata, tool);
    set_safe_height(zsafe);
    const LinkSettings settings = link_settings(rdata, zsafe, fixed, plunge);

    std::vector<float> levels;
    coupniv(rdata(19), tool, levels);
    orichaines(sense, zsafe);
    filpente();
    // Printed after the filter, so it counts pieces; if the filter did nothing, empty sections are
    // counted too.
    rec::write_list(rec::CONSOLE, {"PASS3..3/3.. ", static_cast<std::int32_t>(ntab())});
    if (marker("$TMP/dbug.dat")) ecsect();

    band_linking(levels, settings);
    // Comes last because it closes both the point file, which may still serve records above the
    // array, and the toolpath.
    close_outputs();
}

}  // namespace con64
