/*
 * Keeps the records of an open store file in a vector of entries, so that reads, writes, deletes
 * and searches by code work on memory until the changes are written back. mem_load fills the
 * vector with one entry for each record, deleted ones included, because entry i has to stand for
 * record i + 1. The mem_code_* functions translate a caller's code with mem_code and pass it to
 * the matching table function; writes and deletes mark the entry and set the table's flags.
 * mem_write_back replays the marked entries through the MemOps callbacks, and the mem_mode_*
 * functions switch the table off around it so that those callbacks reach the file.
 */
#include "services/recstore_mem.hpp"

#include <cstdio>
#include <cstring>
#include <new>

#include "services/fbrecords.hpp"
#include "services/fileblock.hpp"
#include "services/fileblock_impl.hpp"
#include "services/status.hpp"

namespace svc::rs {

namespace {

// Trailing bytes of this value are stripped from a text when it is loaded.
constexpr unsigned char kPad = 0x01;
// Bounds only the reservation made up front; a longer table still grows through push_back.
constexpr int kReserveMax = 4096;

// The last kind is the slot for numbered records: with 14 kinds its code is 113, and the named
// kinds are 101 to 112.
int last_code(const Store& st) { return 100 + st.nkinds - 1; }

// The number a two-character key reads as: its leading digits, 0 when none.
int key_number(const char* key) {
    // "42" gives 42, "7 " gives 7 and "A1" gives 0. The loop stops after two characters, so the
    // key needs no terminator.
    int n = 0;
    for (int i = 0; i < 2 && key[i] >= '0' && key[i] <= '9'; ++i) n = n * 10 + (key[i] - '0');
    return n;
}

// Code 100 and the store's last code both give None: the last code is only an alias, which
// mem_code turns into a number from 0 to 99 before the table is used.
Value value_of(const Store& st, int code) {
    if (code >= 0 && code <= 99) return Value::Text;
    if (code >= 101 && code < last_code(st)) return st.kinds[code - 100].value;
    return Value::None;
}

// The result 0 means no fixed size, so Text has to be handled separately before this is used as a
// length.
int fixed_bytes(Value v) {
    switch (v) {
    case Value::Int:
    case Value::Real: return 4;
    case Value::Pair: return 8;
    case Value::Entry: return 20;
    default: return 0;
    }
}

// Room grows in steps of 80 and exceeds the text's length: lengths 0 and 79 give 81, length 80
// gives 161. The sum is made in 64 bits and capped, so a huge length cannot wrap to a negative
// room.
int text_size(std::size_t length) {
    long long room = static_cast<long long>(length / 80) * 80 + 81;
    return room > 0x7fffffff ? 0x7fffffff : static_cast<int>(room);
}

// An entry value between the file's order (type, X, Y, Zmax, Zmin) and the
// by-code order (X, Y, Zmax, Zmin, type).
void entry_to_code_order(const char* stored, char* out) {
    // The type moves from the front to the back, and the four coordinates keep their order. The
    // two buffers must be distinct, since memcpy does not allow overlap.
    std::memcpy(out, stored + 4, 16);
    std::memcpy(out + 16, stored, 4);
}

void entry_to_file_order(const char* given, char* out) {
    std::memcpy(out, given + 16, 4);
    std::memcpy(out + 4, given, 16);
}

// The room, the change mark and the file position stay as they are: the size lets the free entry
// be found for reuse, and the marks tell the write-back what to do with its record.
void drop(memzone_entry& e) {
    e.code = -1;
    e.has_data = false;
    e.data.clear();
    e.data.shrink_to_fit();
}

// Reads the 4-byte values of a record body, in this process's order.
void copy_words(const unsigned char* from, int words, bool swapped, std::string& out) {
    // Reals go through the same 32-bit swap as integers, because only the byte order changes.
    // memcpy is used for the store, so the string's buffer needs no particular alignment.
    out.resize(static_cast<std::size_t>(words) * 4);
    for (int w = 0; w < words; ++w) {
        std::uint32_t v = detail::load32(from + 4 * w, swapped);
        std::memcpy(out.data() + 4 * w, &v, 4);
    }
}

// One record (prefix and body at the unit's position) into an entry.
int load_record(const Store& st, fb_control* cb, std::vector<unsigned char>& body, memzone_entry& e) {
    // A record is a 4-byte prefix followed by own_len bytes: a NUL-terminated description, a
    // status byte, a two-character key and the value. The caller has to position the unit on the
    // record first, since both the length and the position are taken from the control block.
    const int own = cb->own_len;
    if (own <= 0) return ST_READ_ERROR;
    body.resize(static_cast<std::size_t>(own) + 4);
    if (!detail::seek(cb, cb->position)) return ST_READ_ERROR;
    std::size_t got = std::fread(body.data(), 1, body.size(), cb->stream);
    cb->stream_state = FB_STREAM_READ;
    if (got != body.size()) return ST_READ_ERROR;
    const unsigned char* rec = body.data() + 4;
    const void* z = std::memchr(rec, 0, static_cast<std::size_t>(own));
    if (!z) return ST_READ_ERROR;
    const int dlen = static_cast<int>(static_cast<const unsigned char*>(z) - rec);
    // With own = 30 and a description of 5 bytes, the value starts at 9 and the room is 21. The
    // check below also covers the status and key bytes, which end at index at - 1.
    const int at = dlen + 4;  // the value, after the NUL, the status and the key
    if (at > own) return ST_READ_ERROR;
    // Set before the status is looked at, so that a deleted record still enters the table as a
    // free entry with its room.
    e.size = own - dlen - 4;
    const char status = static_cast<char>(rec[dlen + 1]);
    if (status == 'X' || status == 'x') return ST_OK;
    const char key[2] = {static_cast<char>(rec[dlen + 2]), static_cast<char>(rec[dlen + 3])};
    int k = key_index(st, key);
    int code;
    // The last kind is left out here on purpose, so its records take their code from the digits of
    // the key. Index 0 counts as kind 0 only when the key bytes really match.
    if (k >= 1 && k < st.nkinds - 1) code = 100 + k;
    else if (k == 0 && std::memcmp(key, st.kinds[0].key, 2) == 0) code = 100;
    else code = key_number(key);
    // The entry keeps its default code -1, so the table treats it as free.
    if (code == 100) return ST_OK;  // an unknown key: nothing to hold
    const Value v = value_of(st, code);
    const int avail = own - at;
    switch (v) {
    case Value::Int:
    case Value::Real:
    case Value::Pair:
    case Value::Entry: {
        int bytes = fixed_bytes(v);
        // Checked before the copy, which would otherwise read past the end of the body.
        if (avail < bytes) return ST_READ_ERROR;
        copy_words(rec + at, bytes / 4, cb->swapped, e.data);
        break;
    }
    default: {
        if (avail < 1) return ST_READ_ERROR;
        // One byte holds the length, so a loaded text has at most 255 characters, and it must fit
        // in what remains after that byte. A length of 10 ending in three pad bytes is stored as 7
        // characters.
        int len = rec[at];
        if (len > avail - 1) return ST_READ_ERROR;
        const char* text = reinterpret_cast<const char*>(rec + at + 1);
        while (len > 0 && static_cast<unsigned char>(text[len - 1]) == kPad) --len;
        e.data.assign(text, static_cast<std::size_t>(len));
        break;
    }
    }
    e.code = code;
    e.has_data = true;
    // The change mark and in_file keep their defaults, which say that the entry is in the file and
    // unchanged.
    e.file_code = code;
    return ST_OK;
}

} // namespace

// The named range is tested before the reduction to two digits, or 105 would become 5. With 14
// kinds, 105 stays 105, 113 gives the number now in the slot, and 205 sets the slot and gives 5.
// That side effect on the store happens for reads and searches too, and it decides what a later
// 113 means.
int mem_code(Store& st, int code) {
    if (code < 0) return ST_NOT_ALLOWED;
    if (code >= 101 && code < last_code(st)) return code;
    if (code == last_code(st)) return key_number(st.numbered_key);
    if (code == 100) return 100;
    set_numbered_key(st, code);
    return code % 100;
}

// Unlike mem_code this only reads the numbered slot. Kind 0 and kinds out of range give 100, a
// code that mem_put refuses and that no loaded entry carries.
int mem_kind_code(const Store& st, int kind) {
    if (kind >= 1 && kind < st.nkinds - 1) return 100 + kind;
    if (kind == st.nkinds - 1) return key_number(st.numbered_key);
    return 100;
}

// Only the entries go; the table's flags are left to the callers.
void mem_clear(MemTable& t) {
    t.entries.clear();
    t.entries.shrink_to_fit();
}

bool mem_all_free(const MemTable& t) {
    for (const memzone_entry& e : t.entries)
        if (e.code != -1) return false;
    return true;
}

// Works on the unit already open in the store and leaves the loaded and active flags to its
// callers. It is all or nothing: a failure at any record empties the table, so no caller sees a
// partial one. A file with no records is a success with an empty table.
int mem_load(MemTable& t) {
    mem_clear(t);
    Store& st = *t.store;
    fb_control* cb = fb_select(st.unit, st.fbst);
    if (!cb) return ST_BAD_UNIT;
    if (!cb->open || !cb->stream) return ST_NOT_OPEN;
    const int n = cb->header.count;
    if (n <= 0) return ST_OK;
    // Until a numbered code is used, the store's last code therefore means number 0.
    st.numbered_key[0] = st.numbered_key[1] = '0';
    try {
        // The count comes from the file's header: a damaged one must end in a
        // read error at the first missing record, not in a huge allocation.
        t.entries.reserve(static_cast<std::size_t>(n < kReserveMax ? n : kReserveMax));
        // Shared by all records, so its memory is reused from one to the next.
        std::vector<unsigned char> body;
        for (int k = 1; k <= n; ++k) {
            // Positioning resumes from the record before, so the walk stays linear.
            if (rw_seq_skip(st.unit, k, st.fbst) < 0) {
                mem_clear(t);
                return ST_READ_ERROR;
            }
            memzone_entry e;
            int r = load_record(st, fb_current(), body, e);
            if (r < 0) {
                mem_clear(t);
                return r;
            }
            t.entries.push_back(std::move(e));
        }
    } catch (const std::bad_alloc&) {
        mem_clear(t);
        return ST_NO_MEMORY;
    }
    return ST_OK;
}

// The incoming recno is an index counted from 0 and the outgoing one a record number counted from
// 1, so passing the result back continues after the last hit: a hit at index 2 returns 3, and the
// next search starts at index 3. When nothing more matches, recno becomes ST_NO_RECORD.
int mem_get(MemTable& t, int& recno, int code, char* buffer, int size) {
    const int count = static_cast<int>(t.entries.size());
    int from = recno < 0 ? 0 : recno;
    int found = -1;
    for (int i = from; i < count; ++i)
        if (t.entries[static_cast<std::size_t>(i)].code == code && t.entries[static_cast<std::size_t>(i)].has_data) {
            found = i;
            break;
        }
    if (found < 0) {
        recno = ST_NO_RECORD;
        return 0;
    }
    const memzone_entry& e = t.entries[static_cast<std::size_t>(found)];
    const Value v = value_of(*t.store, code);
    int length;
    if (v == Value::Text) {
        length = static_cast<int>(e.data.size());
        // A buffer of exactly the text's length is accepted and then gets no NUL, so callers must
        // use the returned length.
        if (size < length || !buffer) {
            if (t.report_too_long) std::printf("(MemZone : WF_TOOLONG) nbcar = %d, chaine_len = %d\n", length, size);
            recno = ST_TOO_LONG;
            return 0;
        }
        std::memcpy(buffer, e.data.data(), static_cast<std::size_t>(length));
        if (length < size) buffer[length] = '\0';
    } else {
        length = fixed_bytes(v);
        if (size < length || !buffer || static_cast<int>(e.data.size()) < length) {
            recno = ST_TOO_LONG;
            return 0;
        }
        // Entry values are held in the file's order, while callers get the type last.
        if (v == Value::Entry) entry_to_code_order(e.data.data(), buffer);
        else std::memcpy(buffer, e.data.data(), static_cast<std::size_t>(length));
    }
    recno = found + 1;
    return length;
}

// Every failure is reported through recno, which is also the return value. The value is checked
// and its room worked out first, then a place is chosen, and only then is the table changed.
int mem_put(MemTable& t, int& recno, int code, const char* value, int length) {
    if (code == 100) return recno = ST_MISMATCH;
    const Value v = value_of(*t.store, code);
    if (v == Value::None) return recno = ST_SYNTAX;
    if (length < 0 || (length > 0 && !value)) return recno = ST_NO_FIT;
    std::size_t len = static_cast<std::size_t>(length);
    int room;
    if (v == Value::Text) {
        // A NUL ends a text: the file entries store nothing after it either.
        const void* z = len ? std::memchr(value, 0, len) : nullptr;
        if (z) len = static_cast<std::size_t>(static_cast<const char*>(z) - value);
        room = text_size(len);
    } else {
        room = fixed_bytes(v);
        // A value shorter than its kind's bytes cannot be held.
        if (length < room) return recno = ST_NO_FIT;
        // Extra bytes are ignored: an integer given with length 10 uses its first 4.
        len = static_cast<std::size_t>(room);
    }
    const int count = static_cast<int>(t.entries.size());
    if (recno < 0) {
        // Only free entries with enough room are counted, because the countdown comes last in the
        // condition. With recno -2 the second such entry is taken; if there is none, recno stays 0
        // and the value is appended.
        int nth = -recno;
        recno = 0;
        for (int i = 0; i < count; ++i) {
            const memzone_entry& e = t.entries[static_cast<std::size_t>(i)];
            if (e.code == -1 && e.size >= room && --nth == 0) {
                recno = i + 1;
                break;
            }
        }
    } else if (recno > count) {
        recno = 0;
    }
    // Holds for live entries as well as free ones: a value never goes into an entry with too
    // little room.
    if (recno >= 1 && t.entries[static_cast<std::size_t>(recno - 1)].size < room) return recno = ST_NO_FIT;
    try {
        std::string data;
        if (v == Value::Entry) {
            data.resize(20);
            entry_to_file_order(value, data.data());
        } else if (len) {
            data.assign(value, len);
        }
        if (recno >= 1) {
            memzone_entry& e = t.entries[static_cast<std::size_t>(recno - 1)];
            drop(e);
            e.data = std::move(data);
            e.code = code;
            e.has_data = true;
            // The room now follows the new value: a free entry of 161 bytes that takes a
            // 10-character text counts as 81 from here on.
            e.size = room;
            // An entry not yet in the file stays new: it is appended.
            if (e.change != -2 || e.in_file) e.change = code;
        } else {
            memzone_entry e;
            e.code = code;
            e.size = room;
            // The mark -2 with in_file false makes the write-back append this entry instead of
            // rewriting a record.
            e.change = -2;
            e.has_data = true;
            e.data = std::move(data);
            e.in_file = false;
            t.entries.push_back(std::move(e));
            recno = static_cast<int>(t.entries.size());
        }
    } catch (const std::bad_alloc&) {
        if (recno >= 1) drop(t.entries[static_cast<std::size_t>(recno - 1)]);
        return recno = ST_NO_MEMORY;
    }
    // mem_mode_end looks at this flag to choose between writing back and just closing.
    t.modified = true;
    return recno;
}

// With recno 0 every entry of the code goes, and the result is 0 whether or not one was found. For
// a single entry, the code must match the one held; an entry that is already free sets recno to 0.
int mem_delete(MemTable& t, int& recno, int code) {
    const int count = static_cast<int>(t.entries.size());
    if (recno == 0) {
        bool any = false;
        for (memzone_entry& e : t.entries)
            if (e.code == code) {
                drop(e);
                // A new entry keeps its mark -2: it has no record to delete, and the write-back
                // simply leaves it out.
                if (e.change != -2 || e.in_file) e.change = code;
                any = true;
            }
        if (any) t.modified = true;
    } else if (recno < 0) {
        recno = ST_NO_RECORD;
    } else if (recno > count) {
        recno = ST_READ_ERROR;
    } else {
        memzone_entry& e = t.entries[static_cast<std::size_t>(recno - 1)];
        if (e.code == -1) {
            recno = 0;
        } else if (e.code != code) {
            recno = ST_MISMATCH;
        } else {
            drop(e);
            if (e.change != -2 || e.in_file) e.change = code;
            t.modified = true;
        }
    }
    // Once no live entry remains, the write-back removes the whole file instead of deleting its
    // records one by one.
    if (mem_all_free(t)) t.deleted_all = true;
    return recno;
}

// Only the code is compared, so a search for -1 finds free entries; mem_code_find never gets that
// far, because mem_code refuses negative codes.
int mem_find_code(MemTable& t, int& recno, int code) {
    const int count = static_cast<int>(t.entries.size());
    for (int i = recno < 0 ? 0 : recno; i < count; ++i)
        if (t.entries[static_cast<std::size_t>(i)].code == code) return recno = i + 1;
    return recno = ST_NO_RECORD;
}

// An empty table gives ST_READ_ERROR too, as entry 0 does not exist. A free entry reports the room
// it still has.
int mem_value_size(MemTable& t, int& recno, int& size) {
    const int i = recno < 1 ? 0 : recno - 1;
    if (i >= static_cast<int>(t.entries.size())) size = ST_READ_ERROR;
    else size = t.entries[static_cast<std::size_t>(i)].size;
    if (size < 0) recno = size;
    return recno;
}

// Take free text rooms of 81, 161 and 241: wanted 100 stops at the second and returns 2 with
// wanted = 161, while wanted 0 goes through them all and returns 3 with 241. The incoming value of
// start is not used.
int mem_find_free(MemTable& t, int kind, bool any, int& wanted, int& start) {
    start = 0;
    const Store& st = *t.store;
    const bool texts = kind >= 0 && kind < st.nkinds && st.kinds[kind].value == Value::Text;
    int best = -1;
    const int count = static_cast<int>(t.entries.size());
    for (int i = 0; i < count; ++i) {
        const memzone_entry& e = t.entries[static_cast<std::size_t>(i)];
        if (e.code != -1 || e.size < wanted) continue;
        // Values of fixed size need a room of exactly the wanted size unless any is set; texts may
        // take a larger one.
        if (e.size != wanted && !any && !texts) continue;
        if (wanted != 0) {
            best = i;
            break;
        }
        // The strict comparison keeps the first of several equally large rooms.
        if (best < 0 || e.size > t.entries[static_cast<std::size_t>(best)].size) best = i;
    }
    if (best < 0) {
        wanted = 0;
        return start = 0;
    }
    wanted = t.entries[static_cast<std::size_t>(best)].size;
    return start = best + 1;
}

// Relies on the entries already in the file coming before the new ones, which holds because
// mem_put adds new entries at the end and failed appends are put back there. Index i + 1 is
// therefore the record number of an entry in the file, and dropping empty new entries shifts none
// of them.
int mem_write_back(MemTable& t, const MemOps& ops) {
    int first = ST_OK;
    auto note = [&first](int r) {
        if (r < 0 && first == ST_OK) first = r;
    };
    int s = 0;
    // The flag is cleared below, so its value is kept for the decision whether the file must be
    // opened at all.
    const bool fresh = t.deleted_all;
    if (fresh) {
        ops.close(s);
        ops.remove();
        t.deleted_all = false;
        for (memzone_entry& e : t.entries) {
            // The records went with the file, so each live entry is now appended as if it were
            // new.
            e.in_file = false;
            e.file_code = -1;
        }
    }
    bool work = !fresh;
    for (const memzone_entry& e : t.entries)
        if (!e.in_file && e.has_data) work = true;
    if (!work) {
        // Everything went with the file: nothing to open it for.
        t.entries.clear();
        return first;
    }
    ops.keep_open(s);
    if (s < 0) return s;
    std::string value;
    std::vector<memzone_entry> pending;  // new entries that failed to append
    std::vector<memzone_entry> kept;
    kept.reserve(t.entries.size());
    const int count = static_cast<int>(t.entries.size());
    for (int i = 0; i < count; ++i) {
        memzone_entry& e = t.entries[static_cast<std::size_t>(i)];
        const bool live = e.has_data && e.code != -1;
        if (live) {
            const Value v = value_of(*t.store, e.code);
            // The put callback takes the order callers use, with the type last, so the stored
            // order is turned round in a separate buffer and the entry itself stays as it is.
            if (v == Value::Entry && e.data.size() >= 20) {
                value.resize(20);
                entry_to_code_order(e.data.data(), value.data());
            } else {
                value = e.data;
            }
        }
        if (!e.in_file) {
            if (!live) continue;  // never reached the file, holds nothing
            int recno = 0;
            ops.put(recno, e.code, Field(value.data(), static_cast<int>(value.size())));
            if (recno < 0) {
                note(recno);
                pending.push_back(std::move(e));
                continue;
            }
            e.in_file = true;
            e.file_code = e.code;
            e.change = -1;
        } else if (e.change != -1) {
            int recno = i + 1;
            if (!live) {
                // The delete names the code the file still holds, which can differ from the mark:
                // a record loaded as 105, rewritten as 103 and then deleted has change 103 but
                // file_code 105. A file_code of -1 means the record was already free, so a value
                // put there and deleted again needs no call.
                if (e.file_code != -1) ops.del(recno, e.file_code);
                if (recno < 0) note(recno);
                else {
                    e.file_code = -1;
                    e.change = -1;
                }
            } else {
                ops.put(recno, e.code, Field(value.data(), static_cast<int>(value.size())));
                // The change mark stays after a failure, so the next write-back tries this entry
                // again.
                if (recno < 0) note(recno);
                else {
                    e.file_code = e.code;
                    e.change = -1;
                }
            }
        }
        kept.push_back(std::move(e));
    }
    // Failed appends wait at the end, after the records the file now holds.
    for (memzone_entry& e : pending) kept.push_back(std::move(e));
    t.entries = std::move(kept);
    // Closing writes the file's header: only then do others see the records.
    ops.close(s);
    // Counts only when no earlier step failed, since note keeps the first error.
    note(s);
    return first;
}

// Both switches go off first and come back at the end, unless the reload fails. mem_write_back
// closes the store, so going on means opening it again.
int mem_mode_write_back(MemTable& t, const MemOps& ops, bool keep_after) {
    const bool active = t.active;
    t.active = false;
    t.loaded = false;
    int status = mem_write_back(t, ops);
    bool go_on = true;
    if (keep_after) {
        int s = 0;
        ops.keep_open(s);
        // The reload replaces the whole table, so it is done only after a clean write-back;
        // otherwise the entries that could not be written would be lost.
        if (s == ST_OK && status == ST_OK) {
            s = mem_load(t);
            if (s < 0) {
                // Without its table the mode cannot go on.
                int c = 0;
                ops.close(c);
                // mem_load has left the table empty, so turning the switches on again would
                // present the store as having no records.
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

int mem_mode_flush(MemTable& t, int& status, int (*write_back)(bool keep_after)) {
    if (!mem_has_table(t)) return status = ST_NOT_ALLOWED;
    status = write_back(true);
    // After a failure the flag stays set, so that mem_mode_end writes back again.
    if (status == ST_OK) t.modified = false;
    return status;
}

// The store is closed on both paths, because a write-back closes it itself. The table is dropped
// whatever the status, so the returned value is what tells the caller that changes did not reach
// the file.
int mem_mode_end(MemTable& t, int& status, int (*write_back)(bool keep_after), int (*close)(int& status)) {
    status = ST_OK;
    if (t.modified && mem_has_table(t)) {
        status = write_back(false);
    } else {
        close(status);
    }
    mem_clear(t);
    t.loaded = false;
    t.active = false;
    t.modified = false;
    t.deleted_all = false;
    return status;
}

// The modified flag is left alone as well as active.
void mem_mode_free(MemTable& t) {
    mem_clear(t);
    t.deleted_all = false;
    t.loaded = false;
}

// A refused code is reported in recno with a length of 0, the same way mem_get reports its
// failures.
int mem_code_get(MemTable& t, int& recno, int code, char* buffer, int size) {
    int c = mem_code(*t.store, code);
    if (c < 0) {
        recno = c;
        return 0;
    }
    return mem_get(t, recno, c, buffer, size);
}

int mem_code_put(MemTable& t, int& recno, int code, const char* value, int length) {
    int c = mem_code(*t.store, code);
    if (c < 0) return recno = c;
    return mem_put(t, recno, c, value, length);
}

int mem_code_delete(MemTable& t, int& recno, int code) {
    int c = mem_code(*t.store, code);
    if (c < 0) return recno = c;
    return mem_delete(t, recno, c);
}

int mem_code_find(MemTable& t, int& recno, int code) {
    int c = mem_code(*t.store, code);
    if (c < 0) return recno = c;
    return mem_find_code(t, recno, c);
}

// Code 100 lifts the exact-size rule, so any free entry with enough room will do.
int mem_code_find_free(MemTable& t, int kind_or_code, int& wanted, int& start) {
    return mem_find_free(t, free_kind(*t.store, kind_or_code), kind_or_code == 100, wanted, start);
}

// Marking the empty table loaded and modified makes mem_mode_end run the write-back. With no
// entries added since, that removes the file and returns without opening it again.
int mem_delete_all(MemTable& t, int& recno, int free_status) {
    recno = free_status;
    t.loaded = true;
    t.modified = true;
    t.deleted_all = true;
    return recno;
}

int mem_blank_field(int recno, int result, Field field) {
    // With a field of 10 and a result of 4, bytes 4 to 9 become blanks, including the NUL that
    // mem_get puts after a shorter text.
    int from = recno < 1 ? 0 : (result < field.len ? result : field.len);
    if (from < field.len) std::memset(field.p + from, ' ', static_cast<std::size_t>(field.len - from));
    return result;
}

void mem_dump(const MemTable& t) {
    const Store& st = *t.store;
    const int count = static_cast<int>(t.entries.size());
    for (int i = 0; i < count; ++i) {
        const memzone_entry& e = t.entries[static_cast<std::size_t>(i)];
        const int no = i + 1;
        if (e.code == -1 || !e.has_data) {
            if (e.size < 1) std::printf("[%3d]  --  : -\n", no);
            else std::printf("[%3d]  --  : (%d bytes)\n", no, e.size);
            continue;
        }
        // Numbered codes are printed before the lookup in kinds, where code - 100 would be a
        // negative index.
        if (e.code >= 0 && e.code < 100) {
            std::printf("[%3d] '%.2d' : %s\n", no, e.code, e.data.c_str());
            continue;
        }
        const Value v = value_of(st, e.code);
        const char* key = v == Value::None ? "??" : st.kinds[e.code - 100].key;
        std::int32_t i0 = 0, i1 = 0;
        float r[4] = {0, 0, 0, 0};
        // A value with fewer bytes than its kind needs is printed as zeros instead of being read
        // past its end.
        if (static_cast<int>(e.data.size()) >= fixed_bytes(v)) {
            if (v == Value::Int || v == Value::Pair) std::memcpy(&i0, e.data.data(), 4);
            if (v == Value::Pair) std::memcpy(&i1, e.data.data() + 4, 4);
            if (v == Value::Real) std::memcpy(&r[0], e.data.data(), 4);
            if (v == Value::Entry) {
                // The stored order applies here, with the type first and the four coordinates
                // after it.
                std::memcpy(&i0, e.data.data(), 4);
                std::memcpy(r, e.data.data() + 4, 16);
            }
        }
        switch (v) {
        case Value::Text: std::printf("[%3d] '%s' : %s\n", no, key, e.data.c_str()); break;
        case Value::Int: std::printf("[%3d] '%s' : %d\n", no, key, i0); break;
        case Value::Real: std::printf("[%3d] '%s' : %.4f\n", no, key, static_cast<double>(r[0])); break;
        case Value::Pair: std::printf("[%3d] '%s' : %d %d\n", no, key, i0, i1); break;
        case Value::Entry:
            std::printf("[%3d] '%s' : type %d, X = %.4f, Y = %.4f, Zmax = %.4f, Zmin = %.4f\n", no, key, i0,
                        static_cast<double>(r[0]), static_cast<double>(r[1]), static_cast<double>(r[2]),
                        static_cast<double>(r[3]));
            break;
        default: std::printf("[%3d] '%s' (%d)\n", no, "??", e.code); break;
        }
    }
}

} // namespace svc::rs
