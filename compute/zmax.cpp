/*
 * Keeps one Z value per tool, with the journal as first source and the one-value file as fallback.
 * zsecu returns at once when the journal has the record; otherwise it reads the file and hands the
 * value to eczsecu, which writes both places. Both reduce the tool number first, and reducing it
 * twice changes nothing.
 */
#include "compute/zmax.hpp"

#include <cstring>
#include <string>

#include "compute/fileio.hpp"
#include "platform/process.hpp"
#include "platform/record.hpp"
#include "services/field.hpp"
#include "services/journal.hpp"

namespace cmp {

namespace {

constexpr int RECORD_LENGTH = 40;  // text of journal record 41
constexpr int ZMAX_RECORD = 41;

std::string legacy_name(std::int32_t tool) { return nomout_field(tool, ".zma"); }

void console(std::string_view line) { plat::rec::write_line(plat::rec::CONSOLE, line); }

// Record 41 of the tool's journal, read whole into the 40-character text
// (recno: the record read, or a negative status).
void journal_get(std::int32_t tool, std::int32_t& recno, svc::Field text) {
    recno = 0;
    svc::wjrn_get_code(tool, recno, ZMAX_RECORD, text);
}
// Rewrites record recno (1 or more) or appends (0); recno: the record
// written, or a negative status.
void journal_put(std::int32_t tool, std::int32_t& recno, svc::Field text) {
    svc::wjrn_put_code(tool, recno, ZMAX_RECORD, text);
}

} // namespace

std::int32_t zmax_tool(std::int32_t n) {
    if (plat::older_form()) return n;
    // Only numbers from 10000 up change: 1500 stays 1500, 10007 becomes 7.
    return n > 1000 ? n % 10000 : n;
}

void zsecu(std::int32_t unit, std::int32_t n, float& z, std::int32_t& found) {
    const std::int32_t tool = zmax_tool(n);
    found = 0;
    char text[RECORD_LENGTH];
    std::int32_t recno = 0;
    journal_get(tool, recno, svc::Field(text));
    if (recno >= 1) {
        // Asks for one value only, so the label that eczsecu writes after the number is not wanted
        // here.
        plat::rec::read_text_list(std::string_view(text, sizeof text), {z});
        found = 1;
        return;
    }
    std::string name = legacy_name(tool);
    std::int32_t ierr = 0;
    opensq(unit, svc::field_of(name), 1, ierr);
    if (ierr != 0) return;
    console("    ");
    console(" !!! attention vous utilisez outil.zma !!!" + std::string(svc::field_of(name).view()));
    console("    ");
    plat::rec::read_list(unit, {z});
    // Closed before the call below, since eczsecu opens the same file again on a unit of its own.
    plat::rec::close(unit);
    eczsecu(tool, z, found);
}

void eczsecu(std::int32_t n, float z, std::int32_t& found) {
    const std::int32_t tool = zmax_tool(n);
    found = 0;
    std::string name = legacy_name(tool);
    // ierr starts at 1 so that having no unit skips the file write; the journal is still written,
    // and it alone decides found.
    std::int32_t unit = freunit(), ierr = 1;
    if (unit > 0) opensq(unit, svc::field_of(name), 2, ierr);
    if (ierr == 0) {
        plat::rec::write_list(unit, {z});
        plat::rec::close(unit);
    }
    char text[RECORD_LENGTH];
    std::int32_t recno = 0;
    journal_get(tool, recno, svc::Field(text));
    // A record number found above is kept, so the record is rewritten in place; a negative status
    // becomes 0, which appends.
    if (recno < 1) recno = 0;
    plat::rec::write_text_list(plat::rec::Text(text), {z, std::string_view("   outil.zma")});
    journal_put(tool, recno, svc::Field(text));
    if (recno > 0) found = 1;
}

} // namespace cmp
