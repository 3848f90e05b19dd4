/*
 * Keeps typed records (texts, integers, reals, integer pairs) in zone.inf under the lock zone.lck,
 * or hands the same calls to an in-memory store while that mode is on. Entries by key, by kind and
 * by code come down to an index into kKinds and then go either to zone_mem_* or to the rs engine
 * working on g_store. The engine's store is built with acquire and release, which open and close
 * the file, or check and sync it in keep-open mode. Results come back in recno: a record number
 * from 1 up on success, a negative status on failure.
 */
#include "services/zone.hpp"

#include <cstring>
#include <type_traits>

#include "platform/os.hpp"
#include "platform/process.hpp"
#include "services/expand.hpp"
#include "services/fileblock.hpp"
#include "services/recstore.hpp"
#include "services/recstore_mem.hpp"
#include "services/status.hpp"
#include "services/zone_mem.hpp"

namespace svc {

namespace {

using rs::Value;

constexpr const char* kText = "001C 002C 001S ";
constexpr const char* kInt = "001C 002C 001I ";
constexpr const char* kReal = "001C 002C 001R ";
constexpr const char* kPair = "001C 002C 002I ";
// Counts the terminating NUL, so a path has at most 127 characters.
constexpr int kPathRoom = 128;
// An override is cut at this length. Unless the cut text ends in blanks, it is still too long for
// zone_file_path, which then refuses it instead of using some other directory.
constexpr std::size_t kDirRoom = 129;

// The position in this table is the kind number, and codes 101 to 113 are that number plus 100, so
// the order must not change: CN at index 5 is code 105. The last column is the size in bytes,
// which for the numeric kinds must agree with value_bytes.
const rs::Kind kKinds[] = {
    {"??", "", Value::None, 0},     {"PJ", kText, Value::Text, 256}, {"PG", kText, Value::Text, 256},
    {"CM", kText, Value::Text, 256}, {"SU", kText, Value::Text, 256}, {"CN", kInt, Value::Int, 4},
    {"EC", kReal, Value::Real, 4},  {"TB", kInt, Value::Int, 4},     {"GE", kText, Value::Text, 256},
    {"CB", kPair, Value::Pair, 8},  {"RE", kPair, Value::Pair, 8},   {"DS", kInt, Value::Int, 4},
    {"CH", kInt, Value::Int, 4},    {"00", kText, Value::Text, 256},
};
constexpr int kKindCount = static_cast<int>(sizeof kKinds / sizeof kKinds[0]);

// Declared ahead because the initialiser of g_store takes both functions.
bool acquire(rs::Store& st, int& status);
void release(rs::Store& st, int& status);

rs::Store g_store = rs::make_store(kKinds, kKindCount, acquire, release);

// Set once zone_keep_open has the file open, and cleared by zone_close or by a failed reopening in
// acquire. While it is set, the file stays open and the lock stays held from one call to the next.
bool g_keep = false;
rs::HeldLock g_lock;          // zone.lck
// Path of zone.inf for the current access: filled by make_paths, emptied by end_access.
std::string g_inf;
bool g_exit_registered = false;

bool g_dir_set = false;
std::string g_dir;

std::string store_path(const char* name) { return zone_file_path(name); }

// Runs each time the lock is taken, so a changed zone directory takes effect at the next opening,
// while a file kept open stays where it is. The exit handler is registered once, before the first
// lock is taken, so that a lock still held at exit gets released. An empty path means that
// zone_file_path refused it as too long.
bool make_paths() {
    if (!g_exit_registered) {
        plat::at_exit(plat::ExitStage::RecordStores, zone_atexit);
        g_exit_registered = true;
    }
    g_inf = store_path("zone.inf");
    g_lock.path = store_path("zone.lck");
    return !g_inf.empty() && !g_lock.path.empty();
}

// Builds the paths and takes zone.lck (the store goes on whether or not it
// could be taken).
bool take_lock(int& status) {
    if (!make_paths()) {
        status = ST_TOO_LONG;
        return false;
    }
    g_lock.take();
    return true;
}

// Takes the lock and opens zone.inf on a free unit.
bool open_store(rs::Store& st, int& status) {
    // The unit is looked for before the lock is taken, so running out of units leaves no lock to
    // give back.
    int u = fb_free_unit();
    if (u < 0) {
        status = ST_BAD_UNIT;
        return false;
    }
    st.unit = u;
    if (!take_lock(status)) return false;
    // The lock has to be released here if the opening fails. st.open is set only after success,
    // since release relies on it to decide whether there is a file to close.
    int r = rs::open_file(st, g_inf, plat::older_form());
    if (r != ST_OK) {
        g_lock.release();
        status = r;
        return false;
    }
    st.open = true;
    return true;
}

// Ends an access: the file is already closed or left.
void end_access(rs::Store& st) {
    st.written = false;
    st.dirty = false;
    g_inf.clear();
    g_lock.release();
}

// Makes the store ready for an access: opens it, or in keep-open mode checks that the lock is
// still ours. When fb_select fails, the file is left open and the lock held, so a caller must
// still call release after a failure, as zone_keep_open does.
bool acquire(rs::Store& st, int& status) {
    if (g_keep) {
        if (g_lock.lost(true)) {
            // Taken over as stale while we kept it. What we wrote is in the
            // file already, and the other process may have written since:
            // the file is left as it stands and opened anew once the lock is
            // ours again, so that its state is read afresh.
            rs::drop_file(st);
            // If the reopening fails, keep-open mode ends, so that later accesses open the file
            // for themselves instead of counting on one that is gone.
            g_lock.forget();
            if (!open_store(st, status)) {
                g_keep = false;
                return false;
            }
        }
    } else if (!open_store(st, status)) {
        return false;
    }
    if (!fb_select(st.unit, st.fbst)) {
        status = ST_BAD_UNIT;
        return false;
    }
    status = ST_OK;
    return true;
}

// Counterpart of acquire. In keep-open mode the file is synced, and both file and lock are
// retained; otherwise the file is closed and the lock released. end_access also runs when the file
// was not open, so a failed opening leaves no flags or path behind.
void release(rs::Store& st, int& status) {
    status = ST_OK;
    if (g_keep) {
        status = rs::sync_file(st);
        return;
    }
    if (st.open) {
        status = rs::close_file(st, g_inf);
        st.open = false;
    } else {
        status = ST_NOT_OPEN;
    }
    end_access(st);
}

// Kind of a by-code access, or -1 for a refused code. Codes outside 101 to
// 113 name the numbered record of their last two digits.
int code_kind(int code) {
    // 105 gives kind 5 (CN) and leaves the store alone, whereas 42 also sets the numbered key in
    // g_store. The engine call must therefore follow before another code is looked up.
    if (code >= 101 && code <= 113) return code - 100;
    if (code < 0) return -1;
    rs::set_numbered_key(g_store, code);
    return ZONE_NUMBERED;
}

// True when the in-memory mode takes a by-kind entry of this kind (the
// value checks of the file entries come first).
bool mem_kind(int kind) { return zone_mem_active() && kind >= 0 && kind < kKindCount; }

// The in-memory branch takes text kinds only. A numeric kind, or one outside the table, goes on to
// the engine even while the in-memory mode is active.
int get_text_plain(int kind, int& recno, char* buffer, int size) {
    if (mem_kind(kind) && kKinds[kind].value == Value::Text) {
        rs::clear_text(buffer, size);
        zone_mem_get(recno, zone_mem_kind_code(kind), buffer, size);
        return recno;
    }
    rs::get_text(g_store, kind, recno, buffer, size);
    return recno;
}

int get_text_field(int kind, int& recno, Field f) {
    if (mem_kind(kind) && kKinds[kind].value == Value::Text) {
        wzone_mem_get(recno, zone_mem_kind_code(kind), f);
        return recno;
    }
    rs::get_text(g_store, kind, recno, f);
    return recno;
}

int put_text_view(int kind, int& recno, std::string_view text) {
    if (mem_kind(kind) && kKinds[kind].value == Value::Text)
        return zone_mem_put(recno, zone_mem_kind_code(kind), text.data(), static_cast<int>(text.size()));
    rs::put_text(g_store, kind, recno, text);
    return recno;
}

// Gives 0 for texts, so callers deal with Value::Text first. The index is not checked here: kind
// must lie within kKinds.
int value_bytes(int kind) {
    switch (kKinds[kind].value) {
    case Value::Int:
    case Value::Real: return 4;
    case Value::Pair: return 8;
    default: return 0;
    }
}

// The raw bytes of a numeric value, as the by-code face carries them.
void numbers_to_bytes(int kind, const rs::Numbers& v, char* out) {
    // Copies 4 or 8 bytes without knowing the room in out; get_code compares the size beforehand.
    // memcpy is used because a character buffer need not be aligned for an integer or a float.
    if (kKinds[kind].value == Value::Real) std::memcpy(out, &v.r[0], 4);
    else std::memcpy(out, &v.i[0], static_cast<std::size_t>(value_bytes(kind)));
}

rs::Numbers bytes_to_numbers(int kind, const char* in) {
    rs::Numbers v;
    if (kKinds[kind].value == Value::Real) std::memcpy(&v.r[0], in, 4);
    else std::memcpy(&v.i[0], in, static_cast<std::size_t>(value_bytes(kind)));
    return v;
}

// By-code read: into a plain buffer (whole = false) or a field's whole
// length (whole = true). Returns the result of the by-code read.
int get_code(int& recno, int code, char* buffer, int size, bool whole) {
    // Reads, searches and size queries by code ask zone_mem_loaded, while writes and deletions by
    // code and the by-kind entries ask zone_mem_active.
    if (zone_mem_loaded()) {
        if (whole) return wzone_mem_get(recno, code, Field(buffer, size));
        if (buffer && size > 0) std::memset(buffer, 0, static_cast<std::size_t>(size));
        return zone_mem_get(recno, code, buffer, size);
    }
    int kind = code_kind(code);
    if (kind < 0) {
        recno = ST_NOT_ALLOWED;
        return 0;
    }
    if (kKinds[kind].value == Value::Text) {
        if (whole) return rs::get_text(g_store, kind, recno, Field(buffer, size));
        return rs::get_text(g_store, kind, recno, buffer, size);
    }
    int bytes = value_bytes(kind);
    rs::Numbers v;
    rs::get_numbers(g_store, kind, recno, v);
    // The value is delivered only when a record was found and the buffer can hold it. Reading code
    // 109 (a pair) with size 4 sets recno to ST_NO_FIT, leaves the buffer untouched and still
    // returns 8, so success must be judged by recno and not by the result.
    if (recno >= 1) {
        if (size >= bytes) numbers_to_bytes(kind, v, buffer);
        else recno = ST_NO_FIT;
    }
    return bytes;
}

int put_code(int& recno, int code, std::string_view data) {
    if (zone_mem_active()) return zone_mem_put(recno, code, data.data(), static_cast<int>(data.size()));
    int kind = code_kind(code);
    if (kind < 0) return recno = ST_NOT_ALLOWED;
    if (kKinds[kind].value == Value::Text) return put_text_view(kind, recno, data);
    int bytes = value_bytes(kind);
    // Shorter data would make bytes_to_numbers read past its end. Longer data is accepted and the
    // excess ignored: 10 bytes for code 105 store the first 4.
    if (data.size() < static_cast<std::size_t>(bytes)) return recno = ST_NO_FIT;
    rs::put_numbers(g_store, kind, recno, bytes_to_numbers(kind, data.data()));
    return recno;
}

// The by-kind entries of the kinds of one 4-byte value, an INTEGER or a
// REAL: a kind of another value is refused.
template <class T>
constexpr Value kSingle = std::is_same_v<T, float> ? Value::Real : Value::Int;

// Picks the member of Numbers that matches T, so that get_single and put_single serve both the
// integer and the real kinds.
template <class T>
T& single_of(rs::Numbers& v) {
    if constexpr (kSingle<T> == Value::Real) return v.r[0];
    else return v.i[0];
}

template <class T>
int get_single(int kind, int& recno, T& value) {
    // Checked ahead of the in-memory branch, so both modes refuse a wrong type alike. A kind
    // outside the table passes this test and mem_kind turns it down, which leaves it to the
    // engine.
    if (kind >= 0 && kind < kKindCount && kKinds[kind].value != kSingle<T>) return recno = ST_MISMATCH;
    if (mem_kind(kind)) {
        zone_mem_get(recno, zone_mem_kind_code(kind), &value, 4);
        return recno;
    }
    rs::Numbers v;
    rs::get_numbers(g_store, kind, recno, v);
    // On failure the caller's value keeps what it held before.
    if (recno >= 1) value = single_of<T>(v);
    return recno;
}

template <class T>
int put_single(int kind, int& recno, T value) {
    if (kind >= 0 && kind < kKindCount && kKinds[kind].value != kSingle<T>) return recno = ST_MISMATCH;
    if (mem_kind(kind)) return zone_mem_put(recno, zone_mem_kind_code(kind), &value, 4);
    rs::Numbers v;
    single_of<T>(v) = value;
    rs::put_numbers(g_store, kind, recno, v);
    return recno;
}

// Deletes zone.inf under its lock. A store that cannot be opened (damaged)
// is deleted unopened: this is the entry that clears a zone.
void delete_file(int& recno) {
    rs::Store& st = g_store;
    int status = ST_OK;
    // In keep-open mode acquire first makes sure that the lock is ours, and the file is then
    // dropped so that it is not open during the removal. Otherwise the lock alone is enough.
    if (g_keep) {
        if (acquire(st, status)) rs::drop_file(st);
    } else {
        take_lock(status);
    }
    // A file that is already missing counts as deleted: the removal fails, but plat::exists finds
    // nothing and recno becomes 0. After an earlier failure, such as a path that is too long, no
    // removal is tried.
    if (status == ST_OK && plat::remove_file(g_inf) != 0 && plat::exists(g_inf)) status = ST_NOT_FOUND;
    // Must come after the removal, because it empties g_inf and gives up the lock.
    end_access(st);
    recno = status;
}

} // namespace

// ---- by kind

int zone_get_text(int kind, int& recno, char* buffer, int size) { return get_text_plain(kind, recno, buffer, size); }

int zone_put_text(int kind, int& recno, const char* text, int length) {
    // A null text or a length of 0 or less stores an empty text.
    return put_text_view(kind, recno, std::string_view(text ? text : "", text && length > 0 ? static_cast<std::size_t>(length) : 0));
}

int zone_get_int(int kind, int& recno, std::int32_t& value) { return get_single(kind, recno, value); }
int zone_put_int(int kind, int& recno, std::int32_t value) { return put_single(kind, recno, value); }
int zone_get_real(int kind, int& recno, float& value) { return get_single(kind, recno, value); }
int zone_put_real(int kind, int& recno, float value) { return put_single(kind, recno, value); }

int zone_get_pair(int kind, int& recno, std::int32_t& first, std::int32_t& second) {
    if (kind >= 0 && kind < kKindCount && kKinds[kind].value != Value::Pair) return recno = ST_MISMATCH;
    if (mem_kind(kind)) {
        // Both integers travel as one 8-byte block, first then second, and reach the caller only
        // when a record was found.
        std::int32_t pair[2] = {0, 0};
        zone_mem_get(recno, zone_mem_kind_code(kind), pair, 8);
        if (recno >= 1) {
            first = pair[0];
            second = pair[1];
        }
        return recno;
    }
    rs::Numbers v;
    rs::get_numbers(g_store, kind, recno, v);
    if (recno >= 1) {
        first = v.i[0];
        second = v.i[1];
    }
    return recno;
}

int zone_put_pair(int kind, int& recno, std::int32_t first, std::int32_t second) {
    if (kind >= 0 && kind < kKindCount && kKinds[kind].value != Value::Pair) return recno = ST_MISMATCH;
    if (mem_kind(kind)) {
        const std::int32_t pair[2] = {first, second};
        return zone_mem_put(recno, zone_mem_kind_code(kind), pair, 8);
    }
    rs::Numbers v;
    v.i[0] = first;
    v.i[1] = second;
    rs::put_numbers(g_store, kind, recno, v);
    return recno;
}

int zone_delete_kind(int& recno, int kind) {
    // Also reached from zone_delete_code, once that has found the in-memory mode inactive.
    if (mem_kind(kind)) return zone_mem_delete(recno, zone_mem_kind_code(kind));
    rs::delete_kind(g_store, kind, recno);
    return recno;
}

// ---- by key

#define KVX_ZONE_TEXT_KEY(k, K)                                                                     \
    int zone_get_##k(int& recno, char* buffer, int size) { return get_text_plain(K, recno, buffer, size); } \
    int wzone_get_##k(int& recno, Field text) { return get_text_field(K, recno, text); }            \
    int wzone_put_##k(int& recno, Field text) {                                                     \
        return put_text_view(K, recno, std::string_view(text.p, text.len > 0 ? static_cast<std::size_t>(text.len) : 0)); \
    }                                                                                               \
    int zone_put_##k(int& recno, const char* text) { return put_text_view(K, recno, text ? text : ""); } \
    int zone_del_##k(int& recno) { return zone_delete_kind(recno, K); }
// Each text key gets a plain face and a by-reference face. The plain put ends at the zero byte,
// while the w put hands over the whole field, trailing blanks included.
KVX_ZONE_TEXT_KEY(pj, ZONE_PJ)
KVX_ZONE_TEXT_KEY(pg, ZONE_PG)
KVX_ZONE_TEXT_KEY(cm, ZONE_CM)
KVX_ZONE_TEXT_KEY(su, ZONE_SU)
KVX_ZONE_TEXT_KEY(ge, ZONE_GE)
#undef KVX_ZONE_TEXT_KEY

#define KVX_ZONE_INT_KEY(k, K)                                                                   \
    int zone_get_##k(int& recno, std::int32_t& value) { return zone_get_int(K, recno, value); }  \
    int zone_put_##k(int& recno, const std::int32_t& value) { return zone_put_int(K, recno, value); } \
    int zone_del_##k(int& recno) { return zone_delete_kind(recno, K); }
KVX_ZONE_INT_KEY(cn, ZONE_CN)
KVX_ZONE_INT_KEY(tb, ZONE_TB)
KVX_ZONE_INT_KEY(ds, ZONE_DS)
KVX_ZONE_INT_KEY(ch, ZONE_CH)
#undef KVX_ZONE_INT_KEY

int zone_get_ec(int& recno, float& value) { return zone_get_real(ZONE_EC, recno, value); }
int zone_put_ec(int& recno, const float& value) { return zone_put_real(ZONE_EC, recno, value); }
int zone_del_ec(int& recno) { return zone_delete_kind(recno, ZONE_EC); }

#define KVX_ZONE_PAIR_KEY(k, K)                                                                  \
    int zone_get_##k(int& recno, std::int32_t& first, std::int32_t& second) {                    \
        return zone_get_pair(K, recno, first, second);                                           \
    }                                                                                            \
    int zone_put_##k(int& recno, const std::int32_t& first, const std::int32_t& second) {        \
        return zone_put_pair(K, recno, first, second);                                           \
    }                                                                                            \
    int zone_del_##k(int& recno) { return zone_delete_kind(recno, K); }
// Both numbers of a pair are read and written in one call, so they share one record number.
KVX_ZONE_PAIR_KEY(cb, ZONE_CB)
KVX_ZONE_PAIR_KEY(re, ZONE_RE)
#undef KVX_ZONE_PAIR_KEY

// ---- by code

int zone_get_code(int& recno, int code, char* buffer, int size) { return get_code(recno, code, buffer, size, false); }

int wzone_get_code(int& recno, int code, Field field) {
    // Has to return before raw is used: in that mode get_code clears size bytes, here field.len,
    // and raw has only 8.
    if (zone_mem_loaded()) return wzone_mem_get(recno, code, field);
    // Works out the kind without code_kind, because get_code calls that itself and sets the
    // numbered key there.
    int kind = code >= 0 ? (code >= 101 && code <= 113 ? code - 100 : ZONE_NUMBERED) : -1;
    if (kind >= 0 && kKinds[kind].value == Value::Text) return get_code(recno, code, field.p, field.len, true);
    char raw[8] = {};
    // The field's length, not the size of raw, is passed as the room, so a field too short for the
    // value gives ST_NO_FIT. No more than 8 bytes are written to raw, the size of a pair.
    int result = get_code(recno, code, raw, field.len, false);
    int from;
    // The value is copied as raw bytes, not as digits, and the rest is blanked: for code 105 and a
    // field of 10, bytes 0 to 3 hold the integer and 4 to 9 are blanks. After a failure the whole
    // field is blanked, except in the older form, where those first 4 bytes keep their previous
    // content.
    if (recno >= 1) {
        from = result < field.len ? result : field.len;
        std::memcpy(field.p, raw, static_cast<std::size_t>(from));
    } else {
        // The older form blanked from the result even after a failure.
        from = plat::older_form() ? (result < field.len ? result : field.len) : 0;
    }
    if (from < field.len) std::memset(field.p + from, ' ', static_cast<std::size_t>(field.len - from));
    return result;
}

int wzone_put_code(int& recno, int code, Field field) {
    // The whole field is passed on, trailing blanks included; a length of 0 or less gives empty
    // data.
    return put_code(recno, code, std::string_view(field.p, field.len > 0 ? static_cast<std::size_t>(field.len) : 0));
}

int zone_put_code(int& recno, int code, std::string_view text) { return put_code(recno, code, text); }

int zone_delete_code(int& recno, int code) {
    if (zone_mem_active()) return zone_mem_delete(recno, code);
    // -1 stands for the whole file and must be tested before code_kind, which refuses negative
    // codes. The in-memory mode comes first and receives -1 like any other code.
    if (code == -1) {
        delete_file(recno);
        return recno;
    }
    int kind = code_kind(code);
    if (kind < 0) return recno = ST_NOT_ALLOWED;
    return zone_delete_kind(recno, kind);
}

int zone_find_code(int& recno, int code) {
    if (zone_mem_loaded()) return zone_mem_find_code(recno, code);
    // For a numbered record this also sets the key in g_store that find_code then works with.
    int kind = code_kind(code);
    if (kind < 0) return recno = ST_NOT_ALLOWED;
    rs::find_code(g_store, kind, recno);
    return recno;
}

int zone_value_size(int& recno, int& size) {
    if (zone_mem_loaded()) return zone_mem_value_size(recno, size);
    rs::value_size(g_store, recno, size);
    return recno;
}

int zone_find_free(int kind_or_code, int& wanted, int& start, int mark) {
    if (zone_mem_loaded()) return zone_mem_find_free(kind_or_code, wanted, start);
    // Kind 0 and its by-code form 100 both ask for any kind, although elsewhere code 100 names a
    // numbered record. The in-memory search is not given mark.
    bool any = kind_or_code == 0 || kind_or_code == 100;
    return rs::find_free(g_store, rs::free_kind(g_store, kind_or_code), any, wanted, start, mark);
}

// ---- keep-open mode

int zone_keep_open(int& status) {
    status = ST_OK;
    // A repeated call succeeds without touching the file. g_keep is set only after acquire, which
    // would otherwise take its branch for a file already kept open.
    if (g_keep) return status;
    if (acquire(g_store, status)) {
        g_keep = true;
    } else {
        int s = 0;
        // Closes whatever acquire left open and gives up the lock; g_keep is still false, so
        // release does more than sync. The separate s preserves the status that explains the
        // failure.
        release(g_store, s);
    }
    return status;
}

int wzone_keep_open(int& status) { return zone_keep_open(status); }

int zone_close(int& status) {
    if (g_keep && g_store.open && g_lock.lost(false)) {
        // Taken over as stale: our records are in the file already, and its
        // header may count more since.
        rs::drop_file(g_store);
        // The file is dropped without a closing write, which could overwrite what the other
        // process has added, and the close still counts as successful.
        g_keep = false;
        end_access(g_store);
        return status = ST_OK;
    }
    // Cleared before release, which would otherwise just sync and leave the file open and locked.
    // Without an open file the status is ST_NOT_OPEN.
    g_keep = false;
    release(g_store, status);
    return status;
}

void zone_check_kept() {
    if (!g_keep) return;
    int s = 0;
    // Called for its side effect: a lost lock is taken again and the file reopened. The status is
    // dropped, but a failed reopening shows in g_keep becoming false.
    acquire(g_store, s);
}

int wzone_close(int& status) { return zone_close(status); }

// ---- zone directory override

void zone_dir_set(const char* directory) {
    // A null directory becomes an empty override, which still hides KVXZONE until zone_dir_reset
    // is called.
    const char* d = directory ? directory : "";
    g_dir.assign(d, strnlen(d, kDirRoom));
    g_dir_set = true;
}

const char* zone_dir_get() {
    // The pointer leads into g_dir, so the next zone_dir_set or zone_dir_reset can invalidate it.
    // Without an override the environment is read anew on each call.
    if (g_dir_set) return g_dir.c_str();
    const char* z = plat::get_env("KVXZONE");
    return z ? z : ".";
}

void zone_dir_reset() {
    g_dir_set = false;
    const char* z = plat::get_env("KVXZONE");
    g_dir.assign(z ? z : ".");
}

int zone_dir_is_set() { return g_dir_set ? 1 : 0; }

std::string zone_file_path(const std::string& name) {
    std::string dir = zone_dir_get();
    while (!dir.empty() && static_cast<unsigned char>(dir.back()) <= ' ') dir.pop_back();
    // With "zone.inf" (8 characters) and the separator, a directory may have 118 characters: 118 +
    // 1 + 8 = 127 passes, while 119 gives 128 and an empty result, which make_paths reports as
    // ST_TOO_LONG.
    std::string p = dir + '\\' + name;
    // The path and its expansion hold within 128 characters with their NUL:
    // 127 characters at most.
    if (p.size() >= static_cast<std::size_t>(kPathRoom)) return std::string();
    // One byte more than a valid path needs, so that an expansion to 128 characters is seen and
    // refused by the length test below. Other statuses of expand_path_c are not treated as errors,
    // and the buffer is used as it stands.
    char buf[kPathRoom + 1] = {};
    std::memcpy(buf, p.data(), p.size());
    int r = expand_path_c(buf, kPathRoom + 1);
    if (r == ST_TOO_LONG || r == ST_NO_FIT || std::strlen(buf) >= static_cast<std::size_t>(kPathRoom))
        return std::string();
    return std::string(buf);
}

// ---- internals

int zone_key_index(const char* key) { return key ? rs::key_index(g_store, key) : 0; }

void zone_atexit() {
    // Closing comes first, so that the last writes happen while the lock is held. A second run,
    // for instance through zone_exit_close, finds g_keep false and goes straight to the lock.
    if (g_keep) {
        int s = 0;
        zone_close(s);
    }
    g_lock.release();
}

void zone_exit_close() { zone_atexit(); }

std::string zone_inf_path() { return store_path("zone.inf"); }

// The engine state, for the in-memory mode.
rs::Store& rs::zone_store() { return g_store; }
std::string zone_lck_path() { return store_path("zone.lck"); }

} // namespace svc
