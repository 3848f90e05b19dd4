/*
 * Brackets a main program between its start and its normal end, and gives its phases thin wrappers
 * over the record, text and tool-file routines. The start fixes the library form before anything
 * else and remembers whether the program is guarded; the end relies on that flag. The open and
 * create helpers take a unit from freunit and pick openuf or opensq by file form, and read_record
 * makes the matching choice for reading.
 */
#include "compute/program.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "compute/fileio.hpp"
#include "compute/guard.hpp"
#include "compute/params.hpp"
#include "compute/texts.hpp"
#include "platform/record.hpp"
#include "services/axes.hpp"
#include "services/expand.hpp"
#include "services/field.hpp"

namespace cmp {

namespace {
// Set by program_start and read by program_end, so that trtfin runs only when trtdeb was asked
// for.
bool g_guarded = false;
}  // namespace

void program_start(plat::LibraryForm form, std::string_view ident, bool guarded) {
    // The form decides file names and layouts everywhere below: it must be
    // chosen before any library call.
    plat::set_library_form(form);
    plat::arm_fp_traps();
    // Registered before the guard runs: trtdeb may stop the program, and the exit handler must be
    // in place by then.
    plat::at_exit(plat::ExitStage::RecordUnits, plat::rec::close_all);
    set_identification(ident);
    g_guarded = guarded;
    if (guarded) trtdeb(0);
}

int program_end() {
    if (g_guarded) trtfin(0);
    std::fflush(stdout);
    return 0;
}

void stop_with_message(std::string_view text) {
    trtmsg(text);
    plat::rec::stop();
}

std::string expanded_name(std::string_view expression) {
    std::string name(expression);
    char buf[OPENSQ_NAME_LENGTH];
    svc::Field result(buf);
    result.blank();
    int status = 0;
    svc::wfind_file(svc::field_of(name), result, status);
    // An empty result alone selects the fallback; status is not consulted.
    return result.view().empty() ? std::string(expression) : result.str();
}

bool open_if_present(std::string_view name, FileForm form, std::int32_t& unit) {
    unit = freunit();
    std::int32_t ierr = 0;
    if (form == FileForm::Segmented)
        openuf(unit, name, 1, ierr);
    else
        opensq(unit, name, 1, ierr);
    // A zero ierr is not enough: the unit must also really be open.
    return ierr == 0 && plat::rec::is_open(unit);
}

std::int32_t create_file(std::string_view name, FileForm form) {
    const std::int32_t unit = freunit();
    std::int32_t ierr = 0;
    if (form == FileForm::Segmented)
        openuf(unit, name, 2, ierr);
    else
        opensq(unit, name, -2, ierr);
    return unit;
}

bool read_record(std::int32_t unit, FileForm form, plat::rec::InItems items) {
    namespace rec = plat::rec;
    // Branch::Return hands the outcome back, so the end of the file can be told apart from a
    // damaged record.
    const rec::Result r = form == FileForm::Segmented ? rec::read_unf(unit, items, rec::Branch::Return)
                                                      : rec::read_list(unit, items, rec::Branch::Return);
    if (r == rec::Result::End) return false;
    if (r != rec::Result::Ok) rec::runtime_error(unit, rec::last_error());
    return true;
}

// The limit itself passes: 1.0e15 squared is 1.0e30, within a float's range of about 3.4e38, while
// 1.0e20 squared would overflow.
bool usable_coordinate(float v) { return std::isfinite(v) && std::fabs(v) <= MAX_COORDINATE; }

bool usable_point(float x, float y, float z) {
    return usable_coordinate(x) && usable_coordinate(y) && usable_coordinate(z);
}

bool open_direct(std::int32_t unit, std::string_view path, std::int32_t record_length, bool create) {
    plat::rec::OpenSpec spec;
    spec.status = create ? plat::rec::OpenStatus::Unknown : plat::rec::OpenStatus::Old;
    spec.form = plat::rec::Form::Unformatted;
    spec.access = plat::rec::Access::Direct;
    spec.recl = record_length;
    return plat::rec::open(unit, path, spec) == plat::rec::Result::Ok;
}

void blank_line() { plat::rec::write_list(plat::rec::CONSOLE, plat::rec::OutItems{}); }

std::string title_line(std::int32_t n) {
    char buf[TEXT_WIDTH];
    svc::Field text(buf);
    text.blank();
    std::int32_t length = 0;
    chtexg(n, text, length);
    // The length sizes the copy out of buf, so it is held to the buffer: -1 would give an empty
    // string.
    length = std::clamp(length, std::int32_t{0}, static_cast<std::int32_t>(TEXT_WIDTH));
    return std::string(buf, static_cast<std::size_t>(length));
}

std::string tool_file_name(std::int32_t n, std::string_view suffix) {
    char buf[OPENSQ_NAME_LENGTH];
    svc::Field name(buf);
    name.blank();
    nomout(n, name, suffix);
    return name.str();
}

void define_calculation_system(std::int32_t n) {
    // echelle works the scale out once per process, so later calls reuse the first value.
    float scale = 1.0f;
    echelle(scale);
    svc::repere_define_scaled(svc::REPERE_CALCUL, scale, tool_file_name(n, ".mul"));
}

}  // namespace cmp
