/*
 * Turns the linked paths into tool moves and a list of start points in a single reading pass,
 * holding one record at a time. Ordinary points are cut and separators lift the tool; a flag
 * remembers whether a path is under way. The last cut point is kept because the lift happens only
 * after the record that follows it has been read.
 */
#include "listing.hpp"

#include <cmath>
#include <cstdint>

#include "compute/fileio.hpp"
#include "compute/markers.hpp"
#include "compute/program.hpp"
#include "compute/toolpath.hpp"
#include "exchange.hpp"
#include "parameters.hpp"
#include "platform/record.hpp"

namespace cv0 {

namespace rec = plat::rec;

namespace {

constexpr std::string_view JOURNAL = "$TMP/journal";
constexpr std::int32_t TITLE_LINE = 139;
constexpr std::int32_t JOURNAL_TITLE_LINE = 148;
constexpr std::int32_t HEADER_INTEGER = 0;

}  // namespace

void sortres() {
    ToolParameters par;
    par.read();
    cmp::blank_line();
    rec::write_list(rec::CONSOLE, {cmp::title_line(TITLE_LINE)});

    const std::int32_t tool = par.tool();
    const std::int32_t cut = whole(par[CUT_CODE]), approach = whole(par[APPROACH_CODE]), rapid = whole(par[RAPID_CODE]);
    // The larger value is taken so that the high rapid is not below the low one: clearance 5 with
    // approach height 8 gives h1 = 8 and h2 = 8.
    const float h1 = std::fmax(par[CLEARANCE], par[APPROACH_HEIGHT]), h2 = par[APPROACH_HEIGHT];

    const std::int32_t journal = cmp::create_file(JOURNAL, cmp::FileForm::Text);
    rec::write_fmt(journal, "(a)", {cmp::title_line(JOURNAL_TITLE_LINE)});
    std::int32_t in = -1;
    const bool have_paths = cmp::open_if_present(ISO1_FILE, cmp::FileForm::Text, in);
    const std::int32_t out = cmp::freunit();
    cmp::crres(out, tool, HEADER_INTEGER, std::fmax(par[RADIUS], par[CORNER_RADIUS]));

    bool open = false;
    float xl = 0.0f, yl = 0.0f, zl = 0.0f;
    float x = 0.0f, y = 0.0f, z = 0.0f;
    std::int32_t code = 0;
    while (have_paths && read_point_line(in, x, y, z, code)) {
        if (!open && x < cmp::SEPARATOR) {
            rec::write_fmt(journal, "(2f10.2)", {x, y});
            cmp::ecores(out, x, y, z + h1, rapid);
            cmp::ecores(out, x, y, z + h2, rapid);
            cmp::ecores(out, x, y, z, approach);
            open = true;
        }
        // The separator's own coordinates are no position, so the lift uses the last cut point. A
        // second separator in a row finds the flag already cleared and writes nothing.
        if (cmp::is_pen_up(x) && open) {
            cmp::ecores(out, xl, yl, zl + h1, rapid);
            open = false;
        }
        if (cmp::below_pen_up(x)) {
            cmp::ecores(out, x, y, z, cut);
            xl = x;
            yl = y;
            zl = z;
        }
    }
    if (have_paths) rec::close(in, rec::CloseStatus::Delete);
    rec::close(out);
    rec::close(journal);
}

}  // namespace cv0
