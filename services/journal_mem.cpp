#include "services/journal_mem.hpp"

#include <cstdio>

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

// The write-back of the mode goes to the journal of the tool the table was
// loaded for, also after a free has dropped the table (the loaded tool is 0
// then, and 0 is a tool of its own); when the table cannot be reloaded after
// it, the mode stops for every tool.
int write_back(bool keep_after) {
    rs::MemTable& t = table();
    g_wb_tool = g_held_tool;
    const int status = rs::mem_mode_write_back(t, kOps, keep_after);
    if (t.loaded) g_loaded_tool = g_wb_tool;
    else g_loaded_tool = g_active_tool = 0;
    return status;
}

// The journal's code 107 names no record of its own by code.
constexpr int kRefusedCode = 107;

} // namespace

int jrn_mem_begin(int tool, int& status) {
    rs::MemTable& t = table();
    rs::mem_mode_begin(
        t, status, jrn_mem_end, [tool](int& s) { jrn_keep_open(tool, s); },
        [tool](int& s) { jrn_mem_load(tool, s); });
    g_active_tool = t.active ? tool : 0;
    return status;
}

int jrn_mem_load(int tool, int& status) {
    rs::MemTable& t = table();
    auto keep_open = [tool](int& s) {
        g_held_tool = tool;
        jrn_keep_open(tool, s);
    };
    rs::mem_mode_load(t, status, jrn_mem_end, keep_open, jrn_close);
    // A failed load (or a failed end of the mode before it) leaves no tool.
    if (t.loaded) g_loaded_tool = tool;
    else g_loaded_tool = g_active_tool = 0;
    return status;
}

int jrn_mem_get(int& recno, int code, void* buffer, int size) {
    jrn_check_kept();
    if (code == kRefusedCode) {
        recno = ST_SYNTAX;
        return 0;
    }
    return rs::mem_code_get(table(), recno, code, static_cast<char*>(buffer), size);
}

int wjrn_mem_get(int& recno, int code, Field field) {
    const int result = jrn_mem_get(recno, code, field.p, field.len);
    return rs::mem_blank_field(recno, result, field);
}

int jrn_mem_put(int tool, int& recno, int code, const void* value, int length) {
    rs::MemTable& t = table();
    if (jrn_mem_route(tool, true, recno) < 0) return recno;
    if (!rs::mem_has_table(t)) return recno = ST_NOT_ALLOWED;
    jrn_check_kept();
    if (code == kRefusedCode) return recno = ST_SYNTAX;
    return rs::mem_code_put(t, recno, code, static_cast<const char*>(value), length);
}

int jrn_mem_delete(int tool, int& recno, int code) {
    rs::MemTable& t = table();
    if (jrn_mem_route(tool, true, recno) < 0) return recno;
    if (!rs::mem_has_table(t)) return recno = ST_NOT_ALLOWED;
    jrn_check_kept();
    if (code == -1) {
        int status = 0;
        jrn_mem_free(status);
        g_loaded_tool = g_held_tool = tool;
        return rs::mem_delete_all(t, recno, status);
    }
    if (code == kRefusedCode) return recno = ST_SYNTAX;
    return rs::mem_code_delete(t, recno, code);
}

int jrn_mem_flush(int& status) { return rs::mem_mode_flush(table(), status, write_back); }

int jrn_mem_end(int& status) {
    rs::mem_mode_end(table(), status, write_back, jrn_close);
    g_held_tool = 0;
    g_loaded_tool = g_active_tool = 0;
    return status;
}

int jrn_mem_free(int& status) {
    rs::MemTable& t = table();
    status = ST_OK;
    if (!t.loaded) return status = ST_NOT_ALLOWED;
    rs::mem_mode_free(t);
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
    jrn_check_kept();
    return rs::mem_code_find(table(), recno, code);
}

int jrn_mem_value_size(int& recno, int& size) {
    jrn_check_kept();
    return rs::mem_value_size(table(), recno, size);
}

int jrn_mem_find_free(int kind_or_code, int& wanted, int& start) {
    jrn_check_kept();
    return rs::mem_code_find_free(table(), kind_or_code, wanted, start);
}

} // namespace svc
