#include "services/zone_mem.hpp"

#include <cstdio>
#include <cstring>

#include "services/recstore_mem.hpp"
#include "services/status.hpp"
#include "services/zone.hpp"

namespace svc {

namespace {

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
void ops_put(int& recno, int code, Field value) { wzone_put_code(recno, code, value); }
void ops_del(int& recno, int code) { zone_delete_code(recno, code); }

constexpr rs::MemOps kOps = {ops_keep_open, ops_close, ops_remove, ops_put, ops_del};

// Runs a write-back with the switches off, so that the entries it calls work
// on the file. With keep_after the mode goes on: the store is kept open again
// and the table reloaded from what the file now holds.
int write_back(bool keep_after) {
    rs::MemTable& t = table();
    const bool active = t.active;
    t.active = false;
    t.loaded = false;
    int status = rs::mem_write_back(t, kOps);
    bool go_on = true;
    if (keep_after) {
        int s = 0;
        zone_keep_open(s);
        if (s == ST_OK && status == ST_OK) {
            s = rs::mem_load(t);
            if (s < 0) {
                // Without its table the mode cannot go on.
                int c = 0;
                zone_close(c);
                go_on = false;
            }
        }
        if (s < 0 && status == ST_OK) status = s;
    }
    if (go_on) {
        t.loaded = true;
        t.active = active;
    }
    return status;
}

} // namespace

int zone_mem_begin(int& status) {
    rs::MemTable& t = table();
    status = ST_OK;
    // Begun twice: the changes made so far must not go with the table.
    if (t.active) {
        zone_mem_end(status);
        if (status < 0) return status;
    }
    t.active = false;
    zone_keep_open(status);
    if (status == ST_OK) zone_mem_load(status);
    t.deleted_all = false;
    t.active = status == ST_OK;
    return status;
}

int zone_mem_load(int& status) {
    rs::MemTable& t = table();
    status = ST_OK;
    if (t.active) {
        zone_mem_end(status);
        if (status < 0) return status;
    }
    t.modified = false;
    // Kept open, so that the entries that follow find the store acquired.
    zone_keep_open(status);
    if (status == ST_OK) status = rs::mem_load(t);
    if (status == ST_OK) {
        t.loaded = true;
        return status;
    }
    rs::mem_clear(t);
    int s = 0;
    zone_close(s);
    t.loaded = false;
    t.active = false;
    return status;
}

int zone_mem_get(int& recno, int code, void* buffer, int size) {
    rs::MemTable& t = table();
    int c = rs::mem_code(*t.store, code);
    if (c < 0) {
        recno = c;
        return 0;
    }
    return rs::mem_get(t, recno, c, static_cast<char*>(buffer), size);
}

int wzone_mem_get(int& recno, int code, Field field) {
    int result = zone_mem_get(recno, code, field.p, field.len);
    int from = recno < 1 ? 0 : (result < field.len ? result : field.len);
    if (from < field.len) std::memset(field.p + from, ' ', static_cast<std::size_t>(field.len - from));
    return result;
}

int zone_mem_put(int& recno, int code, const void* value, int length) {
    rs::MemTable& t = table();
    if (!t.loaded && !t.active) return recno = ST_NOT_ALLOWED;
    int c = rs::mem_code(*t.store, code);
    if (c < 0) return recno = c;
    return rs::mem_put(t, recno, c, static_cast<const char*>(value), length);
}

int zone_mem_delete(int& recno, int code) {
    rs::MemTable& t = table();
    if (!t.loaded && !t.active) return recno = ST_NOT_ALLOWED;
    if (code == -1) {
        int status = 0;
        zone_mem_free(status);
        recno = status;
        t.loaded = true;
        t.modified = true;
        t.deleted_all = true;
        return recno;
    }
    int c = rs::mem_code(*t.store, code);
    if (c < 0) return recno = c;
    return rs::mem_delete(t, recno, c);
}

int zone_mem_flush(int& status) {
    rs::MemTable& t = table();
    if (!t.loaded && !t.active) return status = ST_NOT_ALLOWED;
    status = write_back(true);
    // The table now matches the file, unless some entry could not be written.
    if (status == ST_OK) t.modified = false;
    return status;
}

int zone_mem_end(int& status) {
    rs::MemTable& t = table();
    status = ST_OK;
    if (t.modified && (t.loaded || t.active)) {
        status = write_back(false);
    } else {
        zone_close(status);
    }
    rs::mem_clear(t);
    t.loaded = false;
    t.active = false;
    t.modified = false;
    t.deleted_all = false;
    return status;
}

int zone_mem_free(int& status) {
    rs::MemTable& t = table();
    status = ST_OK;
    if (!t.loaded && !t.active) return status = ST_NOT_ALLOWED;
    rs::mem_clear(t);
    t.deleted_all = false;
    t.loaded = false;
    return status;
}

void zone_mem_dump() {
    rs::MemTable& t = table();
    std::printf("\nzone.inf : %d records\n\n", static_cast<int>(t.entries.size()));
    rs::mem_dump(t);
}

bool zone_mem_loaded() { return table().loaded; }
bool zone_mem_active() { return table().active; }

int zone_mem_kind_code(int kind) { return rs::mem_kind_code(*table().store, kind); }

int zone_mem_find_code(int& recno, int code) {
    rs::MemTable& t = table();
    int c = rs::mem_code(*t.store, code);
    if (c < 0) return recno = c;
    return rs::mem_find_code(t, recno, c);
}

int zone_mem_value_size(int& recno, int& size) { return rs::mem_value_size(table(), recno, size); }

int zone_mem_find_free(int kind_or_code, int& wanted, int& start) {
    int kind;
    if (kind_or_code >= 101 && kind_or_code <= 113) kind = kind_or_code - 100;
    else if (kind_or_code > 12) kind = ZONE_NUMBERED;
    else if (kind_or_code < 0) kind = ZONE_UNKNOWN;
    else kind = kind_or_code;
    return rs::mem_find_free(table(), kind, kind_or_code == 100, wanted, start);
}

} // namespace svc
