// Numbered units over buffered files: open, close, positioning, the record
// transfers of every kind, the stop, the pause and the run-time errors.
#include "platform/record.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/os.hpp"
#include "platform/process.hpp"
#include "platform/record_format.hpp"

namespace plat::rec {

namespace {

using detail::OutRecord;

// Cause of the latest failure, shared by units, console and internal records. A successful open
// clears it, but a successful read_line or write_line leaves the old text in place, so it only
// means something right after a result other than Ok.
std::string g_last_error;

// Stores the cause and yields Error, so a failing path can record and return in one statement. The
// text is copied, which lets callers pass temporary strings.
Result fail(std::string_view cause) {
    g_last_error.assign(cause.data(), cause.size());
    return Result::Error;
}

// ------------------------------------------------------------ buffered file

// A file seen through one window of bytes. Reads and writes go through the
// window; it is written back (only its changed part) when it moves, on flush
// and at close. The window is the truth for its range, the file elsewhere.
class BufFile {
public:
    static constexpr std::size_t CAP = 1 << 16;

    int fd = -1;
    // Set by open when the file could only be opened with O_RDONLY. Both begin_write and write
    // test it.
    bool read_only = false;  // the system refused writing: every write fails at once
    // Can be larger than the size the system reports while the window holds unwritten bytes at the
    // end. End-of-file tests use this value and not fstat.
    std::int64_t size = 0;  // logical size (buffered writes included)
    std::int64_t pos = 0;
    std::string err;

    // Takes over the descriptor and starts with an empty window at offset 0, so nothing is read
    // until the first access. On failure the caller still has to close the descriptor, as open
    // does.
    bool attach(int f) {
        fd = f;
        struct stat st;
        if (::fstat(fd, &st) != 0) return set_err("cannot query the file");
        size = st.st_size;
        pos = 0;
        buf_.reset(new char[CAP]);
        win_off_ = 0;
        win_len_ = 0;
        return true;
    }

    // Writes the dirty range back with pwrite, at its absolute offset. With the window at 65536
    // and dirty bytes 100 to 300, it writes 200 bytes at offset 65636. The window itself stays
    // loaded and remains usable.
    bool flush() {
        if (dirty_hi_ > dirty_lo_) {
            std::size_t n = dirty_hi_ - dirty_lo_;
            const char* p = buf_.get() + dirty_lo_;
            std::int64_t off = win_off_ + static_cast<std::int64_t>(dirty_lo_);
            while (n > 0) {
                // pwrite may take fewer bytes than asked, so the loop advances by what was written
                // and goes on. An interrupted call is simply repeated.
                ssize_t w = ::pwrite(fd, p, n, off);
                if (w < 0 && errno == EINTR) continue;
                if (w <= 0) {
                    set_err(std::string("write error: ") + std::strerror(errno ? errno : EIO));
                    // The pending range is given up on a failure, so the next flush does not try
                    // these bytes again. The error is reported once, by this call.
                    dirty_lo_ = dirty_hi_ = 0;
                    return false;
                }
                p += w;
                off += w;
                n -= static_cast<std::size_t>(w);
            }
        }
        dirty_lo_ = dirty_hi_ = 0;
        return true;
    }

    // Bytes available at pos in the window (0 at the end of the file).
    std::size_t avail(const char*& p) {
        if (pos < win_off_ || pos >= win_off_ + static_cast<std::int64_t>(win_len_)) {
            if (pos >= size) return 0;
            if (!load(pos)) return 0;
            if (win_len_ == 0) return 0;
        }
        std::size_t off = static_cast<std::size_t>(pos - win_off_);
        p = buf_.get() + off;
        return win_len_ - off;
    }

    // Reads up to n bytes; returns the count read.
    std::size_t read(char* dst, std::size_t n) {
        std::size_t got = 0;
        while (got < n) {
            const char* p;
            std::size_t a = avail(p);
            if (a == 0) break;
            std::size_t k = std::min(a, n - got);
            std::memcpy(dst + got, p, k);
            got += k;
            pos += static_cast<std::int64_t>(k);
        }
        return got;
    }

    // The byte at an offset, or -1 outside the file. The window is centred
    // on the offset, so that walking backwards (backspace) stays cheap.
    int byte_at(std::int64_t off) {
        if (off < 0 || off >= size) return -1;
        if (off < win_off_ || off >= win_off_ + static_cast<std::int64_t>(win_len_)) {
            // Half a window is kept on each side: for offset 100000 the load starts at 67232 and
            // reaches up to 132768. Starting at the offset itself would force a new load for each
            // step backwards.
            std::int64_t half = static_cast<std::int64_t>(CAP / 2);
            if (!load(off >= half ? off - half : 0)) return -1;
            // The load can come back short if the file holds fewer bytes than size says, so the
            // offset is checked again before the buffer is indexed.
            if (off >= win_off_ + static_cast<std::int64_t>(win_len_)) return -1;
        }
        return static_cast<unsigned char>(buf_[static_cast<std::size_t>(off - win_off_)]);
    }

    // Copies into the window at pos and marks the bytes dirty; the file is touched only when the
    // window has to move. Bytes already in the file after the written range are kept, and cutting
    // them off is left to begin_write.
    bool write(const char* src, std::size_t n) {
        // Failing here, not at the flush, keeps a refused write from being
        // reported as done and lost later at close.
        if (read_only && n > 0) return set_err("the file is open for reading only");
        while (n > 0) {
            std::int64_t end = win_off_ + static_cast<std::int64_t>(win_len_);
            // The window must hold one unbroken run of valid bytes, so a write may start inside it
            // or exactly at its end, but not past the end, where a gap of unset bytes would arise.
            // The last test covers a full window: there pos equals the end, the room left would be
            // 0 and the loop would not advance.
            if (pos < win_off_ || pos > end || pos >= win_off_ + static_cast<std::int64_t>(CAP)) {
                if (!load(pos)) return false;
            }
            std::size_t off = static_cast<std::size_t>(pos - win_off_);
            std::size_t k = std::min(n, CAP - off);
            std::memcpy(buf_.get() + off, src, k);
            if (dirty_hi_ == dirty_lo_) {
                dirty_lo_ = off;
                dirty_hi_ = off + k;
            } else {
                // One range covers all changes. Writes to 10..20 and 50..60 give 10..60; the bytes
                // between are valid window contents, so writing them back changes nothing.
                dirty_lo_ = std::min(dirty_lo_, off);
                dirty_hi_ = std::max(dirty_hi_, off + k);
            }
            win_len_ = std::max(win_len_, off + k);
            pos += static_cast<std::int64_t>(k);
            // An overwrite inside the file leaves size alone; only a write that passes the old end
            // raises it.
            size = std::max(size, pos);
            src += k;
            n -= k;
        }
        return true;
    }

    // Flushes first, because dirty bytes beyond the cut would otherwise be written later and make
    // the file grow again. It does not move pos; begin_write passes pos itself as the cut.
    bool truncate(std::int64_t at) {
        if (!flush()) return false;
        if (::ftruncate(fd, at) != 0) return set_err(std::string("cannot cut the file: ") + std::strerror(errno));
        size = at;
        // Bytes past the cut must leave the window too, or reads would still find them. A window
        // at 0 with 100 bytes cut at 40 keeps 40; a window that starts at or after the cut becomes
        // empty.
        if (win_off_ + static_cast<std::int64_t>(win_len_) > at)
            win_len_ = at > win_off_ ? static_cast<std::size_t>(at - win_off_) : 0;
        return true;
    }

    bool close() {
        // An error from the flush takes precedence over one from the system close. The descriptor
        // and the buffer are released in both cases, so the object can be used again only after
        // attach.
        bool ok = flush();
        if (fd >= 0 && ::close(fd) != 0 && ok) ok = set_err(std::string("close error: ") + std::strerror(errno));
        fd = -1;
        buf_.reset();
        return ok;
    }

private:
    std::unique_ptr<char[]> buf_;
    std::int64_t win_off_ = 0;
    std::size_t win_len_ = 0;
    // Changed part of the window as offsets from win_off_, not from the start of the file. Equal
    // values mean that nothing is dirty.
    std::size_t dirty_lo_ = 0, dirty_hi_ = 0;

    // Returns false so that failing paths can store the text and return in one statement.
    bool set_err(std::string e) {
        err = std::move(e);
        return false;
    }

    // Moves the window to start at off and fills it up to CAP bytes or the logical end. For an
    // offset at or past the end nothing is read and the window is empty, which is what a write
    // beyond the end needs.
    bool load(std::int64_t off) {
        // Has to come before win_off_ changes, since the dirty range is relative to the old window
        // start.
        if (!flush()) return false;
        win_off_ = off;
        win_len_ = 0;
        std::int64_t want = std::min<std::int64_t>(static_cast<std::int64_t>(CAP), size - off);
        while (want > 0) {
            ssize_t r = ::pread(fd, buf_.get() + win_len_, static_cast<std::size_t>(want), off + static_cast<std::int64_t>(win_len_));
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) return set_err(std::string("read error: ") + std::strerror(errno));
            // The file is shorter than size says; the window keeps the bytes that did arrive.
            if (r == 0) break;
            win_len_ += static_cast<std::size_t>(r);
            want -= r;
        }
        return true;
    }
};

// ------------------------------------------------------------ units

constexpr int SEG_MAGIC = 75;
// In a segmented file the first byte is 75. Each segment then has its length byte both before and
// after its data. 0 to 128 mark the last segment of a record with that many bytes, 129 marks a
// full 128-byte segment with more to follow, and 130 stands where the next record would start and
// ends the file.
constexpr int SEG_END = 130;
constexpr int SEG_MORE = 129;
constexpr std::size_t SEG_MAX = 128;

// State of one open unit. Its number is also its index in units(). The buffers rec, line and bytes
// stay with the unit, so their memory is reused from record to record.
struct Unit {
    std::int32_t number = 0;
    std::string name;   // as given to open
    // With an empty path here close_unit skips the unlink, which a scratch file needs because open
    // has already removed its name.
    std::string host;   // host path (empty for a scratch file)
    OpenSpec spec;
    bool scratch = false;
    bool created = false;   // made (or emptied) by the open
    // Stays set until the unit is closed, whatever follows the write. close_unit uses it to decide
    // on the end byte.
    bool wrote = false;     // a record was written since the open
    // Cleared by reads, rewind and backspace. While it is set, begin_write knows that the position
    // is already at the end of the file and skips the cut.
    bool last_write = false;  // the last operation was a write
    // Set when a sequential read meets the end. Further reads return End at once, and a backspace
    // then only clears the flag instead of stepping over a record.
    bool at_eof = false;
    BufFile f;
    OutRecord rec;          // output record being built
    std::string line;       // input line that crossed the window
    std::string bytes;      // unformatted record data
};

// Never destroyed: the exit routine closes the units after static
// destructors may already have run.
std::vector<std::unique_ptr<Unit>>& units() {
    static auto* v = new std::vector<std::unique_ptr<Unit>>;
    return *v;
}

// Set once a run-time error has started to end the process, so that a second one does not start
// the ending again.
bool g_in_error = false;
PauseHook g_pause = nullptr;

// Yields null for negative numbers, numbers beyond the table and empty slots. The negative number
// of the internal records can therefore be passed in as it is.
Unit* find(std::int32_t u) {
    auto& v = units();
    if (u < 0 || static_cast<std::size_t>(u) >= v.size()) return nullptr;
    return v[static_cast<std::size_t>(u)].get();
}

std::string unit_label(std::int32_t u) {
    if (u == CONSOLE) return "*";
    return std::to_string(u);
}

[[noreturn]] void die(std::int32_t unit, std::string_view cause) {
    Unit* un = find(unit);
    runtime_error(unit, un ? std::string_view(un->name) : std::string_view(unit == CONSOLE ? "console" : "(not open)"), cause);
}

// A failure under the caller's branch: returned, or a run-time error.
Result outcome(Result r, std::int32_t unit, Branch br) {
    if (r == Result::Ok || br == Branch::Return) return r;
    die(unit, g_last_error);
}

Result end_of_file() {
    g_last_error = "end of file";
    return Result::End;
}

// Prepares a sequential unit for writing: a write makes its record the last
// of the file, and a last line left without a line end is ended first so the
// new record does not run into it.
bool begin_write(Unit& u) {
    u.f.err.clear();
    // Tested before the cut below, which would otherwise be tried on a descriptor opened for
    // reading only.
    if (u.f.read_only) {
        u.f.err = "the file is open for reading only";
        return false;
    }
    if (u.last_write) return true;
    u.at_eof = false;
    // Drops what follows the position. After reading one of three lines, a write removes the other
    // two; after a rewind it empties the file. In a segmented file this also removes the old end
    // byte, because reading stops in front of it.
    if (u.f.pos < u.f.size && !u.f.truncate(u.f.pos)) return false;
    if (u.spec.form == Form::Formatted && u.f.pos > 0 && u.f.byte_at(u.f.pos - 1) != '\n') {
        const char* le = u.spec.line_end == LineEnd::CRLF ? "\r\n" : "\n";
        if (!u.f.write(le, std::strlen(le))) return false;
    }
    // An empty or fully cut segmented file needs its first byte before any record. At other
    // positions that byte is already there.
    if (u.spec.form == Form::Unformatted && u.f.pos == 0) {
        char k = static_cast<char>(SEG_MAGIC);
        if (!u.f.write(&k, 1)) return false;
    }
    u.last_write = true;
    return true;
}

// Writes caller-owned text, which cannot be extended in place, so the line end goes out as a
// second write into the window. Records built in an OutRecord take write_built instead.
Result write_record(Unit& u, std::string_view data) {
    if (!begin_write(u)) return fail(u.f.err);
    if (!u.f.write(data.data(), data.size())) return fail(u.f.err);
    if (u.spec.line_end == LineEnd::CRLF) {
        if (!u.f.write("\r\n", 2)) return fail(u.f.err);
    } else if (!u.f.write("\n", 1)) {
        return fail(u.f.err);
    }
    u.wrote = true;
    return Result::Ok;
}

// Reads one text line (LF or CR LF; a last line without line end counts).
Result read_record(Unit& u, std::string_view& out) {
    u.last_write = false;
    u.f.err.clear();  // an earlier failure must not turn this end of file into an error
    // Without the flag being set, the position still decides: a line that ends exactly at the end
    // of the file is returned as a record, and the next call reports End.
    if (u.at_eof) return end_of_file();
    const char* p;
    std::size_t n = u.f.avail(p);
    if (n == 0) {
        if (!u.f.err.empty()) return fail(u.f.err);
        u.at_eof = true;
        return end_of_file();
    }
    if (const char* nl = static_cast<const char*>(std::memchr(p, '\n', n))) {
        std::size_t k = static_cast<std::size_t>(nl - p);
        // The position moves past the line end before a CR is dropped from the view. For "ab\r\n",
        // k is 3, pos advances by 4 and the record is "ab".
        u.f.pos += static_cast<std::int64_t>(k + 1);
        if (k > 0 && p[k - 1] == '\r') --k;
        out = std::string_view(p, k);
        return Result::Ok;
    }
    // The line crosses the window: gather it.
    u.line.assign(p, n);
    u.f.pos += static_cast<std::int64_t>(n);
    for (;;) {
        n = u.f.avail(p);
        if (n == 0) break;
        if (const char* nl = static_cast<const char*>(std::memchr(p, '\n', n))) {
            std::size_t k = static_cast<std::size_t>(nl - p);
            u.line.append(p, k);
            u.f.pos += static_cast<std::int64_t>(k + 1);
            // The CR is looked for in the gathered line and not in the window, because CR and LF
            // may fall into different windows.
            if (!u.line.empty() && u.line.back() == '\r') u.line.pop_back();
            out = u.line;
            return Result::Ok;
        }
        u.line.append(p, n);
        u.f.pos += static_cast<std::int64_t>(n);
    }
    // The loop also leaves on a read error; without this test a partly read line would pass as a
    // complete last line.
    if (!u.f.err.empty()) return fail(u.f.err);
    out = u.line;  // last line without a line end
    return Result::Ok;
}

// ------------------------------------------------------------ console

struct ConsoleIO {
    std::string line;
};
ConsoleIO& console() {
    static auto* c = new ConsoleIO;
    return *c;
}

Result console_write(std::string_view data, std::FILE* to) {
    // Output to stdout stays in the C library's buffer until a console read, a flush, a pause or
    // the end of the program pushes it out. Only the error stream is flushed for each record.
    std::fwrite(data.data(), 1, data.size(), to);
    std::fputc('\n', to);
    if (to == stderr) std::fflush(stderr);
    return Result::Ok;
}

// Reads one line into the shared console buffer, where the view stays valid until the next console
// read.
Result console_read(std::string_view& out) {
    // A prompt written without a flush has to be visible before the program waits for input.
    std::fflush(stdout);
    std::string& l = console().line;
    l.clear();
    int c;
    // Separates an empty line from the end of input: a lone LF gives Ok with an empty record, an
    // immediate EOF gives End, and "abc" followed by EOF gives "abc".
    bool any = false;
    while ((c = std::fgetc(stdin)) != EOF) {
        any = true;
        if (c == '\n') break;
        l.push_back(static_cast<char>(c));
    }
    if (!any) return end_of_file();
    if (!l.empty() && l.back() == '\r') l.pop_back();
    out = l;
    return Result::Ok;
}

// ------------------------------------------------------------ sinks, sources

// Writes a built record with the unit's line end in one piece.
Result write_built(Unit& u, OutRecord& r) {
    if (!begin_write(u)) return fail(u.f.err);
    if (u.spec.line_end == LineEnd::CRLF) r.put('\r');
    r.put('\n');
    if (!u.f.write(r.data(), r.len)) return fail(u.f.err);
    u.wrote = true;
    return Result::Ok;
}

// Receives the finished records from the formatting code. With u null they go to the console, or
// to the error stream for unit 0.
struct UnitSink final : detail::RecordSink {
    std::int32_t unit;
    Unit* u;
    Result emit(OutRecord& r) override {
        if (u) return write_built(*u, r);
        return console_write(r.view(), unit == 0 ? stderr : stdout);
    }
};

struct UnitSource final : detail::RecordSource {
    Unit* u;
    Result next(std::string_view& line) override {
        if (u) return read_record(*u, line);
        return console_read(line);
    }
};

// Resolves a unit for a formatted transfer: an open formatted sequential
// unit, the console, or (output only) unit 0 as the error stream.
Result formatted_unit(std::int32_t unit, bool output, Unit*& u) {
    u = nullptr;
    if (unit == CONSOLE) return Result::Ok;
    u = find(unit);
    if (!u) {
        if (output && unit == 0) return Result::Ok;
        return fail("unit not open");
    }
    if (u->spec.form != Form::Formatted) return fail("formatted transfer on an unformatted unit");
    if (u->spec.access != Access::Sequential) return fail("sequential transfer on a direct unit");
    return Result::Ok;
}

// Shared by console output, internal records and list_string. Its contents last only until the
// next of these calls.
OutRecord& scratch_record() {
    static auto* r = new OutRecord;
    return *r;
}

// ------------------------------------------------------------ unformatted

void put_le(std::string& b, const void* p, std::size_t n) {
    // An empty item adds nothing, and its pointer is not looked at.
    if (n) b.append(static_cast<const char*>(p), n);
}

// The data bytes of the items, little-endian (the host's own order).
void gather(OutItems items, std::string& b) {
    b.clear();
    for (const OutItem& it : items) {
        switch (it.kind) {
        case OutItem::I32: put_le(b, &it.i, 4); break;
        case OutItem::I16: {
            // The value is narrowed into a 16-bit variable first, so that the two bytes appended
            // are those of the short integer and not part of a wider one.
            std::int16_t h = static_cast<std::int16_t>(it.i);
            put_le(b, &h, 2);
            break;
        }
        case OutItem::F32: put_le(b, &it.f, 4); break;
        case OutItem::F64: put_le(b, &it.d, 8); break;
        case OutItem::Str: put_le(b, it.s, it.n); break;
        case OutItem::SpanI32: put_le(b, it.pi, 4u * it.n); break;
        case OutItem::SpanF32: put_le(b, it.pf, 4u * it.n); break;
        case OutItem::SpanF64: put_le(b, it.pd, 8u * it.n); break;
        }
    }
}

// For Str the current size of the string sets how many bytes are read, so the caller must size it
// beforehand. Spans count elements: three F64 take 24 bytes.
std::size_t item_bytes(const InItem& it) {
    switch (it.kind) {
    case InItem::I32:
    case InItem::F32: return 4;
    case InItem::I16: return 2;
    case InItem::F64: return 8;
    case InItem::Txt: return it.n;
    case InItem::Str: return it.ps->size();
    case InItem::SpanI32:
    case InItem::SpanF32: return 4u * it.n;
    case InItem::SpanF64: return 8u * it.n;
    }
    return 0;
}

// Hands the record's bytes to the items in order.
Result scatter(std::string_view b, InItems items) {
    std::size_t need = 0;
    for (const InItem& it : items) need += item_bytes(it);
    // Checked before anything is copied, so a short record leaves the items unchanged. An I32, an
    // I16 and an F64 need 14 bytes: a 12-byte record fails, while a 20-byte one succeeds and its
    // last 6 bytes are ignored.
    if (need > b.size()) return fail("record shorter than the items read");
    const char* p = b.data();
    for (const InItem& it : items) {
        std::size_t n = item_bytes(it);
        if (n == 0) continue;
        switch (it.kind) {
        case InItem::I32:
        case InItem::SpanI32: std::memcpy(it.pi, p, n); break;
        case InItem::I16: std::memcpy(it.ph, p, n); break;
        case InItem::F32:
        case InItem::SpanF32: std::memcpy(it.pf, p, n); break;
        case InItem::F64:
        case InItem::SpanF64: std::memcpy(it.pd, p, n); break;
        case InItem::Txt: std::memcpy(it.pc, p, n); break;
        case InItem::Str: std::memcpy(it.ps->data(), p, n); break;
        }
        p += n;
    }
    return Result::Ok;
}

Result seq_unformatted_unit(std::int32_t unit, Unit*& u) {
    u = find(unit);
    if (!u) return fail("unit not open");
    if (u->spec.form != Form::Unformatted) return fail("unformatted transfer on a formatted unit");
    if (u->spec.access != Access::Sequential) return fail("sequential transfer on a direct unit");
    return Result::Ok;
}

// Record numbers start at 1. There is no upper limit here, because a write may extend the file;
// read_direct checks the end itself.
Result direct_unit(std::int32_t unit, std::int32_t n, Unit*& u) {
    u = find(unit);
    if (!u) return fail("unit not open");
    if (u->spec.access != Access::Direct) return fail("direct transfer on a sequential unit");
    if (n < 1) return fail("record number " + std::to_string(n) + " below 1");
    return Result::Ok;
}

// Reads one segmented record into u.bytes.
Result read_segmented(Unit& u) {
    u.last_write = false;
    u.f.err.clear();
    if (u.at_eof) return end_of_file();
    BufFile& f = u.f;
    if (f.pos == 0) {
        if (f.size == 0) {
            u.at_eof = true;
            return end_of_file();
        }
        char k = 0;
        if (f.read(&k, 1) != 1) return fail(f.err.empty() ? "read error" : f.err);
        if (static_cast<unsigned char>(k) != SEG_MAGIC)
            return fail("not a segmented record file (first byte " +
                        std::to_string(static_cast<unsigned char>(k)) + ", not 75)");
    }
    u.bytes.clear();
    bool first = true;
    for (;;) {
        std::int64_t seg_at = f.pos;
        unsigned char lead = 0;
        if (f.read(reinterpret_cast<char*>(&lead), 1) != 1) {
            if (!f.err.empty()) return fail(f.err);
            // A missing end byte is accepted between records. After a segment marked 129 the same
            // physical end is an error, since the record was announced to go on.
            if (first) {  // the physical end where a record should start
                u.at_eof = true;
                return end_of_file();
            }
            return fail("file cut inside a record");
        }
        if (lead == SEG_END && first) {
            // Leaving the end byte unread lets a following write cut it off and lets a backspace
            // find a record's trailing length byte just before the position.
            f.pos = seg_at;  // stays before the end byte
            u.at_eof = true;
            return end_of_file();
        }
        // An end byte in the middle of a record lands here too, because the test above accepts it
        // only where a record starts.
        if (lead > SEG_MORE) return fail("invalid segment length byte " + std::to_string(lead));
        std::size_t n = lead == SEG_MORE ? SEG_MAX : lead;
        std::size_t have = u.bytes.size();
        u.bytes.resize(have + n);
        if (f.read(u.bytes.data() + have, n) != n) return fail(f.err.empty() ? "file cut inside a record" : f.err);
        unsigned char trail = 0;
        if (f.read(reinterpret_cast<char*>(&trail), 1) != 1)
            return fail(f.err.empty() ? "file cut inside a record" : f.err);
        if (trail != lead)
            return fail("trailing length byte " + std::to_string(trail) + " differs from the leading byte " +
                        std::to_string(lead));
        first = false;
        if (lead != SEG_MORE) return Result::Ok;
    }
}

// A 300-byte record becomes segments marked 129, 129 and 44, taking 130 + 130 + 46 = 306 bytes.
// Exactly 128 bytes fit in a single segment marked 128, and an empty record is the two bytes 0 0.
Result write_segmented(Unit& u, std::string_view data) {
    if (!begin_write(u)) return fail(u.f.err);
    const char* p = data.data();
    std::size_t n = data.size();
    // Room for the largest segment with both its length bytes, so each segment goes to the window
    // in one write.
    char frame[SEG_MAX + 2];
    for (;;) {
        std::size_t k = n > SEG_MAX ? SEG_MAX : n;
        char mark = static_cast<char>(n > SEG_MAX ? SEG_MORE : static_cast<int>(n));
        frame[0] = mark;
        std::memcpy(frame + 1, p, k);
        frame[k + 1] = mark;
        if (!u.f.write(frame, k + 2)) return fail(u.f.err);
        p += k;
        n -= k;
        if (static_cast<unsigned char>(mark) != SEG_MORE) break;
    }
    u.wrote = true;
    return Result::Ok;
}

// Steps back over the record before the position of a segmented unit.
Result backspace_segmented(Unit& u) {
    BufFile& f = u.f;
    std::int64_t p = f.pos;
    // Position 1 is just after the first byte of the file, where the first record starts; there is
    // nothing to step over.
    if (p <= 1) return Result::Ok;
    // The byte before the position is the trailing length of a record's last segment, so it must
    // be 0 to 128. The matching leading byte is 2 + t back. After a 300-byte record that starts at
    // 1 the position is 307: t is 44, and p becomes 261.
    int t = f.byte_at(p - 1);
    if (t < 0 || t > static_cast<int>(SEG_MAX)) return fail("cannot step back: invalid segment length byte");
    p -= 2 + t;
    if (p < 1 || f.byte_at(p) != t) return fail("cannot step back: leading and trailing length bytes differ");
    while (p > 1 && f.byte_at(p - 1) == SEG_MORE) {
        // A trailing 129 in front means the same record has an earlier full segment, so this goes
        // back 130 bytes at a time: in the example from 261 to 131 and then to 1. The trailing
        // byte of a preceding record is at most 128 and stops the loop.
        p -= 2 + static_cast<std::int64_t>(SEG_MAX);
        if (p < 1 || f.byte_at(p) != SEG_MORE) return fail("cannot step back: leading and trailing length bytes differ");
    }
    f.pos = p;
    return Result::Ok;
}

Result backspace_formatted(Unit& u) {
    BufFile& f = u.f;
    std::int64_t p = f.pos;
    if (p <= 0) return Result::Ok;
    // With "ab\ncd\n" and position 6, the LF at 5 is skipped and the search stops at the LF at 2,
    // giving position 3. An unterminated "cd" at position 5 gives 3 as well. In the first line q
    // runs down to -1 and the position becomes 0.
    std::int64_t q = p - 1;
    if (f.byte_at(q) == '\n') --q;  // the end of the record just passed
    while (q >= 0 && f.byte_at(q) != '\n') --q;
    f.pos = q + 1;
    return Result::Ok;
}

// Closes one unit: a segmented unit that wrote (or that the open created)
// gets its end byte after the last record.
Result close_unit(Unit& u, CloseStatus st) {
    // A file about to be deleted gets no end byte, and a scratch file is treated as deleted
    // whatever status is asked for.
    bool del = st == CloseStatus::Delete || u.scratch;
    Result r = Result::Ok;
    if (!del && u.spec.form == Form::Unformatted && u.spec.access == Access::Sequential &&
        (u.wrote || (u.created && u.f.size == 0))) {
        BufFile& f = u.f;
        bool ok = true;
        // A unit created but never written still becomes a valid segmented file, made of the two
        // bytes 75 and 130.
        if (f.size == 0) {
            f.pos = 0;
            char k = static_cast<char>(SEG_MAGIC);
            ok = f.write(&k, 1);
        }
        if (ok) {
            // The unit may have been rewound or read since its last write, so the end byte is
            // placed at the end of the file and not at the current position.
            f.pos = f.size;
            char e = static_cast<char>(SEG_END);
            ok = f.write(&e, 1);
        }
        if (!ok) r = fail(f.err);
    }
    // The file is closed even after an earlier failure, but the first cause is the one reported.
    if (!u.f.close() && r == Result::Ok) r = fail(u.f.err);
    if (del && !u.host.empty() && ::unlink(u.host.c_str()) != 0 && r == Result::Ok)
        r = fail(std::string("cannot delete the file: ") + std::strerror(errno));
    return r;
}

void exit_close_all() { close_all(); }

} // namespace

// ================================================================ public

const std::string& last_error() { return g_last_error; }

Result open(std::int32_t unit, std::string_view path, const OpenSpec& spec) {
    if (unit < 0 || unit > MAX_UNIT) return fail("invalid unit number " + std::to_string(unit));
    if (spec.access == Access::Direct && spec.recl <= 0) return fail("direct unit without a record length");
    if (spec.access == Access::Direct && spec.form == Form::Formatted)
        return fail("direct units are unformatted only");
    if (spec.position == Position::Append && (spec.form != Form::Formatted || spec.access != Access::Sequential))
        return fail("append is for formatted sequential units");
    // Comes after the checks of the arguments and before those of the file. An invalid request
    // leaves the old unit open, while a missing file leaves the number closed. Closing first also
    // brings buffered records to disk before the same file may be opened again.
    if (find(unit)) close(unit);

    static bool registered = false;
    if (!registered) {
        registered = true;
        plat::at_exit(plat::ExitStage::RecordUnits, exit_close_all);
    }

    auto u = std::make_unique<Unit>();
    u->number = unit;
    u->name.assign(path.data(), path.size());
    u->spec = spec;
    int fd = -1;
    if (spec.status == OpenStatus::Scratch) {
        const char* dir = std::getenv("TMPDIR");
        std::string tmpl = std::string(dir && *dir ? dir : "/tmp") + "/kvxscratchXXXXXX";
        // mkstemp replaces the X characters in tmpl with the name it chose. The descriptor keeps
        // the file usable after the unlink until it is closed.
        fd = ::mkstemp(tmpl.data());
        if (fd < 0) return fail(std::string("cannot create a scratch file: ") + std::strerror(errno));
        ::unlink(tmpl.c_str());  // nothing is left behind, whatever happens
        u->scratch = true;
        u->created = true;
        if (u->name.empty()) u->name = "scratch";
    } else {
        if (path.empty()) return fail("empty file name");
        u->host = plat::host_path(path);
        struct stat st;
        bool exists = ::stat(u->host.c_str(), &st) == 0;
        if (exists && S_ISDIR(st.st_mode)) return fail("the name is a directory");
        if (spec.status == OpenStatus::Old && !exists) return fail("file not found");
        if (spec.status == OpenStatus::New && exists) return fail("file already exists");
        int flags = O_RDWR | O_CLOEXEC;
        // For status New, O_EXCL makes the open fail if the file has appeared since the stat
        // above.
        if (!exists) flags |= O_CREAT | (spec.status == OpenStatus::New ? O_EXCL : 0);
        if (spec.status == OpenStatus::Replace) flags |= O_CREAT | O_TRUNC;
        fd = ::open(u->host.c_str(), flags, 0666);
        // Replace is left out, since it has to empty the file and cannot do so through a read-only
        // descriptor.
        if (fd < 0 && exists && spec.status != OpenStatus::Replace && (errno == EACCES || errno == EROFS)) {
            fd = ::open(u->host.c_str(), O_RDONLY | O_CLOEXEC);  // read-only file: writes will fail
            u->f.read_only = fd >= 0;
        }
        if (fd < 0) return fail(std::string("cannot open the file: ") + std::strerror(errno));
        u->created = !exists || spec.status == OpenStatus::Replace;
    }
    if (!u->f.attach(fd)) {
        ::close(fd);
        return fail(u->f.err);
    }
    // Other units start at 0. Since the position equals the size here, the first write cuts
    // nothing and only ends an unfinished last line.
    if (spec.position == Position::Append) u->f.pos = u->f.size;
    auto& v = units();
    // The table grows up to the highest number used and does not shrink; close empties the slot
    // but keeps it.
    if (v.size() <= static_cast<std::size_t>(unit)) v.resize(static_cast<std::size_t>(unit) + 1);
    v[static_cast<std::size_t>(unit)] = std::move(u);
    g_last_error.clear();
    return Result::Ok;
}

// Closing a number that is not open is not an error. The slot is emptied even when close_unit
// fails, so the number is free again either way.
Result close(std::int32_t unit, CloseStatus status) {
    Unit* u = find(unit);
    if (!u) return Result::Ok;
    Result r = close_unit(*u, status);
    units()[static_cast<std::size_t>(unit)].reset();
    return r;
}

// Runs from the exit routine. Failures of single units are not reported, and the remaining units
// are still closed.
void close_all() {
    auto& v = units();
    for (std::size_t i = 0; i < v.size(); ++i)
        if (v[i]) close(static_cast<std::int32_t>(i));
    std::fflush(stdout);
}

bool is_open(std::int32_t unit) { return find(unit) != nullptr; }

std::string unit_name(std::int32_t unit) {
    Unit* u = find(unit);
    return u ? u->name : std::string();
}

bool file_exists(std::string_view path) { return !path.empty() && plat::exists(path); }

// Clearing last_write matters: a write after a rewind must go through the cut in begin_write and
// so start the file afresh.
Result rewind(std::int32_t unit) {
    Unit* u = find(unit);
    if (!u) return fail("unit not open");
    if (!u->f.flush()) return fail(u->f.err);
    u->f.pos = 0;
    u->at_eof = false;
    u->last_write = false;
    return Result::Ok;
}

Result backspace(std::int32_t unit) {
    Unit* u = find(unit);
    if (!u) return fail("unit not open");
    if (u->spec.access == Access::Direct) return fail("backspace on a direct unit");
    u->last_write = false;
    // Meeting the end consumed no record, so the first backspace only leaves the end state, with
    // the position after the last record. A second one steps back over that record.
    if (u->at_eof) {  // back before the end of the file
        u->at_eof = false;
        return Result::Ok;
    }
    return u->spec.form == Form::Formatted ? backspace_formatted(*u) : backspace_segmented(*u);
}

Result flush(std::int32_t unit) {
    if (unit == CONSOLE) {
        std::fflush(stdout);
        return Result::Ok;
    }
    Unit* u = find(unit);
    if (!u) return fail("unit not open");
    return u->f.flush() ? Result::Ok : fail(u->f.err);
}

// ------------------------------------------------------------ formatted

Result write_fmt(std::int32_t unit, std::string_view fmt, OutItems items, Branch br) {
    Unit* u;
    if (formatted_unit(unit, true, u) != Result::Ok) return outcome(Result::Error, unit, br);
    const detail::Format* f = detail::get_format(fmt, g_last_error);
    if (!f) return outcome(Result::Error, unit, br);
    UnitSink sink;
    sink.unit = unit;
    sink.u = u;
    // The format may emit several records through the sink, and they are built one after another
    // in this buffer.
    OutRecord& rec = u ? u->rec : scratch_record();
    return outcome(detail::format_out(*f, items, rec, sink, g_last_error), unit, br);
}

Result read_fmt(std::int32_t unit, std::string_view fmt, InItems items, Branch br) {
    Unit* u;
    if (formatted_unit(unit, false, u) != Result::Ok) return outcome(Result::Error, unit, br);
    const detail::Format* f = detail::get_format(fmt, g_last_error);
    if (!f) return outcome(Result::Error, unit, br);
    UnitSource src;
    src.u = u;
    return outcome(detail::format_in(*f, items, src, g_last_error), unit, br);
}

Result write_line(std::int32_t unit, std::string_view line, Branch br) {
    Unit* u;
    if (formatted_unit(unit, true, u) != Result::Ok) return outcome(Result::Error, unit, br);
    if (!u) return console_write(line, unit == 0 ? stderr : stdout);
    return outcome(write_record(*u, line), unit, br);
}

Result read_line(std::int32_t unit, std::string& line, Branch br) {
    Unit* u;
    if (formatted_unit(unit, false, u) != Result::Ok) return outcome(Result::Error, unit, br);
    std::string_view v;
    Result r = u ? read_record(*u, v) : console_read(v);
    // The caller's string is changed only on success and keeps its contents on End or Error.
    if (r == Result::Ok) line.assign(v.data(), v.size());
    return outcome(r, unit, br);
}

// ------------------------------------------------------------ list-directed

Result write_list(std::int32_t unit, OutItems items, Branch br) {
    Unit* u;
    if (formatted_unit(unit, true, u) != Result::Ok) return outcome(Result::Error, unit, br);
    OutRecord& rec = u ? u->rec : scratch_record();
    rec.clear();
    detail::list_out(items, rec);
    if (!u) return console_write(rec.view(), unit == 0 ? stderr : stdout);
    return outcome(write_built(*u, rec), unit, br);
}

Result read_list(std::int32_t unit, InItems items, Branch br) {
    Unit* u;
    if (formatted_unit(unit, false, u) != Result::Ok) return outcome(Result::Error, unit, br);
    UnitSource src;
    src.u = u;
    return outcome(detail::list_in(items, src, g_last_error), unit, br);
}

// ------------------------------------------------------------ internal

namespace {

// Negative, so find() has no unit for it, and runtime_error prints "internal" in place of a
// number.
constexpr std::int32_t INTERNAL = -2;

// Takes exactly one record. A format that starts a second one fails, and by then out already holds
// the first.
struct StringSink final : detail::RecordSink {
    std::string* out = nullptr;
    bool done = false;
    Result emit(OutRecord& r) override {
        if (done) return fail("more than one record for an internal record");
        done = true;
        out->assign(r.view());
        return Result::Ok;
    }
};

// Offers the text once as a single line. A format or list that asks for another record gets End.
struct TextSource final : detail::RecordSource {
    std::string_view text;
    bool given = false;
    Result next(std::string_view& line) override {
        if (given) return end_of_file();
        given = true;
        line = text;
        return Result::Ok;
    }
};

Result internal_outcome(Result r, Branch br) {
    if (r == Result::Ok || br == Branch::Return) return r;
    runtime_error(INTERNAL, "internal record", g_last_error);
}

// Pads with blanks to the fixed length: "12.5" into a text of 8 gives four characters and four
// blanks. A longer string is refused and not cut, with dest left untouched. A length of zero or
// below accepts only an empty record.
Result to_text(Text dest, const std::string& s) {
    std::size_t len = dest.len > 0 ? static_cast<std::size_t>(dest.len) : 0;
    if (s.size() > len) return fail("record longer than its text (" + std::to_string(s.size()) + " > " +
                                    std::to_string(len) + ")");
    if (!s.empty()) std::memcpy(dest.p, s.data(), s.size());
    if (len > s.size()) std::memset(dest.p + s.size(), ' ', len - s.size());
    return Result::Ok;
}

std::string& internal_buffer() {
    static auto* s = new std::string;
    return *s;
}

} // namespace

Result format_string(std::string& out, std::string_view fmt, OutItems items, Branch br) {
    const detail::Format* f = detail::get_format(fmt, g_last_error);
    if (!f) return internal_outcome(Result::Error, br);
    StringSink sink;
    sink.out = &out;
    OutRecord& rec = scratch_record();
    return internal_outcome(detail::format_out(*f, items, rec, sink, g_last_error), br);
}

Result write_text(Text dest, std::string_view fmt, OutItems items, Branch br) {
    std::string& s = internal_buffer();
    // Formats with Branch::Return so that a failure comes back here and takes the caller's own
    // branch once, at the end. The text is copied into dest only after the formatting succeeded.
    Result r = format_string(s, fmt, items, Branch::Return);
    if (r == Result::Ok) r = to_text(dest, s);
    return internal_outcome(r, br);
}

Result read_text(std::string_view src, std::string_view fmt, InItems items, Branch br) {
    const detail::Format* f = detail::get_format(fmt, g_last_error);
    if (!f) return internal_outcome(Result::Error, br);
    TextSource s;
    s.text = src;
    return internal_outcome(detail::format_in(*f, items, s, g_last_error), br);
}

void list_string(std::string& out, OutItems items) {
    OutRecord& rec = scratch_record();
    rec.clear();
    detail::list_out(items, rec);
    out.assign(rec.view());
}

Result write_text_list(Text dest, OutItems items, Branch br) {
    std::string& s = internal_buffer();
    list_string(s, items);
    return internal_outcome(to_text(dest, s), br);
}

Result read_text_list(std::string_view src, InItems items, Branch br) {
    TextSource s;
    s.text = src;
    return internal_outcome(detail::list_in(items, s, g_last_error), br);
}

// ------------------------------------------------------------ unformatted

Result write_unf(std::int32_t unit, OutItems items, Branch br) {
    Unit* u;
    if (seq_unformatted_unit(unit, u) != Result::Ok) return outcome(Result::Error, unit, br);
    gather(items, u->bytes);
    return outcome(write_segmented(*u, u->bytes), unit, br);
}

Result read_unf(std::int32_t unit, InItems items, Branch br) {
    Unit* u;
    if (seq_unformatted_unit(unit, u) != Result::Ok) return outcome(Result::Error, unit, br);
    Result r = read_segmented(*u);
    // The whole record has been consumed by now, so if it is too short for the items, the next
    // read still continues with the following record.
    if (r == Result::Ok) r = scatter(u->bytes, items);
    return outcome(r, unit, br);
}

Result read_unf_record(std::int32_t unit, std::string& bytes, Branch br) {
    Unit* u;
    if (seq_unformatted_unit(unit, u) != Result::Ok) return outcome(Result::Error, unit, br);
    Result r = read_segmented(*u);
    if (r == Result::Ok) bytes.assign(u->bytes);
    return outcome(r, unit, br);
}

Result write_direct(std::int32_t unit, std::int32_t n, OutItems items, Branch br) {
    Unit* u;
    if (direct_unit(unit, n, u) != Result::Ok) return outcome(Result::Error, unit, br);
    gather(items, u->bytes);
    std::size_t recl = static_cast<std::size_t>(u->spec.recl);
    if (u->bytes.size() > recl)
        return outcome(fail("items longer than the record length (" + std::to_string(u->bytes.size()) + " > " +
                            std::to_string(recl) + ")"),
                       unit, br);
    // Shorter items are filled up with zero bytes, so each write covers its full record and leaves
    // no bytes of an older one behind.
    u->bytes.resize(recl, '\0');
    u->f.err.clear();
    // Record 3 with a length of 100 starts at offset 200. Both factors are widened before
    // multiplying, so large files do not overflow 32 bits. Positioning past the end is allowed,
    // and skipped records read back as zero bytes. begin_write is not used, so the records that
    // follow are kept.
    u->f.pos = static_cast<std::int64_t>(n - 1) * static_cast<std::int64_t>(recl);
    if (!u->f.write(u->bytes.data(), recl)) return outcome(fail(u->f.err), unit, br);
    u->wrote = true;
    return Result::Ok;
}

Result read_direct(std::int32_t unit, std::int32_t n, InItems items, Branch br) {
    Unit* u;
    if (direct_unit(unit, n, u) != Result::Ok) return outcome(Result::Error, unit, br);
    std::size_t recl = static_cast<std::size_t>(u->spec.recl);
    std::int64_t off = static_cast<std::int64_t>(n - 1) * static_cast<std::int64_t>(recl);
    // The test uses the logical size, so records still in the window count as present. A last
    // record that is only partly there is refused.
    if (off + static_cast<std::int64_t>(recl) > u->f.size)
        return outcome(fail("record " + std::to_string(n) + " beyond the end of the file"), unit, br);
    u->bytes.resize(recl);
    u->f.err.clear();
    u->f.pos = off;
    if (u->f.read(u->bytes.data(), recl) != recl) return outcome(fail(u->f.err.empty() ? "read error" : u->f.err), unit, br);
    return outcome(scatter(u->bytes, items), unit, br);
}

// ------------------------------------------------------------ stop, pause, errors

void stop(std::string_view message) {
    if (!message.empty()) {
        std::fwrite(message.data(), 1, message.size(), stdout);
        std::fputc('\n', stdout);
    }
    std::fputs("Stop - Program terminated.\n", stdout);
    std::fflush(stdout);
    plat::end_process(0);
}

void set_pause_hook(PauseHook hook) { g_pause = hook; }

void pause(std::string_view prompt) {
    std::fwrite(prompt.data(), 1, prompt.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    std::string_view reply;
    // At the end of input the program goes on, without calling the hook.
    if (console_read(reply) != Result::Ok) return;
    bool blank = true;
    for (char c : reply)
        if (c != ' ' && c != '\t') {
            blank = false;
            break;
        }
    // The hook sees the reply only if it holds more than blanks and tabs. The view refers to the
    // console line buffer, so it lasts only until the next console read.
    if (!blank && g_pause) g_pause(reply);
}

void runtime_error(std::int32_t unit, std::string_view cause) {
    Unit* u = find(unit);
    runtime_error(unit, u ? std::string_view(u->name) : std::string_view(unit == CONSOLE ? "console" : "(not open)"),
                  cause);
}

void runtime_error(std::int32_t unit, std::string_view file, std::string_view cause) {
    std::fflush(stdout);
    // The whole message is built and written before the process starts to end, since file and
    // cause can refer to a unit's name and to the last error, which closing the units may change.
    std::string line = "Run-time error: unit ";
    line += unit == INTERNAL ? std::string("internal") : unit_label(unit);
    line += ", file ";
    line += file;
    line += ": ";
    line += cause;
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    // Here the message has already been printed. _exit skips the exit routines, so a failure
    // inside them cannot call them again.
    if (g_in_error) ::_exit(1);  // a failure while the exit routine runs
    g_in_error = true;
    plat::end_process(1);
}

} // namespace plat::rec
