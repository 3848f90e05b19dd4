#include "resequence.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "choice.hpp"
#include "compute/fileio.hpp"
#include "compute/guard.hpp"
#include "compute/params.hpp"
#include "compute/program.hpp"
#include "compute/toolpath.hpp"
#include "compute/zmax.hpp"
#include "guide.hpp"
#include "leadin.hpp"
#include "passes.hpp"
#include "platform/record.hpp"
#include "services/axes.hpp"

namespace crv {

namespace rec = plat::rec;

namespace {

constexpr std::int32_t TEXT_LENGTH = 80;
constexpr std::int32_t SENSE_REVERSED = 2;  // rdata(34) for the other cutting sense
constexpr float NO_LEAD_FIRST = 750.0f;     // operation codes without lead arcs
constexpr float NO_LEAD_END = 760.0f;
constexpr float MAX_STEP = 0.5f;
constexpr float DZ_MODE = 4.0f;      // rdata(50): rdata(38) lowers the path
constexpr float OWN_HEIGHTS = 1.0f;  // rdata(50): each pass at its own height
constexpr float MIN_HEADER_RADIUS = 0.1f;

std::array<float, cmp::NPARAM> g_rdata{};
std::vector<char> g_rtext;
Parameters g_par;
std::vector<Pt> g_leadins;
PassTable g_passes;
Guide g_guide;
std::int32_t g_result = -1;  // unit of $TMP/outil.res

// Integer part of a parameter, kept within the INTEGER range.
std::int32_t truncated(float v) { return static_cast<std::int32_t>(std::clamp(v, -2147483520.0f, 2147483520.0f)); }

void read_parameters() {
    g_rtext.assign(static_cast<std::size_t>(cmp::NPARAM) * TEXT_LENGTH, ' ');
    cmp::lioutil(g_rdata.data(), g_rtext.data(), TEXT_LENGTH);
    // Without a parameter file every value is 0: tool 0 would name the
    // outputs in $TMP as its inputs.
    if (g_rdata[0] == 0.0f) cmp::stop_with_message("rdata(1)=0 in kvxcrv");
    g_par = parameters_of(g_rdata.data());
}

// $TMP/outil.per is created before the lead-in points are looked for, so
// that a missing file leaves it empty.
void copy_lead_in_points() {
    const std::int32_t out = cmp::create_file("$TMP/outil.per", cmp::FileForm::Text);
    cmp::define_calculation_system(g_par.tool);
    if (!read_lead_in_points(cmp::tool_file_name(g_par.tool, ".per"), g_leadins))
        cmp::stop_with_message("Lead-in point not found");
    write_lead_in_points(out, g_leadins, g_par.pass.isens, g_par.pass.rent);
    rec::close(out);
}

void read_old_toolpath() {
    if (!read_passes(cmp::tool_file_name(g_par.tool, ".res"), g_passes)) cmp::stop_with_message("Data base not found");
    if (g_par.own_heights) g_passes.zres = NO_ZRES;
    if (g_passes.count() == 0) cmp::stop_with_message("Data base empty");
}

// A guide curve that is missing or holds no point would record a Z max far
// below the part, where later programs would put their rapid moves.
void read_guide_curve() {
    const std::int32_t essai = cmp::create_file("$TMP/essai.dat", cmp::FileForm::Segmented);
    const GuideRead read = read_guide("$TMP/curve.ori", g_guide);
    if (!read.found) cmp::stop_with_message("Guide curve not found");
    if (!read.has_point) cmp::stop_with_message("Guide curve empty");
    write_densified(essai, g_guide);
    rec::close(essai);
    std::int32_t found = 0;
    cmp::eczsecu(g_par.tool, read.zmax, found);
}

void create_toolpath() {
    g_result = cmp::freunit();
    cmp::crfres(g_result, "$TMP/outil.res", 0, std::max(g_par.pass.rlim, MIN_HEADER_RADIUS));
}

void cut_passes() {
    std::vector<bool> taken(g_passes.count(), false);
    for (const Pt& l : g_leadins) {
        const Choice c = choose_pass(g_passes, taken, g_guide, l);
        if (!c.found) {
            rec::write_list(rec::CONSOLE, {l.x, l.y});
            cmp::trtmsg("This lead-in point will be not used");
            continue;
        }
        const Pt s = start_point(g_guide, g_par.pass.rlim, l, c.d);
        taken[c.pass] = true;
        ecpasse(g_par.pass, g_passes, g_passes.first(c.pass), g_passes.last[c.pass], s, c.nearest, g_result, g_guide,
                g_passes.zres);
    }
}

void store_move_codes() {
    rec::close(g_result);
    g_rdata[22] = static_cast<float>(cmp::MOVE_CUT);
    g_rdata[23] = static_cast<float>(cmp::MOVE_APPROACH);
    g_rdata[24] = static_cast<float>(cmp::MOVE_RAPID);
    cmp::ecoutil(g_rdata.data(), g_rtext.data(), TEXT_LENGTH);
}

}  // namespace

Parameters parameters_of(const float* rdata) {
    auto r = [rdata](int i) { return rdata[i - 1]; };
    Parameters p;
    p.tool = truncated(r(2));
    PassSettings& s = p.pass;
    s.isens = truncated(r(34)) == SENSE_REVERSED ? -1 : 1;
    s.rent = r(36);
    s.idens = 0;
    if (r(28) >= NO_LEAD_FIRST && r(28) < NO_LEAD_END) {
        s.idens = 1;
        s.rent = 0.0f;
    }
    const float radius = std::max(r(3), r(4));
    s.pas = std::min(0.5f * radius, MAX_STEP);
    s.zdeg = std::max(r(18), r(20));
    s.zapp = r(20);
    s.dz = r(38) < 0.0f && r(50) == DZ_MODE ? std::fabs(r(38)) : 0.0f;
    s.rlim = radius + r(10);
    p.own_heights = r(50) == OWN_HEIGHTS;
    return p;
}

void kvxcrv() {
    read_parameters();
    copy_lead_in_points();
    read_old_toolpath();
    read_guide_curve();
    create_toolpath();
    cut_passes();
    store_move_codes();
}

}  // namespace crv
