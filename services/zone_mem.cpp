/*
 * Binds the shared record-table code of the rs namespace to the work-zone store: one table for the
 * whole process, the store's own entries as write-back operations, and thin entries over both.
 * Entries that read or change single records call zone_check_kept first, so that the lock of the
 * kept-open store is refreshed before the table is used. Begin, load, flush and end pass this
 * store's functions as callbacks.
 */
#include "services/zone_mem.hpp"

#include <cstdio>

#include "services/recstore_mem.hpp"
#include "services/status.hpp"
#include "services/zone.hpp"

namespace svc {

namespace {

// Built on the first call, so rs::zone_store() is not needed during static initialization.
rs::MemTable& table() {
    static rs::MemTable t = [] {
        rs::MemTable m;
        m.store = &rs::zone_store();
        m.report_too_long = true;
        return m;
    }();
    return t;
}

void ops_keep_open(int& status) { zone_keep_open(status); }
void ops_close(int& status) { zone_close(status); }
void ops_remove() {
    int recno = 0;
    zone_delete_code(recno, -1);
}
// wzone_put_code takes the field at its full length, so trailing blanks of a text are stored, not
// cut.
void ops_put(int& recno, int code, Field value) { wzone_put_code(recno, code, value); }
void ops_del(int& recno, int code) { zone_delete_code(recno, code); }

// Filled by position: the two first entries have the same signature, so swapping them would still
// compile.
constexpr rs::MemOps kOps = {ops_keep_open, ops_close, ops_remove, ops_put, ops_del};

// The write-back of the mode: the store has one file, the ops name it.
int write_back(bool keep_after) { return rs::mem_mode_write_back(table(), kOps, keep_after); }

} // namespace

int zone_mem_begin(int& status) {
    return rs::mem_mode_begin(table(), status, zone_mem_end, zone_keep_open, zone_mem_load);
}

int zone_mem_load(int& status) { return rs::mem_mode_load(table(), status, zone_mem_end, zone_keep_open, zone_close); }

int zone_mem_get(int& recno, int code, void* buffer, int size) {
    zone_check_kept();
    return rs::mem_code_get(table(), recno, code, static_cast<char*>(buffer), size);
}

// Blanking needs both outcomes: the length in result and the status that a failed read leaves in
// recno.
int wzone_mem_get(int& recno, int code, Field field) {
    const int result = zone_mem_get(recno, code, field.p, field.len);
    return rs::mem_blank_field(recno, result, field);
}

int zone_mem_put(int& recno, int code, const void* value, int length) {
    rs::MemTable& t = table();
    zone_check_kept();
    if (!rs::mem_has_table(t)) return recno = ST_NOT_ALLOWED;
    return rs::mem_code_put(t, recno, code, static_cast<const char*>(value), length);
}

int zone_mem_delete(int& recno, int code) {
    rs::MemTable& t = table();
    zone_check_kept();
    if (!rs::mem_has_table(t)) return recno = ST_NOT_ALLOWED;
    // The table is known to exist here, so zone_mem_free sets status to ST_OK before
    // mem_delete_all receives it.
    if (code == -1) {
        int status = 0;
        zone_mem_free(status);
        return rs::mem_delete_all(t, recno, status);
    }
    return rs::mem_code_delete(t, recno, code);
}

int zone_mem_flush(int& status) { return rs::mem_mode_flush(table(), status, write_back); }

int zone_mem_end(int& status) { return rs::mem_mode_end(table(), status, write_back, zone_close); }

int zone_mem_free(int& status) {
    rs::MemTable& t = table();
    status = ST_OK;
    if (!rs::mem_has_table(t)) return status = ST_NOT_ALLOWED;
    rs::mem_mode_free(t);
    return status;
}

void zone_mem_dump() {
    rs::MemTable& t = table();
    std::printf("\nzone.inf : %d records\n\n", static_cast<int>(t.entries.size()));
    rs::mem_dump(t);
}

bool zone_mem_loaded() { return table().loaded; }
bool zone_mem_active() { return table().active; }

// The store pointer is set when the table object is built, so this works before any load.
int zone_mem_kind_code(int kind) { return rs::mem_kind_code(*table().store, kind); }

int zone_mem_find_code(int& recno, int code) {
    zone_check_kept();
    return rs::mem_code_find(table(), recno, code);
}

int zone_mem_value_size(int& recno, int& size) {
    zone_check_kept();
    return rs::mem_value_size(table(), recno, size);
}

int zone_mem_find_free(int kind_or_code, int& wanted, int& start) {
    zone_check_kept();
    return rs::mem_code_find_free(table(), kind_or_code, wanted, start);
}

} // namespace svc
