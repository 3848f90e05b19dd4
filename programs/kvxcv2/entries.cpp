/*
 * Finds the guide point nearest to each entry point and writes both to outil.poi. pointent drives
 * the steps: dedouble copies essai.dat to essai.tmp with touching paths joined, read_entry_file
 * loads outil.per, snap compares every entry with the guide points, and write_snapped orders and
 * writes the result. outil.poi is written anew here, so contours() must have read the earlier one
 * and written outil.per before.
 */
#include "entries.hpp"

#include <cmath>
#include <vector>

#include "common.hpp"
#include "compute/fileio.hpp"
#include "compute/geom.hpp"
#include "compute/markers.hpp"
#include "compute/program.hpp"
#include "platform/record.hpp"

namespace cv2 {

namespace rec = plat::rec;

namespace {

constexpr float PATH_END = 99988.0f;  // guide paths of essai.tmp end at x >= 99988
constexpr float JOINT = 0.01f;        // a repeated joint point lies this close
constexpr float FAR_AWAY = 10000000.0f;
constexpr std::size_t MAX_PATH_POINTS = 200000;

// flag turns to -1 once a guide point lies closer than the clearance radius. An xnear equal to the
// separator value marks an entry that is not to be written.
struct Snapped {
    float x = 0.0f, y = 0.0f, r = 0.0f;
    std::int16_t flag = 1;
    float nearest = FAR_AWAY;
    float xnear = 0.0f, ynear = 0.0f;
};

// Reads one point record; false at the end of the file. A damaged record
// is a run-time error rather than a shorter list of guide points.
bool read_point(std::int32_t unit, float& x, float& y, float& z) {
    if (!rec::is_open(unit)) return false;
    return cmp::read_record(unit, cmp::FileForm::Segmented, {x, y, z});
}

void write_separator(std::int32_t unit) { rec::write_unf(unit, {cmp::SEPARATOR, cmp::SEPARATOR, cmp::SEPARATOR}); }

bool near_point(float ax, float ay, float bx, float by) {
    return std::fabs(ax - bx) <= JOINT && std::fabs(ay - by) <= JOINT;
}

std::vector<Snapped> read_entry_file(std::int32_t& dir) {
    if (!open_text(UNIT_PER, "$TMP/outil.per", 1)) cmp::stop_with_message("outil.per not found");
    std::int32_t count = 0, third = 0;
    dir = 0;
    rec::read_list(UNIT_PER, {count, dir, third});
    // A negative count would otherwise pass for an empty list, as the loop below would not run.
    if (count < 0) cmp::stop_with_message("outil.per: invalid entry count");
    std::vector<Snapped> list;
    for (std::int32_t k = 0; k < count; ++k) {
        Snapped e;
        rec::read_list(UNIT_PER, {e.x, e.y, e.r});
        list.push_back(e);
    }
    rec::close(UNIT_PER);
    return list;
}

// Nearest guide point of every entry, over the paths of essai.tmp.
void snap(std::int32_t unit, std::vector<Snapped>& list, float radius) {
    std::size_t in_path = 0;
    float fx = 0.0f, fy = 0.0f, lx = 0.0f, ly = 0.0f;
    float x = 0.0f, y = 0.0f, z = 0.0f;
    while (read_point(unit, x, y, z)) {
        // A path is judged when its separator arrives, so the last one needs a separator after it,
        // which dedouble writes. Repeated separators find in_path at 0 and do nothing.
        if (x >= PATH_END) {
            // The ends of an open path make poor entries: the tool would
            // enter where the guide stops.
            const bool open = !near_point(fx, fy, lx, ly);
            if (in_path > 0 && open)
                for (Snapped& e : list)
                    if (near_point(e.xnear, e.ynear, fx, fy) || near_point(e.xnear, e.ynear, lx, ly))
                        e.xnear = cmp::SEPARATOR;
            in_path = 0;
            continue;
        }
        // Ends the whole search, not just this path; the entries keep what was found so far.
        if (in_path == MAX_PATH_POINTS) return;
        if (in_path == 0) {
            fx = x;
            fy = y;
        }
        lx = x;
        ly = y;
        ++in_path;
        for (Snapped& e : list) {
            float d = 0.0f;
            cmp::dist3d(x, y, 0.0f, e.x, e.y, 0.0f, d);
            if (d <= e.nearest) {
                e.nearest = d;
                e.xnear = x;
                e.ynear = y;
            }
            if (d < radius) e.flag = -1;
        }
    }
}

void write_snapped(const std::vector<Snapped>& list, std::int32_t code, std::int32_t dir) {
    std::vector<const Snapped*> order;
    auto usable = [](const Snapped& e) { return e.xnear != cmp::SEPARATOR; };
    if (in_range(code, 720, 729)) {
        // Entries clear of the guides come first, each group in reverse order: flags 1, -1, 1, -1
        // for entries 1 to 4 give the order 3, 1, 4, 2.
        for (std::int16_t flag : {std::int16_t{1}, std::int16_t{-1}})
            for (std::size_t k = list.size(); k-- > 0;)
                if (usable(list[k]) && list[k].flag == flag) order.push_back(&list[k]);
    } else {
        for (const Snapped& e : list)
            if (usable(e)) order.push_back(&e);
    }
    open_text(UNIT_POI, "$TMP/outil.poi", -2);
    // The count covers only the entries kept, so it agrees with the lines below.
    rec::write_list(UNIT_POI, {static_cast<std::int32_t>(order.size()), dir});
    for (const Snapped* e : order) rec::write_list(UNIT_POI, {e->x, e->y, e->r, e->flag, e->xnear, e->ynear});
    rec::close(UNIT_POI);
}

}  // namespace

void dedouble(std::string_view source, std::string_view target) {
    std::int32_t ierr = 0;
    cmp::openuf(UNIT_COPY_IN, source, 1, ierr);
    cmp::openuf(UNIT_COPY_OUT, target, 2, ierr);
    float lx = cmp::SEPARATOR, ly = 0.0f, lz = 0.0f;
    bool copied = false;
    float x = 0.0f, y = 0.0f, z = 0.0f;
    while (read_point(UNIT_COPY_IN, x, y, z)) {
        if (!cmp::is_pen_up(x)) {
            rec::write_unf(UNIT_COPY_OUT, {x, y, z});
            lx = x;
            ly = y;
            lz = z;
            copied = true;
            continue;
        }
        if (!read_point(UNIT_COPY_IN, x, y, z)) break;
        // A path that starts where the last one ended continues it: after (5,5,0), a separator and
        // (5.005,5,0) are both dropped, while (5.02,5,0) keeps the separator and starts a new
        // path.
        const bool joint =
            std::fabs(x - lx) <= JOINT && std::fabs(y - ly) <= JOINT && (!copied || std::fabs(z - lz) <= JOINT);
        if (joint) continue;
        write_separator(UNIT_COPY_OUT);
        rec::write_unf(UNIT_COPY_OUT, {x, y, z});
    }
    // Closes the last path; a separator at the very end of the source leaves the loop unwritten,
    // so it is not doubled.
    write_separator(UNIT_COPY_OUT);
    rec::close(UNIT_COPY_IN);
    rec::close(UNIT_COPY_OUT);
}

void pointent(std::int32_t code) {
    const Params rdata = cmp::read_rdata();
    const float radius = clearance_radius(rdata);
    // The arcs of the final phase test their clearance against essai.dat:
    // without it they would be written untested.
    if (!file_present("$TMP/essai.dat")) cmp::stop_with_message("no data base found in kvxcv2");
    dedouble("$TMP/essai.dat", "$TMP/essai.tmp");
    if (!file_present("$TMP/essai.tmp")) cmp::stop_with_message("no data base found in kvxcv2");
    // The unit is free again because dedouble closed it.
    std::int32_t unit = UNIT_COPY_IN;
    open_records(unit, "$TMP/essai.tmp");
    std::int32_t dir = 0;
    std::vector<Snapped> list = read_entry_file(dir);
    snap(unit, list, radius);
    rec::close(unit);
    write_snapped(list, code, dir);
}

}  // namespace cv2
