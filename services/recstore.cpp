#include "services/recstore.hpp"

#include <cstring>
#include <vector>

#include "platform/os.hpp"
#include "platform/process.hpp"
#include "services/fbrecords.hpp"
#include "services/fileblock.hpp"
#include "services/fileblock_impl.hpp"
#include "services/lock.hpp"
#include "services/status.hpp"

namespace svc::rs {

namespace {

constexpr unsigned char kPad = 0x01;
constexpr int kTextBuffer = 256;

bool valid_kind(const Store& st, int kind) { return kind >= 0 && kind < st.nkinds; }

const char* key_of(const Store& st, int kind) {
    return kind == st.nkinds - 1 ? st.numbered_key : st.kinds[kind].key;
}

// What a record holds before its value.
struct Head {
    std::int64_t at = 0;  // offset of its prefix
    int own = 0;          // own length
    int dlen = 0;         // stored descriptor length
    char desc[FB_DESC_FIELD] = {};
    char status = 0;
    char key[2] = {0, 0};
};

// Reads the head of record n (positioned by rw_seq_skip): its descriptor,
// status and key, straight from the stream, leaving the file untouched.
int read_head(Store& st, int n, Head& h) {
    if (rw_seq_skip(st.unit, n, st.fbst) < 0) return st.fbst;
    fb_control* cb = fb_current();
    if (!cb || !cb->stream) return ST_NOT_OPEN;
    h.at = cb->position;
    h.own = cb->own_len;
    if (h.own < 0) return ST_READ_ERROR;
    unsigned char body[4 + FB_DESC_FIELD + 3];
    std::size_t want = 4 + static_cast<std::size_t>(h.own < FB_DESC_FIELD + 3 ? h.own : FB_DESC_FIELD + 3);
    if (!detail::seek(cb, h.at)) return ST_READ_ERROR;
    std::size_t got = std::fread(body, 1, want, cb->stream);
    cb->stream_state = FB_STREAM_READ;
    if (got != want) return ST_READ_ERROR;
    const unsigned char* data = body + 4;
    std::size_t len = want - 4;
    const void* z = std::memchr(data, 0, len);
    h.dlen = -1;
    h.status = 0;
    // A descriptor longer than any unit holds marks a damaged record: it is
    // then of no kind, as one without a descriptor.
    if (z && static_cast<const unsigned char*>(z) - data < FB_DESC_FIELD) {
        h.dlen = static_cast<int>(static_cast<const unsigned char*>(z) - data);
        std::memcpy(h.desc, data, static_cast<std::size_t>(h.dlen));
        h.desc[h.dlen] = '\0';
        std::size_t s = static_cast<std::size_t>(h.dlen) + 1;
        if (s + 3 <= len) {
            h.status = static_cast<char>(data[s]);
            h.key[0] = static_cast<char>(data[s + 1]);
            h.key[1] = static_cast<char>(data[s + 2]);
        }
    }
    return ST_OK;
}

bool live(char status) { return status != 'X' && status != 'x' && status != 0; }

// Overwrites the status character of a record whose head was read.
int write_status(Store&, const Head& h, char c) {
    fb_control* cb = fb_current();
    if (!cb || !cb->stream || h.dlen < 0) return ST_WRITE_ERROR;
    if (!detail::seek(cb, h.at + 4 + h.dlen + 1)) return ST_WRITE_ERROR;
    cb->stream_state = FB_STREAM_WRITE;
    if (std::fwrite(&c, 1, 1, cb->stream) != 1 || std::fflush(cb->stream) != 0) return ST_WRITE_ERROR;
    return ST_OK;
}

int record_count() {
    fb_control* cb = fb_current();
    return cb ? cb->header.count : 0;
}

// The next live record of the kind after n, or 0. Matching is by key only;
// the descriptor is checked when the record is read.
int find_next(Store& st, int kind, int n) {
    int count = record_count();
    for (int k = n + 1; k >= 1 && k <= count; ++k) {
        Head h;
        if (read_head(st, k, h) < 0) return 0;
        if (live(h.status) && key_index(st, h.key) == kind) {
            // Left on the record's start, as a reader expects it.
            if (rw_seq_skip(st.unit, k, st.fbst) < 0) return 0;
            return k;
        }
    }
    return 0;
}

// Runs one access: acquire, work, release, with the results into recno.
template <class Work>
void access(Store& st, int& recno, Work work) {
    int status = 0;
    if (st.acquire(st, status)) status = work();
    if (status < 0) recno = status;
    int rel = 0;
    st.release(st, rel);
    if (status >= 0 && rel < 0) recno = rel;
}

// Positions on recno when it names a record, then finds the next live record
// of the kind: the record number, or a negative status.
int locate(Store& st, int kind, int recno) {
    if (recno >= 1 && rw_seq_skip(st.unit, recno, st.fbst) < 0) return st.fbst;
    int n = find_next(st, kind, recno);
    return n > 0 ? n : ST_NO_RECORD;
}

// The variables of a record body in the file's order: the status, the two
// key characters and the kind's value (none for a kind without one), handed
// to io as one list, so that reads and writes agree on the layout.
template <class Ptr, class Ch, class Num, class Io>
int body_fields(Value value, Ptr status, Ch* key, Num& v, Ch* text, Io io) {
    switch (value) {
    case Value::Text: return io({status, key, key + 1, text});
    case Value::Int: return io({status, key, key + 1, &v.i[0]});
    case Value::Real: return io({status, key, key + 1, &v.r[0]});
    case Value::Pair: return io({status, key, key + 1, &v.i[0], &v.i[1]});
    case Value::Entry: return io({status, key, key + 1, &v.i[0], &v.r[0], &v.r[1], &v.r[2], &v.r[3]});
    case Value::None: break;
    }
    return io({});
}

int read_values(Store& st, int kind, int n, char& status, char* key, Numbers& v, char* text) {
    const char* desc = st.kinds[kind].desc;
    return body_fields(st.kinds[kind].value, &status, key, v, text, [&](std::initializer_list<void*> values) {
        return rw_seq_read(st.unit, n, desc, st.fbst, values);
    });
}

int write_values(Store& st, int kind, int& n, const Numbers& v, const char* text) {
    const char blank = ' ';
    const char* key = key_of(st, kind);
    const char* desc = st.kinds[kind].desc;
    if (st.kinds[kind].value == Value::None) return ST_MISMATCH;
    return body_fields(st.kinds[kind].value, &blank, key, v, text, [&](std::initializer_list<const void*> values) {
        return rw_seq_write(st.unit, n, desc, st.fbst, values);
    });
}

bool is_numeric(Value v) { return v == Value::Int || v == Value::Real || v == Value::Pair || v == Value::Entry; }

// Writes a record of the kind at recno (0 append, -n-1 reuse after n, else
// in place); text is the padded text for text kinds.
void put_record(Store& st, int kind, int& recno, int wanted, const Numbers& v, const char* text) {
    if (recno < 0) {
        int start = -recno - 1;
        find_free(st, kind, false, wanted, start, 1);
        recno = start;
    }
    access(st, recno, [&]() -> int {
        // Marked once acquired: the acquire may first close another store
        // kept open, whose own access wrote nothing.
        st.written = true;
        st.dirty = true;
        int n = recno;
        if (write_values(st, kind, n, v, text) < 0) return st.fbst;
        fb_control* cb = fb_current();
        recno = cb ? cb->recno : n;
        return ST_OK;
    });
}

} // namespace

int key_index(const Store& st, const char* key) {
    for (int k = 0; k < st.nkinds; ++k) {
        const char* kk = key_of(st, k);
        if (kk[0] == key[0] && kk[1] == key[1]) return k;
    }
    return 0;
}

int text_room(int length) {
    int p = (length / 80 + 1) * 80;
    if (length < 0 || length > TEXT_MAX) return ST_TOO_LONG;
    return p + 1;
}

int value_room(const Store& st, int kind, int text_length) {
    switch (st.kinds[kind].value) {
    case Value::Text: return text_room(text_length);
    case Value::Int:
    case Value::Real: return 4;
    case Value::Pair: return 8;
    case Value::Entry: return 20;
    case Value::None: break;
    }
    return 0;
}

void set_numbered_key(Store& st, int code) {
    int d = code % 100;
    if (d < 0) d = -d;
    st.numbered_key[0] = static_cast<char>('0' + d / 10);
    st.numbered_key[1] = static_cast<char>('0' + d % 10);
}

namespace {

// One complete access that reads the next live record of the kind from
// recno: its number into recno, its values into v (a text kind's padded
// text into text). True when the record was read, even if the release
// failed after it.
bool read_record(Store& st, int kind, int& recno, Numbers& v, char* text) {
    bool read = false;
    access(st, recno, [&]() -> int {
        int n = locate(st, kind, recno);
        if (n < 0) return n;
        char status = 0, key[2];
        if (read_values(st, kind, n, status, key, v, text) < 0) return st.fbst;
        recno = n;
        read = true;
        return ST_OK;
    });
    return read;
}

} // namespace

void get_text(Store& st, int kind, int& recno, std::string& text) {
    text.clear();
    if (!valid_kind(st, kind) || st.kinds[kind].value != Value::Text) {
        recno = ST_MISMATCH;
        return;
    }
    Numbers v;
    char buf[kTextBuffer + 1] = {};
    if (!read_record(st, kind, recno, v, buf)) return;
    std::size_t len = std::strlen(buf);
    while (len > 0 && static_cast<unsigned char>(buf[len - 1]) == kPad) --len;
    text.assign(buf, len);
}

void put_text(Store& st, int kind, int& recno, std::string_view text) {
    if (!valid_kind(st, kind) || st.kinds[kind].value != Value::Text) {
        recno = ST_MISMATCH;
        return;
    }
    // A NUL ends the text: what follows it could not be stored.
    std::size_t z = text.find('\0');
    if (z != std::string_view::npos) text = text.substr(0, z);
    // Refused before anything is reserved or created.
    int room = text_room(static_cast<int>(text.size()));
    if (room < 0) {
        recno = room;
        return;
    }
    char padded[kTextBuffer + 1];
    std::memcpy(padded, text.data(), text.size());
    std::memset(padded + text.size(), kPad, static_cast<std::size_t>(room - 1) - text.size());
    padded[room - 1] = '\0';
    put_record(st, kind, recno, room, Numbers{}, padded);
}

void get_numbers(Store& st, int kind, int& recno, Numbers& values) {
    if (!valid_kind(st, kind) || !is_numeric(st.kinds[kind].value)) {
        recno = ST_MISMATCH;
        return;
    }
    Numbers v;
    if (read_record(st, kind, recno, v, nullptr)) values = v;
}

void put_numbers(Store& st, int kind, int& recno, const Numbers& values) {
    if (!valid_kind(st, kind) || !is_numeric(st.kinds[kind].value)) {
        recno = ST_MISMATCH;
        return;
    }
    put_record(st, kind, recno, value_room(st, kind, 0), values, nullptr);
}

void delete_kind(Store& st, int kind, int& recno) {
    if (!valid_kind(st, kind)) {
        recno = ST_MISMATCH;
        return;
    }
    access(st, recno, [&]() -> int {
        if (recno >= 1) {
            Head h;
            if (int r = read_head(st, recno, h); r < 0) return r;
            if (h.dlen < 0 || std::strcmp(h.desc, st.kinds[kind].desc) != 0) return ST_SYNTAX;
            if (h.status != ' ') return ST_OK;  // already deleted
            if (key_index(st, h.key) != kind) return ST_MISMATCH;
            return write_status(st, h, 'X');
        }
        if (recno < 0) return ST_NO_RECORD;
        recno = 0;
        Head h;
        if (int r = read_head(st, 1, h); r < 0) return r;
        if (live(h.status) && key_index(st, h.key) == kind)
            if (int r = write_status(st, h, 'X'); r < 0) return r;
        int n = 1;
        while ((n = find_next(st, kind, n)) > 0) {
            if (int r = read_head(st, n, h); r < 0) return r;
            if (int r = write_status(st, h, 'X'); r < 0) return r;
        }
        return ST_OK;
    });
}

void find_code(Store& st, int kind, int& recno) {
    if (!valid_kind(st, kind)) {
        recno = ST_MISMATCH;
        return;
    }
    access(st, recno, [&]() -> int {
        int n = find_next(st, kind, recno);
        if (n <= 0) return ST_NO_RECORD;
        recno = n;
        return ST_OK;
    });
}

void value_size(Store& st, int& recno, int& size) {
    access(st, recno, [&]() -> int {
        size = rw_seq_length(st.unit, recno, st.fbst);
        return size < 0 ? size : ST_OK;
    });
}

Store make_store(const Kind* kinds, int nkinds, acquire_fn acquire, release_fn release) {
    Store s;
    s.kinds = kinds;
    s.nkinds = nkinds;
    s.acquire = acquire;
    s.release = release;
    return s;
}

void clear_text(char* buffer, int size) {
    if (buffer && size > 0) std::memset(buffer, plat::older_form() ? ' ' : '\0', static_cast<std::size_t>(size));
}

int get_text(Store& st, int kind, int& recno, char* buffer, int size) {
    std::string text;
    get_text(st, kind, recno, text);
    if (!buffer || size <= 0) return 0;
    clear_text(buffer, size);
    if (recno < 1) return 0;
    std::size_t n = text.size() < static_cast<std::size_t>(size - 1) ? text.size() : static_cast<std::size_t>(size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

int get_text(Store& st, int kind, int& recno, Field f) {
    std::string text;
    get_text(st, kind, recno, text);
    if (f.len <= 0) return 0;
    std::size_t n = 0;
    if (recno >= 1) {
        n = text.size() < static_cast<std::size_t>(f.len) ? text.size() : static_cast<std::size_t>(f.len);
        std::memcpy(f.p, text.data(), n);
    }
    std::memset(f.p + n, ' ', static_cast<std::size_t>(f.len) - n);
    return static_cast<int>(n);
}

int free_kind(const Store& st, int kind_or_code) {
    const int last_named = st.nkinds - 2;
    if (kind_or_code >= 101 && kind_or_code <= 100 + st.nkinds - 1) return kind_or_code - 100;
    if (kind_or_code > last_named) return st.nkinds - 1;
    if (kind_or_code < 0) return 0;
    return kind_or_code;
}

int find_free(Store& st, int kind, bool any, int& wanted, int& start, int mark) {
    int first = start;
    start = 0;
    if (!valid_kind(st, kind)) return 0;
    const bool first_fit = wanted != 0;
    const char* desc = st.kinds[kind].desc;
    const int kdlen = static_cast<int>(std::strlen(desc));
    int found = 0, found_room = wanted;
    int err = 0;
    int dummy = 0;
    access(st, dummy, [&]() -> int {
        int count = record_count();
        Head h, hit;
        bool stopped = false;
        for (int n = (first < 0 ? 0 : first) + 1; n <= count; ++n) {
            if (int r = read_head(st, n, h); r < 0) return err = r;
            if (h.dlen < 0) continue;
            bool same = std::strcmp(h.desc, desc) == 0 || (any && h.dlen == DESC_LEN);
            int room = h.own - kdlen - 4;
            if (same && h.status == 'X' && room >= found_room) {
                found = n;
                found_room = room;
                hit = h;
                if (first_fit) {
                    stopped = true;
                    break;
                }
            }
        }
        if (mark && stopped)
            if (int r = write_status(st, hit, 'x'); r < 0) return err = r;
        return ST_OK;
    });
    if (err < 0 || dummy < 0) return 0;
    if (found) {
        start = found;
        wanted = found_room;
    }
    return start;
}

void truncate(Store& st, int& recno) {
    access(st, recno, [&]() -> int {
        int count = record_count();
        for (int n = (recno < 0 ? 0 : recno) + 1; n <= count; ++n) {
            Head h;
            if (int r = read_head(st, n, h); r < 0) return r;
            if (int r = write_status(st, h, 'X'); r < 0) return r;
        }
        recno = 0;
        return ST_OK;
    });
}

int open_file(Store& st, const std::string& path, bool older) {
    // A file too short for its header (its first access ended before the
    // header was written) can hold no record: it counts as missing.
    const std::int64_t size = plat::file_size(path);
    const bool existed = plat::exists(path) && !(size >= 0 && size < FB_HEADER_SIZE && plat::is_regular_file(path));
    int unit = st.unit;
    st.mode = existed ? 3 : 2;
    if (fbopens(unit, path, st.mode, st.fbst) == ST_OK) return ST_OK;
    // Only a file that is not there is made anew: an existing one that does
    // not open (a bad header, a transient error) keeps its records.
    if (st.mode == 3 && !plat::exists(path)) {
        st.mode = 2;
        if (fbopens(unit, path, st.mode, st.fbst) == ST_OK) return ST_OK;
    }
    if (older) return st.fbst;
    st.mode = 1;
    fbopens(unit, path, st.mode, st.fbst);
    return st.fbst;
}

int close_file(Store& st, const std::string& path) {
    int status = 0;
    fb_control* cb = fb_select(st.unit, st.fbst);
    if (!cb) return ST_BAD_UNIT;
    const bool was_open = cb->open;
    const int count = cb->header.count;
    fbclose(st.unit, status);
    if (was_open && count == 0 && !st.written) plat::remove_file(path);
    return status;
}

int sync_file(Store& st) {
    if (!st.open || !st.dirty) return ST_OK;
    st.dirty = false;
    return fb_sync(st.unit);
}

void drop_file(Store& st) {
    if (st.open) fb_drop(st.unit);
    st.open = false;
    st.dirty = false;
}

void HeldLock::take() {
    if (lock_check(path.c_str(), stamp)) return;
    stamp = lock_file(path.c_str(), status);
    locked = status == 0 || status == 1;
}

void HeldLock::release() {
    int s = 0;
    if (stamp != 0 && !path.empty()) unlock_held(path.c_str(), stamp, s);
    forget();
}

bool HeldLock::lost(bool touch) {
    if (!locked) return false;
    return touch ? !lock_touch(path.c_str(), stamp) : !lock_still_ours(path.c_str(), stamp);
}

} // namespace svc::rs
