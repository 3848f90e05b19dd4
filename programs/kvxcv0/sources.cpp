/*
 * Fills the guide point list from one of three sources: a named curve, the displayed chains of the
 * database, or a projected point file. Each reader replaces the list's contents and leaves marker
 * entries unshifted among the points. The first two pass real points through ptrep, while the
 * third only lowers z by an offset. minmaxz then measures the height range over what was read,
 * skipping the markers.
 */
#include "sources.hpp"

#include <cmath>
#include <string>

#include "compute/fileio.hpp"
#include "compute/markers.hpp"
#include "compute/params.hpp"
#include "compute/program.hpp"
#include "exchange.hpp"
#include "parameters.hpp"
#include "partmodel/database.hpp"
#include "partmodel/discretise.hpp"
#include "partmodel/transforms.hpp"
#include "platform/record.hpp"
#include "services/axes.hpp"

namespace cv0 {

namespace rec = plat::rec;

namespace {

constexpr float LEAST_TOLERANCE = 0.001f;
constexpr float COARSE_TOLERANCE = 0.05f;
constexpr std::int32_t LEAST_FREE = 200;
// Discretised points at or above this z are markers, left as they are.
constexpr float CURVE_MARKER_Z = 50000.0f;

// The database words that choose the chains.
constexpr std::size_t W_KIND = 0, W_STATE = 2, W_VISU = 7;

void to_calculation(pm::Point& p) { pm::ptrep(p[0], p[1], p[2], p[0], p[1], p[2], svc::REPERE_CAD); }

}  // namespace

void licur(float tol, std::string_view name, GuidePoints& pts) {
    float scale = 1.0f;
    cmp::echelle(scale);
    tol = std::fmax(tol, LEAST_TOLERANCE);
    std::vector<pm::Point> list(static_cast<std::size_t>(NPMAX));
    std::int32_t npts = 0, rc = 0;
    pm::trtcrv(scale, name, NPMAX, list, npts, tol, rc);
    // Fewer than 200 free places counts as a full list. A tolerance finer than 0.05 is then given
    // up for 0.05, which needs fewer points on curved parts, and the run stops if the list is
    // still too full.
    if (NPMAX - npts < LEAST_FREE && tol < COARSE_TOLERANCE) {
        pm::trtcrv(scale, name, NPMAX, list, npts, COARSE_TOLERANCE, rc);
        if (NPMAX - npts < LEAST_FREE) rec::stop("npmax overflow");
    }
    pts.clear();
    pts.reserve(static_cast<std::size_t>(npts) + 1);
    for (std::size_t i = 0; i < static_cast<std::size_t>(npts); ++i) {
        pm::Point p = list[i];
        // Markers are recognised here by z, whereas courbas tests x.
        if (p[2] < CURVE_MARKER_Z) to_calculation(p);
        pts.push_back(p);
    }
}

void courbas(GuidePoints& pts) {
    pts.clear();
    std::int32_t st = 0;
    pm::bsopusib(st);
    pm::bsopvisu(st);
    float header[pm::BS_WORDS] = {};
    pm::bsread(pm::BS_HEADER, header, st);
    const std::int32_t records = whole(header[0]);
    for (std::int32_t n = pm::BS_FIRST_ENTITY; n <= records; ++n) {
        float w[pm::BS_WORDS] = {};
        pm::bsread(n, w, st);
        if (st != 0) continue;
        // The display word is also the chain's starting index in the side file, so 0 means there
        // is nothing to read.
        if (w[W_STATE] != static_cast<float>(pm::BS_STATE_ACTIVE) || whole(w[W_KIND]) != pm::BS_ENTITY_CURVE ||
            w[W_VISU] == 0.0f)
            continue;
        bool started = false;
        // A chain runs to its end marker, or to the end of the side file.
        for (std::int32_t k = whole(w[W_VISU]);; ++k) {
            pm::Point p{};
            pm::bsrdvisu(k, p[0], p[1], p[2], st);
            if (st != 0 || cmp::is_chain_end(p[0])) break;
            // Separators ahead of a chain's first point are skipped; once it has started they are
            // kept, untransformed, as breaks within it. The end marker itself is not stored.
            if (!started && cmp::above_separator(p[0])) continue;
            started = true;
            if (cmp::below_separator(p[0])) to_calculation(p);
            pts.push_back(p);
        }
    }
}

bool liproj(GuidePoints& pts, float zoff) {
    pts.clear();
    std::int32_t unit = -1;
    // A missing file returns false with the list already emptied.
    if (!cmp::open_if_present("$TMP/proj.res", cmp::FileForm::Segmented, unit)) return false;
    // The first record's two values are not used.
    std::string header;
    if (rec::read_unf_record(unit, header, rec::Branch::Return) == rec::Result::Error)
        rec::runtime_error(unit, rec::last_error());
    pm::Point p{};
    while (read_xyz(unit, p[0], p[1], p[2])) {
        if (!cmp::is_z_marker(p[2])) p[2] -= zoff;
        pts.push_back(p);
    }
    rec::close(unit);
    return true;
}

void minmaxz(const GuidePoints& pts, float& zmin, float& zmax) {
    zmin = 1e7f;
    zmax = -1e7f;
    for (const pm::Point& p : pts) {
        // Written as a negation so that a NaN height is skipped too. With no usable point the
        // start values remain, leaving zmin = 1e7 above zmax = -1e7, a negative range.
        if (!(p[2] < cmp::SEPARATOR_THRESHOLD)) continue;
        zmin = std::fmin(zmin, p[2]);
        zmax = std::fmax(zmax, p[2]);
    }
}

}  // namespace cv0
