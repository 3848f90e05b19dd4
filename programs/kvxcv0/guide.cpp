#include "guide.hpp"

#include <cmath>
#include <cstdint>
#include <string>

#include "compute/fileio.hpp"
#include "compute/markers.hpp"
#include "compute/params.hpp"
#include "compute/program.hpp"
#include "compute/toolpath.hpp"
#include "compute/zmax.hpp"
#include "exchange.hpp"
#include "limit.hpp"
#include "parameters.hpp"
#include "partmodel/transforms.hpp"
#include "pieces.hpp"
#include "platform/record.hpp"
#include "services/axes.hpp"
#include "services/field.hpp"
#include "sources.hpp"

namespace cv0 {

namespace rec = plat::rec;

namespace {

constexpr std::string_view ISO4 = "$TMP/iso4.tmp";
constexpr std::string_view LIMIT_BOX = "$TMP/cur.lim";
constexpr std::string_view ENTRY_POINTS = "$TMP/outil.poi";
constexpr std::string_view APPROACH_MARK = "$TMP/appro.tmp";
constexpr std::string_view PROJECTED = "$TMP/proj.res";

// Curve operations from this code on discretise with the finest tolerance.
constexpr float FINE_CODE = 711.0f;
constexpr float FINE_TOLERANCE = 0.001f;
// The two codes whose three-dimensional guide points are limited.
constexpr float LIMITED_CODE_A = 710.0f, LIMITED_CODE_B = 730.0f;
constexpr std::int32_t POI_MARK = 1000;
constexpr std::int32_t REVERSED_SENSE = 2;
constexpr float BOX_START = 1e6f;

// The box of the point records of iso2.dat and their greatest z.
struct Box {
    float xmin = BOX_START, xmax = -BOX_START, ymin = BOX_START, ymax = -BOX_START;
    float ztop = -BOX_START;
    bool any = false;  // a point record was written
};

GuidePoints read_guide_points(const ToolParameters& par, std::int32_t tool) {
    GuidePoints pts;
    if (par[PROJECTED_POINTS] != 0.0f) {
        // No stage of the system writes proj.res: without it there is nothing
        // to machine, and the front end must be told which file is missing.
        if (!liproj(pts, par[RADIUS] + par[ALLOWANCE]))
            cmp::stop_with_message(" kvxcv0 : file not found: " + cmp::expanded_name(PROJECTED));
        return pts;
    }
    const std::string curves = cmp::tool_file_name(tool, ".cur");
    std::int32_t yes = 0;
    cmp::fexist(curves, yes);
    if (yes != 0)
        licur(par.operation() >= FINE_CODE ? FINE_TOLERANCE : par[CURVE_TOLERANCE], curves, pts);
    else
        courbas(pts);
    return pts;
}

void write_entry_points(const ToolParameters& par, std::int32_t tool) {
    std::int32_t per = -1;
    if (!cmp::open_if_present(cmp::tool_file_name(tool, ".per"), cmp::FileForm::Text, per)) return;
    const std::int32_t poi = cmp::create_file(ENTRY_POINTS, cmp::FileForm::Text);
    const std::int32_t sense = whole(par[SENSE]) == REVERSED_SENSE ? -1 : 1;
    rec::write_list(poi, {POI_MARK, sense, std::int32_t{0}});
    float x = 0.0f, y = 0.0f, z = 0.0f;
    while (read_xyz_line(per, x, y, z)) {
        pm::ptrep(x, y, z, x, y, z, svc::REPERE_CAD);
        rec::write_list(poi, {x, y, par[LEAD_IN_RADIUS]});
    }
    rec::close(per);
    rec::close(poi);
}

// The z offset of the paths: |rdata(38)| with the raised approach (which
// leaves its mark in appro.tmp), else 0.
float approach_offset(const ToolParameters& par) {
    if (par[APPROACH_MODE] != APPROACH_RAISED) return 0.0f;
    const std::int32_t unit = cmp::create_file(APPROACH_MARK, cmp::FileForm::Text);
    rec::write_list(unit, {1.0f});
    rec::close(unit);
    return std::fabs(par[APPROACH_OFFSET]);
}

void write_zmax(std::int32_t tool, float z) {
    std::int32_t found = 0;
    cmp::eczsecu(tool, z, found);
}

// The first Z max, from the guide points before the limit; none when there
// is no guide point to take it from (the fixed approach height needs none).
void first_safety_z(const ToolParameters& par, std::int32_t tool, float zmin, float zmax) {
    if (zmin > zmax && par[APPROACH_MODE] != APPROACH_FIXED) return;
    write_zmax(tool, par[RADIUS] + (par[APPROACH_MODE] == APPROACH_FIXED ? par[APPROACH_OFFSET] : zmax));
}

void write_xyz(std::int32_t unit, float x, float y, float z) { rec::write_unf(unit, {x, y, z}); }
void write_separator(std::int32_t unit) { write_xyz(unit, cmp::SEPARATOR, cmp::SEPARATOR, cmp::SEPARATOR); }

// The kept pieces into iso4.tmp, each between two separators. A point of a
// three-dimensional piece outside the limit is left out; where the piece
// leaves the limit it ends at the crossing with it.
void write_pieces(std::int32_t unit, const Pieces& p, const Limit& limit, bool limited) {
    for (const Piece& piece : p.table) {
        if (piece.dropped) continue;
        write_separator(unit);
        bool was_inside = false;
        for (std::size_t k = piece.first; k <= piece.last; ++k) {
            const bool in = !limited || inside(limit, p.x[k], p.y[k]);
            if (in) {
                write_xyz(unit, p.x[k], p.y[k], p.z[k]);
            } else if (k != piece.first && was_inside) {
                float px = 0.0f, py = 0.0f, pz = 0.0f;
                intpoly(limit.count(), limit.x.data(), limit.y.data(), p.x[k - 1], p.y[k - 1], p.z[k - 1], p.x[k],
                        p.y[k], p.z[k], px, py, pz);
                if (cmp::below_pen_up(px)) write_xyz(unit, px, py, pz);
                write_separator(unit);
            }
            was_inside = in;
        }
        write_separator(unit);
    }
}

// iso4.tmp, from its beginning, into iso2.dat, with the box of its points.
Box copy_pieces(std::int32_t iso4, std::int32_t iso2) {
    Box box;
    rec::rewind(iso4);
    float x = 0.0f, y = 0.0f, z = 0.0f;
    while (read_xyz(iso4, x, y, z)) {
        rec::write_list(iso2, {x, y, z, std::int32_t{0}});
        if (cmp::is_piece_end(x)) continue;
        box.any = true;
        box.xmin = std::fmin(box.xmin, x);
        box.xmax = std::fmax(box.xmax, x);
        box.ymin = std::fmin(box.ymin, y);
        box.ymax = std::fmax(box.ymax, y);
        box.ztop = std::fmax(box.ztop, z);
    }
    return box;
}

// The Z max from the points written: it replaces the first one.
void second_safety_z(const ToolParameters& par, std::int32_t tool, float ztop) {
    float z = ztop;
    if (par[APPROACH_MODE] == APPROACH_FIXED) z = par[APPROACH_OFFSET];
    if (par[APPROACH_MODE] == APPROACH_RAISED) z = std::fabs(par[APPROACH_OFFSET]) + z;
    write_zmax(tool, par[RADIUS] + z);
}

void write_limit_box(const Box& box) {
    const std::int32_t unit = cmp::create_file(LIMIT_BOX, cmp::FileForm::Text);
    rec::write_list(unit, {box.xmin, box.xmax, box.ymin, box.ymax});
    rec::close(unit);
}

void write_move_codes(ToolParameters& par) {
    par.set(CUT_CODE, static_cast<float>(cmp::MOVE_CUT));
    par.set(APPROACH_CODE, static_cast<float>(cmp::MOVE_APPROACH));
    par.set(RAPID_CODE, static_cast<float>(cmp::MOVE_RAPID));
    par.write();
}

}  // namespace

void courbes() {
    ToolParameters par;
    par.read();
    if (!par.valid()) cmp::stop_with_message("rdata(1)=0 in kvxcv0");
    const std::int32_t tool = par.tool();
    cmp::define_calculation_system(tool);
    GuidePoints pts = read_guide_points(par, tool);
    write_entry_points(par, tool);
    const float zoff = approach_offset(par);
    const Limit limit = read_limit(tool, par[LIMIT_FROM_FILE] != 0.0f);

    pts.push_back({cmp::SEPARATOR, cmp::SEPARATOR, cmp::SEPARATOR});
    float zmin = 0.0f, zmax = 0.0f;
    minmaxz(pts, zmin, zmax);
    const bool three_d = std::fabs(zmin - zmax) >= FLAT_RANGE;
    Pieces pieces = three_d ? pieces_3d(pts, zoff) : pieces_flat(pts, limit, zmax + zoff);
    first_safety_z(par, tool, zmin, zmax);
    if (!trim(pieces)) cmp::stop_with_message("No database in kvxcv0");
    mark_duplicates(pieces, duplicate_tolerance(pieces));

    const float code = par.operation();
    const bool limited = three_d && (code == LIMITED_CODE_A || code == LIMITED_CODE_B);
    const std::int32_t iso4 = cmp::create_file(ISO4, cmp::FileForm::Segmented);
    write_pieces(iso4, pieces, limit, limited);
    const std::int32_t iso2 = cmp::create_file(ISO2_FILE, cmp::FileForm::Text);
    const Box box = copy_pieces(iso4, iso2);
    if (!box.any) {
        // Every guide point lies outside the limit (or the limit is empty):
        // a Z max and a box of nothing would pass for a result.
        rec::close(iso4, rec::CloseStatus::Delete);
        rec::close(iso2);
        cmp::stop_with_message("No database in kvxcv0");
    }
    second_safety_z(par, tool, box.ztop);
    write_limit_box(box);
    rec::close(iso4, rec::CloseStatus::Delete);
    rec::write_list(iso2, {cmp::SEPARATOR, cmp::SEPARATOR, cmp::SEPARATOR, std::int32_t{0}});
    rec::close(iso2);
    write_move_codes(par);
}

}  // namespace cv0
