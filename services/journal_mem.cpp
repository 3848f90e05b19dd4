#include "services/journal_mem.hpp"

#include <cstdio>
#include <cstring>

#include "platform/process.hpp"
#include "services/journal.hpp"
#include "services/recstore_mem.hpp"
#include "services/status.hpp"
#include "services/toolname.hpp"

namespace svc {

namespace {

rs::MemTable& table() {
    static rs::MemTable t = [] {
        rs::MemTable m;
        m.store = &rs::journal_store();
        return m;
    }();
    return t;
}

// Tool numbers go beside the switches of the table, so that tool 0 (whose
// journal is outil.inf) has a mode like any other.
int g_loaded_tool = 0;  // the tool whose table is valid
int g_active_tool = 0;  // the tool the mode is on for
int g_held_tool = 0;    // the tool the table was loaded for
int g_wb_tool = 0;      // the tool of the write-back in progress

void ops_keep_open(int& status) { jrn_keep_open(g_wb_tool, status); }
void ops_close(int& status) { jrn_close(status); }
void ops_remove() { jrn_remove(g_wb_tool); }
void ops_put(int& recno, int code, Field value) { wjrn_put_code(g_wb_tool, recno, code, value); }
void ops_del(int& recno, int code) { jrn_delete_code(g_wb_tool, recno, code); }

constexpr rs::MemOps kOps = {ops_keep_open, ops_close, ops_remove, ops_put, ops_del};

// Runs a write-back with the switches off, so that the entries it calls work
// on the file. With keep_after the mode goes on: the store is kept open again
// and the table reloaded from what the file now holds.
int write_back(bool keep_after) {
    rs::MemTable& t = table();
    const bool active = t.active;
    t.active = false;
    t.loaded = false;
    g_wb_tool = g_loaded_tool;
    int status = rs::mem_write_back(t, kOps);
    bool go_on = true;
    if (keep_after) {
        int s = 0;
        jrn_keep_open(g_wb_tool, s);
        if (s == ST_OK && status == ST_OK) {
            s = rs::mem_load(t);
            if (s < 0) {
                // Without its table the mode cannot go on.
                int c = 0;
                jrn_close(c);
                go_on = false;
            }
        }
        if (s < 0 && status == ST_OK) status = s;
    }
    if (go_on) {
        t.loaded = true;
        t.active = active;
    } else {
        g_loaded_tool = g_active_tool = 0;
    }
    return status;
}

// The journal's code 107 names no record of its own by code.
constexpr int kRefusedCode = 107;

} // namespace

int jrn_mem_begin(int tool, int& status) {
    rs::MemTable& t = table();
    status = ST_OK;
    // A mode on for another tool (or begun twice) ends first: its changes
    // must not go with the table.
    if (t.active) {
        jrn_mem_end(status);
        if (status < 0) return status;
    }
    t.active = false;
    jrn_keep_open(tool, status);
    if (status == ST_OK) jrn_mem_load(tool, status);
    t.deleted_all = false;
    t.active = status == ST_OK;
    g_active_tool = t.active ? tool : 0;
    return status;
}

int jrn_mem_load(int tool, int& status) {
    rs::MemTable& t = table();
    status = ST_OK;
    if (t.active) {
        jrn_mem_end(status);
        if (status < 0) return status;
    }
    t.modified = false;
    g_held_tool = tool;
    jrn_keep_open(tool, status);
    if (status == ST_OK) status = rs::mem_load(t);
    if (status == ST_OK) {
        t.loaded = true;
        g_loaded_tool = tool;
        return status;
    }
    rs::mem_clear(t);
    int s = 0;
    jrn_close(s);
    t.loaded = false;
    t.active = false;
    g_loaded_tool = g_active_tool = 0;
    return status;
}

int jrn_mem_get(int& recno, int code, void* buffer, int size) {
    rs::MemTable& t = table();
    if (code == kRefusedCode) {
        recno = ST_SYNTAX;
        return 0;
    }
    int c = rs::mem_code(*t.store, code);
    if (c < 0) {
        recno = c;
        return 0;
    }
    return rs::mem_get(t, recno, c, static_cast<char*>(buffer), size);
}

int wjrn_mem_get(int& recno, int code, Field field) {
    int result = jrn_mem_get(recno, code, field.p, field.len);
    int from = recno < 1 ? 0 : (result < field.len ? result : field.len);
    if (from < field.len) std::memset(field.p + from, ' ', static_cast<std::size_t>(field.len - from));
    return result;
}

int jrn_mem_put(int tool, int& recno, int code, const void* value, int length) {
    rs::MemTable& t = table();
    if (jrn_mem_route(tool, true, recno) < 0) return recno;
    if (!t.loaded && !t.active) return recno = ST_NOT_ALLOWED;
    if (code == kRefusedCode) return recno = ST_SYNTAX;
    int c = rs::mem_code(*t.store, code);
    if (c < 0) return recno = c;
    return rs::mem_put(t, recno, c, static_cast<const char*>(value), length);
}

int jrn_mem_delete(int tool, int& recno, int code) {
    rs::MemTable& t = table();
    if (jrn_mem_route(tool, true, recno) < 0) return recno;
    if (!t.loaded && !t.active) return recno = ST_NOT_ALLOWED;
    if (code == -1) {
        int status = 0;
        jrn_mem_free(status);
        recno = status;
        t.loaded = true;
        g_loaded_tool = g_held_tool = tool;
        t.modified = true;
        t.deleted_all = true;
        return recno;
    }
    if (code == kRefusedCode) return recno = ST_SYNTAX;
    int c = rs::mem_code(*t.store, code);
    if (c < 0) return recno = c;
    return rs::mem_delete(t, recno, c);
}

int jrn_mem_flush(int& status) {
    rs::MemTable& t = table();
    if (!t.loaded && !t.active) return status = ST_NOT_ALLOWED;
    status = write_back(true);
    if (status == ST_OK) t.modified = false;
    return status;
}

int jrn_mem_end(int& status) {
    rs::MemTable& t = table();
    status = ST_OK;
    if (t.modified && (t.loaded || t.active)) {
        status = write_back(false);
    } else {
        jrn_close(status);
    }
    g_held_tool = 0;
    rs::mem_clear(t);
    t.loaded = false;
    t.active = false;
    t.modified = false;
    t.deleted_all = false;
    g_loaded_tool = g_active_tool = 0;
    return status;
}

int jrn_mem_free(int& status) {
    rs::MemTable& t = table();
    status = ST_OK;
    if (!t.loaded) return status = ST_NOT_ALLOWED;
    rs::mem_clear(t);
    t.deleted_all = false;
    t.loaded = false;
    g_loaded_tool = 0;
    return status;
}

void jrn_mem_dump() {
    rs::MemTable& t = table();
    const int count = static_cast<int>(t.entries.size());
    if (plat::older_form()) std::printf("\noutil%d.inf : %d records\n\n", g_held_tool, count);
    else std::printf("\n%s : %d records\n\n", tool_file_name(g_held_tool, ".inf"), count);
    rs::mem_dump(t);
}

bool jrn_mem_loaded() { return table().loaded; }
bool jrn_mem_active() { return table().active; }
int jrn_mem_tool() { return g_loaded_tool; }

int jrn_mem_route(int tool, bool write, int& recno) {
    rs::MemTable& t = table();
    if (write ? !t.active : !t.loaded) return 0;
    const int current = write ? g_active_tool : g_loaded_tool;
    if (tool == current) return 1;
    int status = 0;
    if (t.active) {
        jrn_mem_end(status);
        if (status >= 0) jrn_mem_begin(tool, status);
    } else {
        jrn_mem_free(status);
        if (status >= 0) jrn_mem_load(tool, status);
    }
    if (status < 0) return recno = status;
    return 1;
}

int jrn_mem_kind_code(int kind) { return rs::mem_kind_code(*table().store, kind); }

int jrn_mem_find_code(int& recno, int code) {
    rs::MemTable& t = table();
    int c = rs::mem_code(*t.store, code);
    if (c < 0) return recno = c;
    return rs::mem_find_code(t, recno, c);
}

int jrn_mem_value_size(int& recno, int& size) { return rs::mem_value_size(table(), recno, size); }

int jrn_mem_find_free(int kind_or_code, int& wanted, int& start) {
    int kind;
    if (kind_or_code >= 101 && kind_or_code <= 107) kind = kind_or_code - 100;
    else if (kind_or_code > 6) kind = JRN_NUMBERED;
    else if (kind_or_code < 0) kind = JRN_UNKNOWN;
    else kind = kind_or_code;
    return rs::mem_find_free(table(), kind, kind_or_code == 100, wanted, start);
}

} // namespace svc
