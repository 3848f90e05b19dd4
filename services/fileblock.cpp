#include "services/fileblock.hpp"
#include "services/fileblock_impl.hpp"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "platform/os.hpp"
#include "platform/process.hpp"
#include "services/expand.hpp"
#include "services/status.hpp"

namespace svc {

namespace {

struct fb_group {
    int base = 0;
    fb_group* next = nullptr;
    fb_control units[FB_GROUP_UNITS];
};

fb_group* g_groups = nullptr;    // newest first
int g_current_unit = 0;
fb_control* g_current = nullptr;

// Identification text copied into new headers; this system never sets it.
char g_ident_text[128] = {};
// New files always carry their descriptors.
constexpr bool kStoreDescriptor = true;

// Offsets are 32-bit in the layout: a file never grows past this.
constexpr std::int64_t kMaxOffset = 0x7FFFFFFF;

std::string_view trim_ctl(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= 32) s.remove_suffix(1);
    return s;
}

fb_group* find_group(int base) {
    for (fb_group* g = g_groups; g; g = g->next)
        if (g->base == base) return g;
    return nullptr;
}

fb_group* unit_group(int base) {
    if (fb_group* g = find_group(base)) return g;
    fb_group* g = new (std::nothrow) fb_group;
    if (!g) return nullptr;
    g->base = base;
    if (!g_groups) plat::at_exit(plat::ExitStage::FileBlocks, fbcloseall);
    g->next = g_groups;
    g_groups = g;
    return g;
}

// ---- header image <-> bytes

void encode_header(const fb_header& h, unsigned char* out, bool swapped) {
    std::memset(out, 0, FB_HEADER_SIZE);
    for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(swapped ? h.magic[3 - i] : h.magic[i]);
    detail::store32(out + 4, static_cast<std::uint32_t>(h.reserved1), swapped);
    detail::store32(out + 8, static_cast<std::uint32_t>(h.position), swapped);
    detail::store32(out + 12, static_cast<std::uint32_t>(h.header_size), swapped);
    detail::store32(out + 16, static_cast<std::uint32_t>(h.count), swapped);
    detail::store32(out + 20, static_cast<std::uint32_t>(h.reserved2), swapped);
    std::memcpy(out + 24, h.ident, 128);
    out[152] = h.flag152;
    out[153] = h.flag153;
    out[154] = h.kind;
    out[155] = h.desc_stored;
    out[156] = h.closed_at_exit;
    out[157] = h.reserved3[0];
    out[158] = h.reserved3[1];
    out[159] = h.reserved3[2];
}

// Reads and checks the header at the stream position: 0, -25 or -27.
int read_header(fb_control* cb) {
    unsigned char raw[FB_HEADER_SIZE];
    if (std::fread(raw, 1, FB_HEADER_SIZE, cb->stream) != static_cast<std::size_t>(FB_HEADER_SIZE))
        return ST_READ_ERROR;
    bool swapped;
    if (std::memcmp(raw, "KRVX", 4) == 0)
        swapped = false;
    else if (std::memcmp(raw, "XVRK", 4) == 0)
        swapped = true;
    else
        return ST_BAD_SIGNATURE;
    fb_header h;
    h.reserved1 = static_cast<std::int32_t>(detail::load32(raw + 4, swapped));
    h.position = static_cast<std::int32_t>(detail::load32(raw + 8, swapped));
    h.header_size = static_cast<std::int32_t>(detail::load32(raw + 12, swapped));
    h.count = static_cast<std::int32_t>(detail::load32(raw + 16, swapped));
    h.reserved2 = static_cast<std::int32_t>(detail::load32(raw + 20, swapped));
    std::memcpy(h.ident, raw + 24, 128);
    h.flag152 = raw[152];
    h.flag153 = raw[153];
    h.kind = raw[154];
    h.desc_stored = raw[155];
    h.closed_at_exit = raw[156];
    h.reserved3[0] = raw[157];
    h.reserved3[1] = raw[158];
    h.reserved3[2] = raw[159];
    // Fields that address the file must be sane before anything is computed
    // from them: a damaged header is not a file block.
    if (h.kind > 1 || h.count < 0 || h.header_size < FB_HEADER_SIZE ||
        h.header_size > FB_HEADER_SIZE + FB_DESC_FIELD)
        return ST_BAD_SIGNATURE;
    if (h.kind == 1 && h.position < h.header_size) return ST_BAD_SIGNATURE;
    cb->header = h;
    cb->swapped = swapped;
    return ST_OK;
}

bool write_header(fb_control* cb) {
    unsigned char raw[FB_HEADER_SIZE];
    cb->header.flag152 = 1;
    cb->header.flag153 = 1;
    encode_header(cb->header, raw, cb->swapped);
    return std::fwrite(raw, 1, FB_HEADER_SIZE, cb->stream) == static_cast<std::size_t>(FB_HEADER_SIZE);
}

void new_header(fb_control* cb, bool direct) {
    cb->header = fb_header();
    cb->swapped = false;
    std::memcpy(cb->header.ident, g_ident_text, sizeof g_ident_text);
    cb->header.kind = direct ? 0 : 1;
    cb->header.desc_stored = kStoreDescriptor ? 1 : 0;
    if (direct) {
        cb->header.header_size = FB_HEADER_SIZE + (kStoreDescriptor ? cb->desc_len + 1 : 0);
        cb->header.position = cb->header.header_size + FB_BLOCK0_SIZE;
    }
}

// A unit whose stream is closed or left: buffers freed, not open.
void release_unit(fb_control* cb) {
    cb->stream = nullptr;
    std::vector<unsigned char>().swap(cb->buffer);
    std::vector<unsigned char>().swap(cb->null_record);
    cb->open = false;
    cb->pending = false;
    cb->known_recno = 0;
}

// Leaves a unit whose open failed: stream closed, buffers freed, not open.
int abandon_open(fb_control* cb, int code) {
    if (cb->stream) std::fclose(cb->stream);
    release_unit(cb);
    return detail::fail(cb, code);
}

bool alloc_buffer(fb_control* cb, std::size_t size) {
    try {
        cb->buffer.assign(size, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void reset_descriptor(fb_control* cb) {
    std::memset(cb->desc, 0, sizeof cb->desc);
    cb->desc_len = 0;
    cb->desc_cursor = 0;
    cb->letter = 'X';
    cb->group_count = 0;
}

// The name without its trailing control characters and blanks; a name too
// long for the unit's field is refused.
int check_name(std::string_view& name, int& status) {
    name = trim_ctl(name);
    if (name.size() >= static_cast<std::size_t>(FB_NAME_MAX)) return status = ST_NOT_ALLOWED;
    return ST_OK;
}

// The unit of an open: 0 with cb set, or the failure code (already in status
// and, once a control block exists, in its last status).
int pick_unit(int& unit, int& status, fb_control*& cb) {
    if (unit == 0) {
        int u = fb_free_unit();
        if (u > 0) unit = u;
        else unit = 0;
    }
    if (unit <= 0) {
        g_current_unit = 0;
        g_current = nullptr;
        return status = ST_BAD_UNIT;
    }
    cb = fb_select(unit, status);
    if (!cb) return status = ST_BAD_UNIT;
    if (cb->open) return detail::fail(cb, ST_ALREADY_OPEN);
    return ST_OK;
}

void store_name(fb_control* cb, std::string_view name, int mode) {
    std::memset(cb->name, 0, sizeof cb->name);
    std::memcpy(cb->name, name.data(), name.size());
    cb->mode = static_cast<std::uint8_t>(mode & 0xFF);
}

std::int64_t file_length(std::FILE* f) {
    long here = std::ftell(f);
    if (here < 0 || std::fseek(f, 0, SEEK_END) != 0) return -1;
    long end = std::ftell(f);
    if (std::fseek(f, here, SEEK_SET) != 0) return -1;
    return end;
}

// ---- type lists of direct units

struct ParsedList {
    char desc[FB_DESC_FIELD] = {};
    int desc_len = 0;
    std::int64_t length = 0;
};

// Direct type lists: "3R,2I R", runs of one letter merged.
int parse_direct_list(std::string_view types, ParsedList& out) {
    types = trim_ctl(types);
    std::size_t i = 0;
    char run_letter = 0;
    long run_count = 0;
    int groups = 0;
    auto flush = [&]() -> bool {
        if (run_letter && run_count > 0) {
            // A merged run must still fit the three digits of its group.
            if (run_count > 999 || groups >= FB_DESC_GROUPS) return false;
            detail::format_group(out.desc + out.desc_len, static_cast<int>(run_count), run_letter);
            out.desc_len += 5;
            ++groups;
        }
        return true;
    };
    while (i < types.size()) {
        unsigned char c = static_cast<unsigned char>(types[i]);
        if (c <= 32 || c == ',') {
            ++i;
            continue;
        }
        int digits = 0;
        long count = 0;
        while (i < types.size() && types[i] >= '0' && types[i] <= '9') {
            count = count * 10 + (types[i] - '0');
            ++digits;
            ++i;
            if (digits > 3) return ST_SYNTAX;
        }
        if (digits == 0) count = 1;
        if (i >= types.size()) return ST_SYNTAX;
        char letter = types[i++];
        if (!std::strchr("LCWIRD", letter) || letter == 0) return ST_SYNTAX;
        out.length += count * detail::type_size(letter);
        if (letter != run_letter) {
            if (!flush()) return ST_SYNTAX;
            run_letter = letter;
            run_count = 0;
        }
        run_count += count;
    }
    if (!flush()) return ST_SYNTAX;
    return ST_OK;
}

void put_null(unsigned char*& p, char letter, bool swapped) {
    switch (letter) {
    case 'C': *p++ = '*'; break;
    case 'L': *p++ = 1; break;
    case 'W': detail::store16(p, 32767, swapped); p += 2; break;
    case 'I': detail::store32(p, 0x7FFFFFFFu, swapped); p += 4; break;
    case 'R': detail::store32(p, 0x7F7FFFFFu, swapped); p += 4; break;
    case 'D': detail::store64(p, 0x7FEFFFFFFFFFFFFFull, swapped); p += 8; break;
    default: break;
    }
}

bool build_null_record(fb_control* cb) {
    try {
        cb->null_record.assign(static_cast<std::size_t>(cb->record_length), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    unsigned char* p = cb->null_record.data();
    for (int g = 0; g + 5 <= cb->desc_len; g += 5) {
        int count = 0;
        char letter = 0;
        detail::parse_group(cb->desc + g, count, letter);
        for (int k = 0; k < count; ++k) put_null(p, letter, cb->swapped);
    }
    return true;
}

// Offset of a direct record (0 = block 0).
std::int64_t direct_offset(const fb_control* cb, std::int64_t n) {
    if (n <= 0) return cb->header.header_size;
    return static_cast<std::int64_t>(cb->header.header_size) + FB_BLOCK0_SIZE + (n - 1) * cb->record_length;
}


// The shared read of fbread and fbreadd, after the unit checks.
int read_record(fb_control* cb) {
    if (cb->recno >= cb->header.count) return detail::fail(cb, ST_NO_RECORD);
    if (cb->pending) {
        int r = fb_write_record(cb);
        if (r < 0) return detail::fail(cb, r);
    }
    if (!cb->is_direct()) {
        long here = std::ftell(cb->stream);
        if (cb->stream_state == FB_STREAM_WRITE || here != cb->position) {
            if (!detail::seek(cb, cb->position)) return detail::fail(cb, ST_READ_ERROR);
        }
        std::int16_t own, prev;
        if (!detail::read_prefix(cb, own, prev)) return detail::fail(cb, ST_READ_ERROR);
        cb->stream_state = FB_STREAM_READ;
        if (own <= 0) return detail::fail(cb, ST_READ_ERROR);
        if (cb->buffer.size() < static_cast<std::size_t>(own)) {
            if (!alloc_buffer(cb, static_cast<std::size_t>(own))) return detail::fail(cb, ST_NO_MEMORY);
        }
        if (std::fread(cb->buffer.data(), 1, static_cast<std::size_t>(own), cb->stream) !=
            static_cast<std::size_t>(own))
            return detail::fail(cb, ST_READ_ERROR);
        int dlen = 0;
        if (cb->stores_descriptor()) {
            const void* z = std::memchr(cb->buffer.data(), 0, static_cast<std::size_t>(own));
            if (!z) return detail::fail(cb, ST_SYNTAX);
            dlen = static_cast<int>(static_cast<const unsigned char*>(z) - cb->buffer.data());
            if (dlen > FB_DESC_MAX) return detail::fail(cb, ST_SYNTAX);
        }
        cb->position += 4 + own;
        cb->own_len = own;
        cb->prev_len = prev;
        cb->last_own = own;
        cb->record_length = own;
        reset_descriptor(cb);
        std::memcpy(cb->desc, cb->buffer.data(), static_cast<std::size_t>(dlen));
        cb->desc_len = static_cast<std::int16_t>(dlen);
        cb->cursor = cb->stores_descriptor() ? dlen + 1 : 0;
    } else {
        std::int32_t target = cb->recno + 1;
        std::size_t size = target == 0 ? FB_BLOCK0_SIZE : static_cast<std::size_t>(cb->record_length);
        if (!detail::seek(cb, direct_offset(cb, target))) return detail::fail(cb, ST_READ_ERROR);
        if (std::fread(cb->buffer.data(), 1, size, cb->stream) != size) {
            cb->stream_state = FB_STREAM_READ;
            return detail::fail(cb, ST_READ_ERROR);
        }
        cb->cursor = 0;
        cb->desc_cursor = 0;
    }
    cb->stream_state = FB_STREAM_READ;
    cb->letter = 'X';
    cb->group_count = 0;
    cb->recno += 1;
    if (cb->caller_status) *cb->caller_status = cb->last_status;
    return cb->last_status;
}

} // namespace

// ---- helpers

namespace detail {

void store16(unsigned char* p, std::int16_t v, bool swapped) {
    auto u = static_cast<std::uint16_t>(v);
    if (swapped) {
        p[0] = static_cast<unsigned char>(u >> 8);
        p[1] = static_cast<unsigned char>(u);
    } else {
        p[0] = static_cast<unsigned char>(u);
        p[1] = static_cast<unsigned char>(u >> 8);
    }
}

void store32(unsigned char* p, std::uint32_t v, bool swapped) {
    for (int i = 0; i < 4; ++i) p[swapped ? 3 - i : i] = static_cast<unsigned char>(v >> (8 * i));
}

void store64(unsigned char* p, std::uint64_t v, bool swapped) {
    for (int i = 0; i < 8; ++i) p[swapped ? 7 - i : i] = static_cast<unsigned char>(v >> (8 * i));
}

std::int16_t load16(const unsigned char* p, bool swapped) {
    std::uint16_t u = swapped ? static_cast<std::uint16_t>((p[0] << 8) | p[1])
                              : static_cast<std::uint16_t>((p[1] << 8) | p[0]);
    return static_cast<std::int16_t>(u);
}

std::uint32_t load32(const unsigned char* p, bool swapped) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(p[swapped ? 3 - i : i]) << (8 * i);
    return v;
}

std::uint64_t load64(const unsigned char* p, bool swapped) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(p[swapped ? 7 - i : i]) << (8 * i);
    return v;
}

int fail(fb_control* cb, int code) {
    if (cb) {
        cb->last_status = code;
        if (cb->caller_status) *cb->caller_status = code;
    }
    return code;
}

bool seek(fb_control* cb, std::int64_t offset) {
    if (!cb->stream || offset < 0 || offset > kMaxOffset) return false;
    if (std::fseek(cb->stream, static_cast<long>(offset), SEEK_SET) != 0) return false;
    cb->stream_state = FB_STREAM_POSITIONED;
    return true;
}

bool read_prefix(fb_control* cb, std::int16_t& own, std::int16_t& prev) {
    unsigned char p[4];
    if (std::fread(p, 1, 4, cb->stream) != 4) return false;
    own = load16(p, cb->swapped);
    prev = load16(p + 2, cb->swapped);
    return true;
}

void format_group(char* out, int count, char letter) {
    out[0] = static_cast<char>('0' + count / 100 % 10);
    out[1] = static_cast<char>('0' + count / 10 % 10);
    out[2] = static_cast<char>('0' + count % 10);
    out[3] = letter;
    out[4] = ' ';
}

bool parse_group(const char* g, int& count, char& letter) {
    for (int i = 0; i < 3; ++i)
        if (g[i] < '0' || g[i] > '9') return false;
    count = (g[0] - '0') * 100 + (g[1] - '0') * 10 + (g[2] - '0');
    letter = g[3];
    return true;
}

int type_size(char letter) {
    switch (letter) {
    case 'C':
    case 'L':
    case 'S': return 1;
    case 'W': return 2;
    case 'I':
    case 'R': return 4;
    case 'D': return 8;
    default: return 0;
    }
}

} // namespace detail

// ---- the current unit and the unit table

int fb_current_unit() { return g_current_unit; }
fb_control* fb_current() { return g_current; }

fb_control* fb_select(int unit, int& status) {
    fb_control* cb = fb_unit_block(unit);
    g_current_unit = cb ? unit : 0;
    g_current = cb;
    if (cb) cb->caller_status = &status;
    else status = ST_BAD_UNIT;
    return cb;
}

fb_control* fb_unit_block(int unit) {
    if (unit <= 0) return nullptr;
    int base = ((unit - 1) / FB_GROUP_UNITS) * FB_GROUP_UNITS;
    fb_group* g = unit_group(base);
    if (!g) return nullptr;
    return &g->units[(unit - 1) % FB_GROUP_UNITS];
}

fb_control* fb_unit_group(int base) {
    if (base < 0 || base % FB_GROUP_UNITS != 0) return nullptr;
    fb_group* g = unit_group(base);
    return g ? g->units : nullptr;
}

int fb_write_header(fb_control* cb) { return write_header(cb) ? ST_OK : ST_WRITE_ERROR; }

int fbs_read_header(fb_control* cb) { return read_header(cb); }
int fbd_read_header(fb_control* cb) { return read_header(cb); }

int fbs_new_header(fb_control* cb) {
    new_header(cb, false);
    return fb_write_header(cb);
}

int fbd_new_header(fb_control* cb) {
    new_header(cb, true);
    if (fb_write_header(cb) < 0) return ST_WRITE_ERROR;
    if (kStoreDescriptor) {
        if (std::fwrite(cb->desc, 1, static_cast<std::size_t>(cb->desc_len) + 1, cb->stream) !=
            static_cast<std::size_t>(cb->desc_len) + 1)
            return ST_WRITE_ERROR;
    }
    unsigned char zeros[FB_BLOCK0_SIZE] = {};
    if (std::fwrite(zeros, 1, FB_BLOCK0_SIZE, cb->stream) != static_cast<std::size_t>(FB_BLOCK0_SIZE))
        return ST_WRITE_ERROR;
    return ST_OK;
}

int fb_free_unit() {
    if (!g_groups && !unit_group(0)) return ST_NO_MEMORY;
    for (fb_group* g = g_groups; g; g = g->next)
        for (int s = 0; s < FB_GROUP_UNITS; ++s)
            if (!g->units[s].open) return g->base + s + 1;
    for (std::int64_t base = FB_GROUP_UNITS; base + FB_GROUP_UNITS <= kMaxOffset; base += FB_GROUP_UNITS) {
        if (find_group(static_cast<int>(base))) continue;
        if (!unit_group(static_cast<int>(base))) return ST_NO_MEMORY;
        return static_cast<int>(base) + 1;
    }
    return ST_NO_MEMORY;
}

int fbunit(int& unit, int& status) {
    int u = fb_free_unit();
    if (u < 0) {
        unit = 0;
        return status = ST_NO_MEMORY;
    }
    unit = u;
    return status = ST_OK;
}

// ---- opens

int fbopens(int& unit, std::string_view name, int mode, int& status) {
    fb_control* cb = nullptr;
    if (check_name(name, status) < 0) return status;
    if (pick_unit(unit, status, cb) < 0) return status;
    store_name(cb, name, mode);
    cb->pending = false;
    cb->known_recno = 0;
    reset_descriptor(cb);
    cb->record_length = 0;
    std::vector<unsigned char>().swap(cb->null_record);
    std::string path(name);

    switch (cb->mode) {
    case 1:
    case 3: {
        cb->stream = plat::open_file(path, cb->mode == 1 ? "rb" : "r+b");
        if (!cb->stream) return abandon_open(cb, ST_NOT_FOUND);
        int r = fbs_read_header(cb);
        if (r < 0) return abandon_open(cb, r);
        if (cb->is_direct()) return abandon_open(cb, ST_NOT_ALLOWED);
        if (!alloc_buffer(cb, FB_BLOCK0_SIZE)) return abandon_open(cb, ST_NO_MEMORY);
        cb->own_len = cb->prev_len = cb->last_own = cb->before_len = 0;
        if (cb->mode == 1) {
            cb->position = cb->header.header_size;
            cb->recno = 0;
            cb->cursor = 0;
            if (cb->header.count > 0) {
                std::int16_t own, prev;
                if (!detail::seek(cb, cb->position) || !detail::read_prefix(cb, own, prev) ||
                    !detail::seek(cb, cb->position))
                    return abandon_open(cb, ST_READ_ERROR);
                cb->own_len = own;
                cb->last_own = own;
            }
        } else {
            cb->position = cb->header.position;
            cb->recno = cb->header.count;
            cb->cursor = static_cast<std::int32_t>(cb->buffer.size());
            if (!detail::seek(cb, cb->position)) return abandon_open(cb, ST_READ_ERROR);
            // Appends go to the recorded position: past the end of the file
            // they would leave a gap that no reader can walk.
            if (cb->header.count == 0 && cb->position > file_length(cb->stream))
                return abandon_open(cb, ST_READ_ERROR);
            if (cb->header.count != 0) {
                std::int16_t own, prev;
                if (!detail::read_prefix(cb, own, prev)) return abandon_open(cb, ST_READ_ERROR);
                // The last record must lie within the file, or appends would
                // be written at a wrong place.
                std::int64_t end = static_cast<std::int64_t>(cb->position) + 4 + own;
                if (own <= 0 || end > file_length(cb->stream)) return abandon_open(cb, ST_READ_ERROR);
                cb->before_len = own;
                cb->last_own = own;
                cb->own_len = own;
                cb->prev_len = prev;
                cb->position = static_cast<std::int32_t>(end);
                if (!detail::seek(cb, cb->position)) return abandon_open(cb, ST_READ_ERROR);
            }
        }
        cb->stream_state = FB_STREAM_READ;
        break;
    }
    case 2: {
        cb->stream = plat::open_file(path, "w+b");
        if (!cb->stream) return abandon_open(cb, ST_NOT_FOUND);
        // The header reaches the file at once: a process that ends before
        // the close must not leave a file without one.
        if (fbs_new_header(cb) < 0 || std::fflush(cb->stream) != 0) return abandon_open(cb, ST_NO_MEMORY);
        if (!alloc_buffer(cb, FB_BLOCK0_SIZE)) return abandon_open(cb, ST_NO_MEMORY);
        cb->position = FB_HEADER_SIZE;
        cb->recno = 0;
        cb->cursor = static_cast<std::int32_t>(cb->buffer.size());
        cb->own_len = cb->prev_len = cb->last_own = cb->before_len = 0;
        cb->stream_state = FB_STREAM_WRITE;
        break;
    }
    default: return detail::fail(cb, ST_NOT_ALLOWED);
    }
    cb->open = true;
    cb->last_status = ST_OK;
    return status = ST_OK;
}

int fbopens(int& unit, Field name, int mode, int& status) {
    return fbopens(unit, std::string_view(name.p, static_cast<std::size_t>(name.len > 0 ? name.len : 0)), mode,
                   status);
}

int fbopend(int& unit, std::string_view name, int mode, std::string_view types, int& status) {
    fb_control* cb = nullptr;
    if (check_name(name, status) < 0) return status;
    ParsedList list;
    if (parse_direct_list(types, list) < 0) return status = ST_SYNTAX;
    // A record without any value cannot be addressed.
    if (list.desc_len == 0) return status = ST_SYNTAX;
    if (list.length > FB_RECORD_MAX) return status = ST_OVERFLOW;
    if (pick_unit(unit, status, cb) < 0) return status;
    store_name(cb, name, mode);
    cb->pending = false;
    cb->known_recno = 0;
    reset_descriptor(cb);
    std::memcpy(cb->desc, list.desc, sizeof cb->desc);
    cb->desc_len = static_cast<std::int16_t>(list.desc_len);
    cb->record_length = static_cast<std::int32_t>(list.length);
    cb->own_len = cb->prev_len = cb->last_own = cb->before_len = 0;
    std::vector<unsigned char>().swap(cb->null_record);
    std::string path(name);

    // Checks the header and the stored descriptor of an existing file.
    auto check_existing = [&]() -> int {
        int r = fbd_read_header(cb);
        if (r < 0) return r;
        if (!cb->is_direct()) return ST_NOT_ALLOWED;
        if (cb->stores_descriptor()) {
            char stored[FB_DESC_FIELD];
            if (!detail::seek(cb, FB_HEADER_SIZE) ||
                std::fread(stored, 1, FB_DESC_FIELD, cb->stream) != static_cast<std::size_t>(FB_DESC_FIELD))
                return ST_READ_ERROR;
            // Without its zero byte the stored descriptor cannot equal the
            // one built from the type list.
            const void* z = std::memchr(stored, 0, FB_DESC_FIELD);
            if (!z) return ST_MISMATCH;
            int slen = static_cast<int>(static_cast<const char*>(z) - stored);
            if (slen != list.desc_len || std::memcmp(stored, list.desc, static_cast<std::size_t>(slen)) != 0)
                return ST_MISMATCH;
            if (cb->header.header_size != FB_HEADER_SIZE + slen + 1) return ST_BAD_SIGNATURE;
        } else if (cb->header.header_size != FB_HEADER_SIZE) {
            return ST_BAD_SIGNATURE;
        }
        return ST_OK;
    };
    auto create_new = [&]() -> int {
        int w = fbd_new_header(cb);
        if (w < 0) return w;
        cb->position = cb->header.header_size + FB_BLOCK0_SIZE;
        cb->recno = 0;
        cb->stream_state = FB_STREAM_WRITE;
        return ST_OK;
    };

    switch (cb->mode) {
    case 1: {
        cb->stream = plat::open_file(path, "rb");
        if (!cb->stream) return abandon_open(cb, ST_NOT_FOUND);
        int r = check_existing();
        if (r < 0) return abandon_open(cb, r);
        cb->position = cb->header.header_size + FB_BLOCK0_SIZE;
        cb->recno = 0;
        cb->stream_state = FB_STREAM_POSITIONED;
        break;
    }
    case 2: {
        // A new file must start empty, whether or not the old one could be
        // deleted: it is always created anew.
        plat::remove_file(path);
        cb->stream = plat::open_file(path, "w+b");
        if (!cb->stream) return abandon_open(cb, ST_NOT_FOUND);
        int r = create_new();
        if (r < 0) return abandon_open(cb, r);
        break;
    }
    case 3: {
        cb->stream = plat::open_file(path, "r+b");
        if (cb->stream) {
            int r = check_existing();
            if (r < 0) return abandon_open(cb, r);
            std::int64_t end = direct_offset(cb, static_cast<std::int64_t>(cb->header.count) + 1);
            if (end > kMaxOffset) return abandon_open(cb, ST_BAD_SIGNATURE);
            cb->position = static_cast<std::int32_t>(end);
            cb->recno = cb->header.count;
            cb->stream_state = FB_STREAM_POSITIONED;
        } else {
            cb->stream = plat::open_file(path, "w+b");
            if (!cb->stream) return abandon_open(cb, ST_NOT_FOUND);
            int r = create_new();
            if (r < 0) return abandon_open(cb, r);
        }
        break;
    }
    default: return detail::fail(cb, ST_NOT_ALLOWED);
    }
    // The layout is fixed by the type list, whatever the file said.
    std::memcpy(cb->desc, list.desc, sizeof cb->desc);
    cb->desc_len = static_cast<std::int16_t>(list.desc_len);
    cb->desc_cursor = 0;
    std::size_t bsize = static_cast<std::size_t>(cb->record_length > FB_BLOCK0_SIZE ? cb->record_length
                                                                                     : FB_BLOCK0_SIZE);
    if (!alloc_buffer(cb, bsize)) return abandon_open(cb, ST_NO_MEMORY);
    if (!build_null_record(cb)) return abandon_open(cb, ST_NO_MEMORY);
    cb->cursor = 0;
    cb->letter = 'X';
    cb->group_count = 0;
    cb->open = true;
    cb->last_status = ST_OK;
    return status = ST_OK;
}

int fbopend(int& unit, Field name, int mode, Field types, int& status) {
    return fbopend(unit, std::string_view(name.p, static_cast<std::size_t>(name.len > 0 ? name.len : 0)), mode,
                   std::string_view(types.p, static_cast<std::size_t>(types.len > 0 ? types.len : 0)), status);
}

namespace {

constexpr int kExpandField = 384;

// Expands a name into out and, for a path-list reference, searches it: 0,
// or the failing status of the search. expand_status receives the status of
// the expansion.
int resolve_name(Field name, std::string& out, int& expand_status) {
    char buf[kExpandField];
    std::memset(buf, ' ', sizeof buf);
    Field res(buf, kExpandField);
    expand_status = 0;
    wexpand_path(name, res, expand_status);
    std::string_view r = trim_ctl(std::string_view(buf, kExpandField));
    if (r.find(',') != std::string_view::npos) {
        int st = 0;
        std::memset(buf, ' ', sizeof buf);
        wfind_file(name, res, st);
        r = trim_ctl(std::string_view(buf, kExpandField));
        if (st == ST_UNDEFINED && r.find(',') == std::string_view::npos) st = ST_OK;
        if (st != ST_OK) return st;
    }
    out.assign(r);
    return ST_OK;
}

// The puts of a new record start at its first descriptor group; the status
// is the unit's last, so that an earlier failure stays reported.
int start_put(fb_control* cb, int& status) {
    cb->desc_cursor = 0;
    cb->letter = 'X';
    cb->group_count = 0;
    status = cb->last_status;
    return status;
}

int resolve_name(std::string_view name, std::string& out, int& expand_status) {
    std::string copy(name);
    if (copy.empty()) copy.push_back(' ');
    return resolve_name(Field(copy.data(), static_cast<int>(copy.size())), out, expand_status);
}

} // namespace

int wfbopend(int& unit, Field name, int mode, Field types, int& status) {
    std::string path;
    int est = 0;
    int r = resolve_name(name, path, est);
    if (r != ST_OK) return status = r;
    return fbopend(unit, path, mode,
                   std::string_view(types.p, static_cast<std::size_t>(types.len > 0 ? types.len : 0)), status);
}

int wfbopend(int& unit, std::string_view name, int mode, std::string_view types, int& status) {
    std::string path;
    int est = 0;
    int r = resolve_name(name, path, est);
    if (r != ST_OK) return status = r;
    return fbopend(unit, path, mode, types, status);
}

int wfbdel(Field name, int& status) {
    status = ST_OK;
    std::string path;
    int est = 0;
    int r = resolve_name(name, path, est);
    if (r != ST_OK) return status = r;
    if (plat::remove_file(path) != 0) return status = ST_NOT_FOUND;
    return status = est;
}

int wfbdel(std::string_view name, int& status) {
    std::string copy(name);
    if (copy.empty()) copy.push_back(' ');
    return wfbdel(Field(copy.data(), static_cast<int>(copy.size())), status);
}

// ---- writing

int fb_write_record(fb_control* cb) {
    cb->pending = false;
    if (!cb->stream) return ST_WRITE_ERROR;
    if (!cb->is_direct()) {
        std::int32_t data_len = cb->cursor;
        if (cb->stores_descriptor() && cb->letter != 'X' && cb->group_count > 0) {
            if (cb->desc_len + 5 > FB_DESC_MAX) return ST_SYNTAX;
            detail::format_group(cb->desc + cb->desc_len, cb->group_count, cb->letter);
            cb->desc_len = static_cast<std::int16_t>(cb->desc_len + 5);
            cb->letter = 'X';
            cb->group_count = 0;
        }
        std::int32_t own = data_len + (cb->stores_descriptor() ? cb->desc_len + 1 : 0);
        if (own > FB_RECORD_MAX) return ST_OVERFLOW;
        if (static_cast<std::int64_t>(cb->position) + 4 + own > kMaxOffset) return ST_WRITE_ERROR;
        if (!detail::seek(cb, cb->position)) return ST_WRITE_ERROR;
        unsigned char prefix[4];
        detail::store16(prefix, static_cast<std::int16_t>(own), cb->swapped);
        detail::store16(prefix + 2, cb->before_len, cb->swapped);
        cb->stream_state = FB_STREAM_WRITE;
        if (std::fwrite(prefix, 1, 4, cb->stream) != 4) return ST_WRITE_ERROR;
        if (cb->stores_descriptor()) {
            if (std::fwrite(cb->desc, 1, static_cast<std::size_t>(cb->desc_len), cb->stream) !=
                    static_cast<std::size_t>(cb->desc_len) ||
                std::fputc(0, cb->stream) == EOF)
                return ST_WRITE_ERROR;
        }
        if (data_len > 0 &&
            std::fwrite(cb->buffer.data(), 1, static_cast<std::size_t>(data_len), cb->stream) !=
                static_cast<std::size_t>(data_len))
            return ST_WRITE_ERROR;
        cb->header.position = cb->position;
        cb->position += 4 + own;
        cb->header.count += 1;
        cb->prev_len = cb->before_len;
        cb->own_len = static_cast<std::int16_t>(own);
        cb->before_len = static_cast<std::int16_t>(own);
        return ST_OK;
    }
    std::size_t size = cb->recno == 0 ? FB_BLOCK0_SIZE : static_cast<std::size_t>(cb->record_length);
    std::int64_t off = direct_offset(cb, cb->recno);
    if (off + static_cast<std::int64_t>(size) > kMaxOffset) return ST_WRITE_ERROR;
    if (!detail::seek(cb, off)) return ST_WRITE_ERROR;
    cb->stream_state = FB_STREAM_WRITE;
    if (std::fwrite(cb->buffer.data(), 1, size, cb->stream) != size) return ST_WRITE_ERROR;
    cb->position = static_cast<std::int32_t>(off + static_cast<std::int64_t>(size));
    if (cb->recno > cb->header.count) {
        cb->header.count = cb->recno;
        cb->header.position = static_cast<std::int32_t>(direct_offset(cb, cb->header.count + 1));
    }
    return ST_OK;
}

int fbwrite(int unit, int& status) {
    fb_control* cb = fb_select(unit, status);
    if (!cb) return status;
    if (!cb->open) return detail::fail(cb, ST_NOT_OPEN);
    if (cb->mode == 1) return detail::fail(cb, ST_NOT_ALLOWED);
    if (cb->pending) {
        int r = fb_write_record(cb);
        if (r < 0) return detail::fail(cb, r);
    }
    if (!cb->is_direct()) {
        if (cb->recno < cb->header.count) {
            // A sequential unit always appends: move after the last record.
            std::int16_t own, prev;
            cb->position = cb->header.position;
            if (!detail::seek(cb, cb->position) || !detail::read_prefix(cb, own, prev) || own <= 0)
                return detail::fail(cb, ST_READ_ERROR);
            cb->before_len = own;
            cb->last_own = own;
            cb->position += 4 + own;
            if (!detail::seek(cb, cb->position)) return detail::fail(cb, ST_READ_ERROR);
            cb->recno = cb->header.count;
        }
        cb->recno += 1;
        cb->pending = true;
        cb->cursor = 0;
        std::memset(cb->desc, 0, sizeof cb->desc);
        cb->desc_len = 0;
    } else {
        cb->recno += 1;
        cb->pending = true;
        std::memcpy(cb->buffer.data(), cb->null_record.data(), cb->null_record.size());
        cb->cursor = 0;
    }
    return start_put(cb, status);
}

int fbwrited(int unit, int n, int& status) {
    fb_control* cb = fb_select(unit, status);
    if (!cb) return status;
    if (!cb->open) return detail::fail(cb, ST_NOT_OPEN);
    if (cb->mode == 1 || !cb->is_direct()) return detail::fail(cb, ST_NOT_ALLOWED);
    if (cb->pending) {
        int r = fb_write_record(cb);
        if (r < 0) return detail::fail(cb, r);
    }
    std::memcpy(cb->buffer.data(), cb->null_record.data(), cb->null_record.size());
    if (n < 0) return detail::fail(cb, ST_NO_RECORD);
    if (n > cb->header.count + 1) {
        // Refuse at once what would grow the file past its 32-bit offsets,
        // before any filler record is written.
        if (direct_offset(cb, n) + cb->record_length > kMaxOffset) return detail::fail(cb, ST_WRITE_ERROR);
        while (cb->header.count < n - 1) {
            cb->recno = cb->header.count + 1;
            int r = fb_write_record(cb);
            if (r < 0) return detail::fail(cb, r);
        }
    }
    cb->recno = n;
    cb->pending = true;
    cb->cursor = 0;
    return start_put(cb, status);
}

// ---- reading

int fbread(int unit, int& status) {
    fb_control* cb = fb_select(unit, status);
    if (!cb) return status;
    if (!cb->open) return detail::fail(cb, ST_NOT_OPEN);
    return read_record(cb);
}

int fbreadd(int unit, int n, int& status) {
    fb_control* cb = fb_select(unit, status);
    if (!cb) return status;
    if (!cb->open) return detail::fail(cb, ST_NOT_OPEN);
    if (!cb->is_direct()) return detail::fail(cb, ST_NOT_ALLOWED);
    if (cb->pending) {
        int r = fb_write_record(cb);
        if (r < 0) return detail::fail(cb, r);
    }
    if (n < 0 || n > cb->header.count) return detail::fail(cb, ST_NO_RECORD);
    std::int32_t before = cb->recno;
    cb->recno = n == 0 ? -1 : n - 1;
    int r = read_record(cb);
    if (r < 0 && cb->recno != n) cb->recno = before;
    return r;
}

// ---- closing

namespace {
// Writes the header at the start of the file, and a direct file's stored
// descriptor after it: 0 or -26.
int write_header_block(fb_control* cb) {
    if (!detail::seek(cb, 0) || fb_write_header(cb) < 0) return ST_WRITE_ERROR;
    if (cb->is_direct() && cb->stores_descriptor() &&
        std::fwrite(cb->desc, 1, static_cast<std::size_t>(cb->desc_len), cb->stream) !=
            static_cast<std::size_t>(cb->desc_len))
        return ST_WRITE_ERROR;
    return ST_OK;
}
} // namespace

int fb_close(int unit) {
    fb_control* cb = fb_unit_block(unit);
    if (!cb) return ST_BAD_UNIT;
    if (!cb->open) {
        cb->last_status = ST_NOT_OPEN;
        return ST_NOT_OPEN;
    }
    if (cb->pending) {
        int r = fb_write_record(cb);
        if (r < 0) {
            cb->last_status = r;
            return r;
        }
    }
    int rc = ST_OK;
    if (cb->mode != 1) {
        rc = write_header_block(cb);
        if (std::fclose(cb->stream) != 0) rc = ST_WRITE_ERROR;
    } else {
        std::fclose(cb->stream);
    }
    release_unit(cb);
    cb->last_status = rc;
    return rc;
}

int fb_sync(int unit) {
    fb_control* cb = fb_unit_block(unit);
    if (!cb) return ST_BAD_UNIT;
    if (!cb->open || !cb->stream) return ST_NOT_OPEN;
    if (cb->mode == 1) return ST_OK;
    if (cb->pending) {
        int r = fb_write_record(cb);
        if (r < 0) return r;
    }
    int rc = write_header_block(cb);
    if (std::fflush(cb->stream) != 0) rc = ST_WRITE_ERROR;
    if (!detail::seek(cb, cb->position)) rc = ST_WRITE_ERROR;
    return rc;
}

void fb_drop(int unit) {
    fb_control* cb = fb_unit_block(unit);
    if (!cb || !cb->open) return;
    plat::close_unwritten(cb->stream);
    release_unit(cb);
    cb->last_status = ST_OK;
}

int fbclose(int unit, int& status) {
    status = fb_close(unit);
    return status;
}

void fbcloseall() {
    for (fb_group* g = g_groups; g; g = g->next) {
        for (int s = 0; s < FB_GROUP_UNITS; ++s) {
            fb_control* cb = &g->units[s];
            if (!cb->open) continue;
            cb->header.closed_at_exit = 1;
            fb_close(g->base + s + 1);
            if (cb->open) {
                // The pending record could not be written: the unit goes all
                // the same, its header as it stands.
                cb->pending = false;
                fb_close(g->base + s + 1);
            }
        }
    }
    while (g_groups) {
        fb_group* next = g_groups->next;
        delete g_groups;
        g_groups = next;
    }
    g_current = nullptr;
    g_current_unit = 0;
}

void wfbcloseall() { fbcloseall(); }

void fb_exit() { std::exit(1); }

} // namespace svc
