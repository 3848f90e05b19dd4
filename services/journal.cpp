/*
 * Keeps a journal file per tool, guarded by a lock file, and reads and writes its records by key
 * or by numeric code. The typed accesses first ask jrn_mem_route whether the in-memory mode serves
 * the call; if not, on() notes the tool and the record store engine works on the one shared store,
 * with acquire and release as its callbacks. Ordinarily acquire locks and opens the journal, and
 * release closes and unlocks it. In keep-open mode both stay in place: release only syncs the file
 * and acquire checks that the lock is still held.
 */
#include "services/journal.hpp"

#include <cstdio>
#include <cstring>

#include "platform/os.hpp"
#include "platform/process.hpp"
#include "services/expand.hpp"
#include "services/fileblock.hpp"
#include "services/lock.hpp"
#include "services/journal_mem.hpp"
#include "services/recstore.hpp"
#include "services/recstore_mem.hpp"
#include "services/status.hpp"
#include "services/toolname.hpp"
#include "services/zone.hpp"

namespace svc {

namespace {

using rs::Value;

// The groups after the characters must agree with the value sizes in kKinds: "001I 004R" is 4 + 16
// = 20 bytes and "002I" is 8.
constexpr const char* kText = "001C 002C 001S ";
constexpr const char* kPair = "001C 002C 002I ";
constexpr const char* kEntry = "003C 001I 004R ";
constexpr int kSlots = 999;

// The row index is the kind number, and codes 101 to 106 are 100 plus that index: 104 leads to row
// 4, CO. Rows therefore cannot be reordered or inserted without changing the codes.
const rs::Kind kKinds[] = {
    {"??", "", Value::None, 0},        {"PP", kEntry, Value::Entry, 20}, {"IP", kText, Value::Text, 256},
    {"ER", kText, Value::Text, 256},   {"CO", kPair, Value::Pair, 8},    {"CS", kPair, Value::Pair, 8},
    {"CR", kPair, Value::Pair, 8},     {"00", kText, Value::Text, 256},
};
constexpr int kKindCount = static_cast<int>(sizeof kKinds / sizeof kKinds[0]);

bool acquire(rs::Store& st, int& status);
void release(rs::Store& st, int& status);

// One store serves every tool. The engine calls carry no tool number, so on() leaves it in g_tool
// for acquire to pick up, and has to be called as part of each engine call.
rs::Store g_store = rs::make_store(kKinds, kKindCount, acquire, release);

int g_tool = 0;             // tool of the entry in progress
// Means that the tool's lock is held and end_access must free it. Whether the file itself is open
// is told by g_store.open; jrn_remove sets g_open without opening the file.
bool g_open = false;        // a journal is open ...
int g_open_tool = 0;        // ... of this tool
bool g_keep = false;        // a journal is kept open ...
int g_keep_tool = 0;        // ... of this tool
// Set on opening and cleared by end_access. In keep-open mode it stays set between accesses, so
// jrn_remove can delete the file it names.
std::string g_path;
bool g_exit_registered = false;

// Locks of the tools, one slot per tool that holds one.
struct Slot {
    // A negative number marks a free slot.
    int tool = -1;
    rs::HeldLock lock;
};
Slot g_slots[kSlots];

bool tool_has_slot_number(int tool) { return tool >= 0 && tool < kSlots; }

// The journal and lock of a tool stand in the zone directory.
std::string inf_path(int tool) {
    // Only the journal's name depends on the form. The lock is named outil<N>.lck in both, so
    // processes of either form compete for the same lock file.
    if (plat::older_form()) return zone_file_path("outil" + std::to_string(tool) + ".inf");
    return zone_file_path(tool_file_name(tool, ".inf"));
}

std::string lck_path(int tool) { return zone_file_path("outil" + std::to_string(tool) + ".lck"); }

Slot* slot_of(int tool) {
    // The older form uses the tool number as the index, which limits it to 0 to 998. The other
    // form takes a slot wherever one is free and has to search for it.
    if (plat::older_form()) {
        if (!tool_has_slot_number(tool) || g_slots[tool].tool != tool) return nullptr;
        return &g_slots[tool];
    }
    for (Slot& s : g_slots)
        if (s.tool == tool) return &s;
    return nullptr;
}

void lock_tool(int tool, const std::string& path) {
    Slot* slot = nullptr;
    if (plat::older_form()) {
        slot = &g_slots[tool];  // the caller checked the range
    } else {
        // A slot the tool already has comes first, then the first free one. With all 999 in use,
        // slot 0 is taken from its owner; if that is the kept tool, kept_lock_lost notices because
        // slot_of no longer finds it.
        slot = slot_of(tool);
        for (int i = 0; !slot && i < kSlots; ++i)
            if (g_slots[i].tool < 0) slot = &g_slots[i];
        if (!slot) slot = &g_slots[0];
    }
    rs::HeldLock& lock = slot->lock;
    if (slot->tool != tool && !lock.path.empty()) {
        // Taken over from another tool: its lock goes first.
        int s = 0;
        unlock_held(lock.path.c_str(), lock.stamp, s);
        lock.stamp = 0;
    }
    // A stamp belongs to one lock file, so it must not be carried over to another path.
    if (lock.path != path) lock.stamp = 0;
    slot->tool = tool;
    lock.path = path;
    lock.take();
}

void unlock_tool(int tool) {
    Slot* slot = slot_of(tool);
    if (!slot) return;
    // The lock is released before its path is cleared, as release gets no argument and has only
    // the lock's own fields to work from.
    slot->lock.release();
    slot->lock.path.clear();
    slot->tool = -1;
}

// True when the kept-open tool's lock is lost: taken over by another process
// as stale, or its slot given to another tool.
bool kept_lock_lost(int tool, bool touch) {
    Slot* slot = slot_of(tool);
    return !slot || slot->lock.lost(touch);
}

// Ends an access: the journal is already closed or left.
void end_access(rs::Store& st) {
    g_path.clear();
    st.written = false;
    st.dirty = false;
    if (g_open) unlock_tool(g_open_tool);
    g_open = false;
}

// Takes the tool's lock and opens its journal on a free unit.
bool open_journal(rs::Store& st, int tool, int& status) {
    if (!g_exit_registered) {
        // Registered once, at the first opening, so that a journal still open when the process
        // ends is closed and its lock freed.
        plat::at_exit(plat::ExitStage::RecordStores, jrn_atexit);
        g_exit_registered = true;
    }
    // The older form keeps one lock slot per tool number.
    if (plat::older_form() && !tool_has_slot_number(tool)) {
        status = ST_BAD_UNIT;
        return false;
    }
    g_path = inf_path(tool);
    std::string lck = lck_path(tool);
    if (g_path.empty() || lck.empty()) {
        status = ST_TOO_LONG;
        return false;
    }
    // The unit is found before the lock is taken, so a failure up to here has no lock to give
    // back.
    int u = fb_free_unit();
    if (u < 0) {
        status = ST_BAD_UNIT;
        return false;
    }
    st.unit = u;
    // The lock comes before the file is opened, because another process may be writing the journal
    // until then.
    lock_tool(tool, lck);
    int r = rs::open_file(st, g_path, plat::older_form());
    if (r != ST_OK) {
        // g_open is not set yet, so end_access would not free this lock; it has to be done here.
        unlock_tool(tool);
        status = r;
        return false;
    }
    st.open = true;
    g_open = true;
    // Remembered apart from g_tool, which may already name the next tool while this one's journal
    // is being closed, as happens when acquire switches a kept journal.
    g_open_tool = tool;
    return true;
}

bool acquire(rs::Store& st, int& status) {
    const int tool = g_tool;
    if (!g_keep) {
        if (!open_journal(st, tool, status)) return false;
    } else if (g_keep_tool != tool) {
        // Another tool's journal: close it and keep this tool's open instead.
        int s = 0;
        // jrn_close clears g_keep, so the acquire called inside jrn_keep_open takes the plain
        // opening branch and does not come back here. Success is read from g_keep, and the status
        // is forced to a failure code if s holds none.
        jrn_close(s);
        jrn_keep_open(tool, s);
        if (!g_keep) {
            status = s < 0 ? s : ST_NOT_OPEN;
            return false;
        }
    } else if (kept_lock_lost(tool, true)) {
        // Taken over as stale while we kept it. What we wrote is in the
        // journal already, and the other process may have written since: the
        // file is left as it stands and opened anew once the lock is ours
        // again, so that its state is read afresh.
        rs::drop_file(st);
        if (Slot* slot = slot_of(tool)) slot->lock.forget();
        if (!open_journal(st, tool, status)) {
            // open_journal sets g_open only on success and leaves it alone on failure, so it is
            // still true from the earlier opening. Both flags must fall, or later calls would take
            // the lost journal for an open one.
            g_keep = false;
            g_open = false;
            return false;
        }
    }
    // Other code may have selected another unit since the last access, and the typed puts and gets
    // act on the current one. Their status goes to st.fbst, which lives as long as the store.
    if (!fb_select(st.unit, st.fbst)) {
        status = ST_BAD_UNIT;
        return false;
    }
    status = ST_OK;
    return true;
}

void release(rs::Store& st, int& status) {
    status = ST_OK;
    if (g_keep) {
        // Syncing after each access puts the records into the file at once. acquire and jrn_close
        // rely on this when they drop a journal whose lock was lost without writing anything more.
        status = rs::sync_file(st);
        return;
    }
    if (!g_open) {
        status = ST_NOT_OPEN;
        return;
    }
    if (st.open) {
        // The file is closed before end_access frees the lock, so the next process to get the lock
        // finds the records and the header complete.
        status = rs::close_file(st, g_path);
        st.open = false;
    }
    end_access(st);
}

rs::Store& on(int tool) {
    g_tool = tool;
    return g_store;
}

int get_text_plain(int tool, int kind, int& recno, char* buffer, int size) {
    // A route of 0 means the journal file, above 0 the in-memory journal, and below 0 a refusal,
    // where recno is handed back as the route left it. The flag is false for reads and true for
    // changes. The text is cleared first, so a refusal does not leave old contents in the buffer.
    if (int m = jrn_mem_route(tool, false, recno); m != 0) {
        rs::clear_text(buffer, size);
        if (m > 0) jrn_mem_get(recno, jrn_mem_kind_code(kind), buffer, size);
        return recno;
    }
    rs::get_text(on(tool), kind, recno, buffer, size);
    return recno;
}

int get_text_field(int tool, int kind, int& recno, Field f) {
    if (int m = jrn_mem_route(tool, false, recno); m != 0) {
        if (m > 0) wjrn_mem_get(recno, jrn_mem_kind_code(kind), f);
        else f.blank();
        return recno;
    }
    rs::get_text(on(tool), kind, recno, f);
    return recno;
}

int put_text_view(int tool, int kind, int& recno, std::string_view text) {
    if (int m = jrn_mem_route(tool, true, recno); m != 0)
        return m < 0 ? recno : jrn_mem_put(tool, recno, jrn_mem_kind_code(kind), text.data(), static_cast<int>(text.size()));
    rs::put_text(on(tool), kind, recno, text);
    return recno;
}

// The view covers the whole field, trailing blanks included. A negative length gives an empty
// view; converted to size_t it would become a huge one.
std::string_view field_view(Field f) { return std::string_view(f.p, f.len > 0 ? static_cast<std::size_t>(f.len) : 0); }

int get_pair(int tool, int kind, int& recno, std::int32_t& first, std::int32_t& second) {
    if (int m = jrn_mem_route(tool, false, recno); m != 0) {
        std::int32_t pair[2] = {0, 0};
        if (m > 0) jrn_mem_get(recno, jrn_mem_kind_code(kind), pair, 8);
        // A recno below 1 is a status and no pair was read; first and second then keep the
        // caller's values.
        if (recno >= 1) {
            first = pair[0];
            second = pair[1];
        }
        return recno;
    }
    rs::Numbers v;
    rs::get_numbers(on(tool), kind, recno, v);
    if (recno >= 1) {
        first = v.i[0];
        second = v.i[1];
    }
    return recno;
}

int put_pair(int tool, int kind, int& recno, std::int32_t first, std::int32_t second) {
    if (int m = jrn_mem_route(tool, true, recno); m != 0) {
        const std::int32_t pair[2] = {first, second};
        return m < 0 ? recno : jrn_mem_put(tool, recno, jrn_mem_kind_code(kind), pair, 8);
    }
    rs::Numbers v;
    v.i[0] = first;
    v.i[1] = second;
    rs::put_numbers(on(tool), kind, recno, v);
    return recno;
}

// Kind of a by-code access: 101 to 106 the named kinds, 107 refused, other
// codes the numbered record of their last two digits; -1 refused (status in
// refusal).
int code_kind(int code, int& refusal) {
    // The code less 100 is the row in kKinds: 103 gives 3, the ER text. 107 would land on row 7,
    // the numbered records, without saying which number.
    if (code >= 101 && code <= 106) return code - 100;
    if (code == 107) {
        refusal = ST_SYNTAX;
        return -1;
    }
    if (code < 0) {
        refusal = ST_NOT_ALLOWED;
        return -1;
    }
    // The key is kept in the shared store, so the engine call must follow before another code sets
    // a different one.
    rs::set_numbered_key(g_store, code);
    return JRN_NUMBERED;
}

// The 20 bytes of an entry value in the by-code order X, Y, Zmax, Zmin, type.
void entry_to_bytes(const rs::Numbers& v, char* out) {
    // Bytes 0 to 15 are the four floats and 16 to 19 the type, although the record layout in
    // kEntry puts the integer first. bytes_to_entry has to mirror any change made here.
    std::memcpy(out, v.r, 16);
    std::memcpy(out + 16, &v.i[0], 4);
}

rs::Numbers bytes_to_entry(const char* in) {
    rs::Numbers v;
    std::memcpy(v.r, in, 16);
    std::memcpy(&v.i[0], in + 16, 4);
    return v;
}

// By-code read into a plain buffer or (whole) a field's whole length.
int get_code(int tool, int& recno, int code, char* buffer, int size, bool whole) {
    if (buffer && size > 0) std::memset(buffer, 0, static_cast<std::size_t>(size));
    if (int m = jrn_mem_route(tool, false, recno); m != 0) {
        if (m < 0) return 0;
        if (whole) return wjrn_mem_get(recno, code, Field(buffer, size));
        return jrn_mem_get(recno, code, buffer, size);
    }
    int refusal = 0;
    int kind = code_kind(code, refusal);
    if (kind < 0) {
        recno = refusal;
        return 0;
    }
    switch (kKinds[kind].value) {
    case Value::Entry: {
        rs::Numbers v;
        rs::get_numbers(on(tool), kind, recno, v);
        if (recno >= 1) {
            // One byte more than the value is required, and it stays zero from the clearing above:
            // an entry needs 21 bytes and a pair 9, also for fields. A buffer of exactly 20 gets
            // ST_NO_FIT.
            if (size >= 21) entry_to_bytes(v, buffer);
            else recno = ST_NO_FIT;
        }
        // The size is returned even when the read failed, so callers must look at recno before
        // using the bytes.
        return 20;
    }
    case Value::Pair: {
        rs::Numbers v;
        rs::get_numbers(on(tool), kind, recno, v);
        if (recno >= 1) {
            if (size >= 9) std::memcpy(buffer, v.i, 8);
            else recno = ST_NO_FIT;
        }
        return 8;
    }
    default: break;
    }
    std::string text;
    rs::get_text(on(tool), kind, recno, text);
    if (recno < 1 || !buffer || size <= 0) {
        if (buffer && size > 0 && plat::older_form() && !whole)
            std::memset(buffer, ' ', static_cast<std::size_t>(size));
        return 0;
    }
    // A plain buffer keeps its last byte for the zero, a field does not. With size 10 and a text
    // of 12 characters, the plain read copies 9 and a zero byte, the field read copies 10.
    std::size_t room = whole ? static_cast<std::size_t>(size) : static_cast<std::size_t>(size - 1);
    std::size_t n = text.size() < room ? text.size() : room;
    // The older text reads cleared the buffer with blanks.
    if (plat::older_form() && !whole) std::memset(buffer, ' ', static_cast<std::size_t>(size));
    std::memcpy(buffer, text.data(), n);
    if (n < static_cast<std::size_t>(size)) buffer[n] = '\0';
    // Numbered records report the text's length capped at size, the other texts the characters
    // copied. The 12-character text in a plain buffer of 10 gives 10 for a numbered record and 9
    // otherwise.
    if (kind == JRN_NUMBERED) return text.size() < static_cast<std::size_t>(size) ? static_cast<int>(text.size()) : size;
    return static_cast<int>(n);
}

int put_code(int tool, int& recno, int code, std::string_view data) {
    if (int m = jrn_mem_route(tool, true, recno); m != 0)
        return m < 0 ? recno : jrn_mem_put(tool, recno, code, data.data(), static_cast<int>(data.size()));
    int refusal = 0;
    int kind = code_kind(code, refusal);
    if (kind < 0) return recno = refusal;
    switch (kKinds[kind].value) {
    case Value::Entry:
        // Shorter data is refused before the journal is opened; anything after the first 20 bytes
        // is ignored.
        if (data.size() < 20) return recno = ST_NO_FIT;
        rs::put_numbers(on(tool), kind, recno, bytes_to_entry(data.data()));
        return recno;
    case Value::Pair: {
        if (data.size() < 8) return recno = ST_NO_FIT;
        rs::Numbers v;
        std::memcpy(v.i, data.data(), 8);
        rs::put_numbers(on(tool), kind, recno, v);
        return recno;
    }
    default: return put_text_view(tool, kind, recno, data);
    }
}

int delete_kind(int tool, int kind, int& recno) {
    if (int m = jrn_mem_route(tool, true, recno); m != 0)
        return m < 0 ? recno : jrn_mem_delete(tool, recno, jrn_mem_kind_code(kind));
    rs::delete_kind(on(tool), kind, recno);
    return recno;
}

} // namespace

// ---- by key

int jrn_get_pp(int tool, int& recno, float& x, float& y, float& zmax, float& zmin, std::int32_t& type) {
    rs::Numbers v;
    if (int m = jrn_mem_route(tool, false, recno); m != 0) {
        char raw[20];
        if (m > 0) jrn_mem_get(recno, 100 + JRN_PP, raw, 20);
        // raw is filled only by a successful read, so it must not be decoded for a recno below 1.
        if (recno >= 1) v = bytes_to_entry(raw);
    } else {
        rs::get_numbers(on(tool), JRN_PP, recno, v);
    }
    if (recno >= 1) {
        x = v.r[0];
        y = v.r[1];
        zmax = v.r[2];
        zmin = v.r[3];
        type = v.i[0];
    }
    return recno;
}

int jrn_put_pp(int tool, int& recno, const float& x, const float& y, const float& zmax, const float& zmin,
               const std::int32_t& type) {
    rs::Numbers v;
    v.i[0] = type;
    v.r[0] = x;
    v.r[1] = y;
    v.r[2] = zmax;
    v.r[3] = zmin;
    if (int m = jrn_mem_route(tool, true, recno); m != 0) {
        if (m < 0) return recno;
        char raw[20];
        entry_to_bytes(v, raw);
        return jrn_mem_put(tool, recno, 100 + JRN_PP, raw, 20);
    }
    rs::put_numbers(on(tool), JRN_PP, recno, v);
    return recno;
}

int jrn_del_pp(int tool, int& recno) { return delete_kind(tool, JRN_PP, recno); }

// Makes the five functions of one text key. A null text is stored as an empty one, and a Field is
// stored over its whole length.
#define KVX_JRN_TEXT_KEY(k, K)                                                                              \
    int jrn_get_##k(int tool, int& recno, char* buffer, int size) {                                         \
        return get_text_plain(tool, K, recno, buffer, size);                                                \
    }                                                                                                       \
    int wjrn_get_##k(int tool, int& recno, Field text) { return get_text_field(tool, K, recno, text); }     \
    int jrn_put_##k(int tool, int& recno, const char* text) { return put_text_view(tool, K, recno, text ? text : ""); } \
    int wjrn_put_##k(int tool, int& recno, Field text) { return put_text_view(tool, K, recno, field_view(text)); } \
    int jrn_del_##k(int tool, int& recno) { return delete_kind(tool, K, recno); }
KVX_JRN_TEXT_KEY(ip, JRN_IP)
KVX_JRN_TEXT_KEY(er, JRN_ER)
#undef KVX_JRN_TEXT_KEY

#define KVX_JRN_PAIR_KEY(k, K)                                                                           \
    int jrn_get_##k(int tool, int& recno, std::int32_t& first, std::int32_t& second) {                    \
        return get_pair(tool, K, recno, first, second);                                                  \
    }                                                                                                    \
    int jrn_put_##k(int tool, int& recno, const std::int32_t& first, const std::int32_t& second) {        \
        return put_pair(tool, K, recno, first, second);                                                  \
    }                                                                                                    \
    int jrn_del_##k(int tool, int& recno) { return delete_kind(tool, K, recno); }
KVX_JRN_PAIR_KEY(co, JRN_CO)
KVX_JRN_PAIR_KEY(cs, JRN_CS)
KVX_JRN_PAIR_KEY(cr, JRN_CR)
#undef KVX_JRN_PAIR_KEY

// ---- by code

int jrn_get_code(int tool, int& recno, int code, char* buffer, int size) {
    return get_code(tool, recno, code, buffer, size, false);
}

int wjrn_get_code(int tool, int& recno, int code, Field field) {
    int result = get_code(tool, recno, code, field.p, field.len, true);
    // The bytes after the value turn from zeros into blanks. A text of 5 characters in a field of
    // 8 gets blanks at 5 to 7; after a failed read the whole field is blank, whatever size was
    // returned.
    int from = recno >= 1 ? (result < field.len ? result : field.len) : 0;
    if (field.len > from) std::memset(field.p + from, ' ', static_cast<std::size_t>(field.len - from));
    return result;
}

int wjrn_put_code(int tool, int& recno, int code, Field field) { return put_code(tool, recno, code, field_view(field)); }

int jrn_put_code(int tool, int& recno, int code, std::string_view text) { return put_code(tool, recno, code, text); }

int jrn_delete_code(int tool, int& recno, int code) {
    if (int m = jrn_mem_route(tool, true, recno); m != 0) return m < 0 ? recno : jrn_mem_delete(tool, recno, code);
    // -1 deletes the whole journal and leaves recno as it was. It is tested before code_kind,
    // which refuses every negative code.
    if (code == -1) {
        jrn_remove(tool);
        return recno;
    }
    int refusal = 0;
    int kind = code_kind(code, refusal);
    if (kind < 0) return recno = refusal;
    rs::delete_kind(on(tool), kind, recno);
    return recno;
}

int jrn_find_code(int tool, int& recno, int code) {
    if (int m = jrn_mem_route(tool, false, recno); m != 0) return m < 0 ? recno : jrn_mem_find_code(recno, code);
    int kind;
    // Unlike code_kind, this accepts 107, which gives row 7 and leaves the numbered key in the
    // store unchanged.
    if (code >= 101 && code <= 107) {
        kind = code - 100;
    } else if (code < 0) {
        return recno = ST_NOT_ALLOWED;
    } else {
        rs::set_numbered_key(g_store, code);
        kind = JRN_NUMBERED;
    }
    rs::find_code(on(tool), kind, recno);
    return recno;
}

int jrn_value_size(int tool, int& recno, int& size) {
    if (int m = jrn_mem_route(tool, false, recno); m != 0) return m < 0 ? recno : jrn_mem_value_size(recno, size);
    rs::value_size(on(tool), recno, size);
    return recno;
}

int jrn_find_free(int tool, int kind_or_code, int& wanted, int& start, int mark) {
    // The route reports through start here, and a refusal is then turned into 0, so the caller
    // sees no status code.
    if (int m = jrn_mem_route(tool, false, start); m != 0) {
        if (m < 0) return start = 0;
        return jrn_mem_find_free(kind_or_code, wanted, start);
    }
    // Both 0 and 100 ask for a free record without regard to kind.
    bool any = kind_or_code == 0 || kind_or_code == 100;
    return rs::find_free(on(tool), rs::free_kind(g_store, kind_or_code), any, wanted, start, mark);
}

int jrn_truncate(int tool, int& recno) {
    rs::truncate(on(tool), recno);
    return recno;
}

// ---- keep-open mode

int jrn_keep_open(int tool, int& status) {
    status = ST_OK;
    // No check of the lock is made here; a lost one is noticed at the next acquire or close.
    if (g_keep && g_keep_tool == tool) return status;
    if (g_keep) {
        int s = 0;
        jrn_close(s);
    }
    rs::Store& st = on(tool);
    // g_keep is false at this point, so acquire locks and opens the journal like a single access.
    // Setting the flag afterwards is what stops release from closing it.
    if (acquire(st, status)) {
        g_keep = true;
        g_keep_tool = tool;
    } else {
        int s = 0;
        // acquire can fail after opening the journal, when fb_select finds no control block;
        // release then closes the file and frees the lock. Its result goes to s so that the caller
        // sees why acquire failed.
        release(st, s);
    }
    return status;
}

int wjrn_keep_open(int tool, int& status) { return jrn_keep_open(tool, status); }

int jrn_close(int& status) {
    if (g_keep && g_store.open && kept_lock_lost(g_keep_tool, false)) {
        // Taken over as stale: our records are in the journal already, and
        // its header may count more since.
        rs::drop_file(g_store);
        g_keep = false;
        end_access(g_store);
        return status = ST_OK;
    }
    // Must be cleared before release, which would otherwise only sync the file and keep both
    // journal and lock.
    g_keep = false;
    release(g_store, status);
    return status;
}

void jrn_check_kept() {
    if (!g_keep) return;
    int s = 0;
    // Calls acquire just for its check: if the lock was lost, the journal is opened anew, or
    // keep-open mode ends when that fails. The journal's unit becomes the current unit as a side
    // effect.
    acquire(on(g_keep_tool), s);
}

int wjrn_close(int& status) { return jrn_close(status); }

// ---- internals

int jrn_key_index(const char* key) { return key ? rs::key_index(g_store, key) : 0; }

void jrn_remove(int tool) {
    rs::Store& st = on(tool);
    int status = 0;
    // When another tool's journal was kept and this one cannot be opened, acquire returns false
    // with g_keep cleared. The second branch then applies and removes the file without opening it.
    if (g_keep && acquire(st, status)) {
        // The journal kept open (this tool's now): left unwritten, removed.
        rs::drop_file(st);
        plat::remove_file(g_path);
    } else if (!g_keep && (!plat::older_form() || tool_has_slot_number(tool))) {
        // Removed unopened under its lock, so that a damaged journal can be
        // cleared too.
        g_path = inf_path(tool);
        const std::string lck = lck_path(tool);
        if (!g_path.empty() && !lck.empty()) {
            lock_tool(tool, lck);
            // Set though no file is open, so that end_access below frees the lock.
            g_open = true;
            g_open_tool = tool;
            plat::remove_file(g_path);
        }
    }
    // g_keep stays set after a kept journal is removed. Its slot is now free, so the next acquire
    // finds the lock lost and opens the journal anew.
    end_access(st);
}

void jrn_atexit() {
    int s = 0;
    // A kept journal goes through jrn_close and so gets the check for a lost lock. In ordinary
    // mode release has cleared g_open after a finished access, so the second branch serves an exit
    // in the middle of one.
    if (g_keep) jrn_close(s);
    else if (g_open) release(g_store, s);
}

void jrn_exit_close() { jrn_atexit(); }

std::string jrn_inf_path(int tool) { return inf_path(tool); }

// The engine state, for the in-memory mode.
rs::Store& rs::journal_store() { return g_store; }
std::string jrn_lck_path(int tool) { return lck_path(tool); }

} // namespace svc
