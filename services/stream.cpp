#include "services/stream.hpp"

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/os.hpp"
#include "services/status.hpp"

namespace svc {

namespace {

std::FILE* c2_slots[C2_SLOT_COUNT] = {};  // zero-initialised: every slot free
int g_cpu_count = -1;

// The stream of a slot, or null with the status set.
std::FILE* slot_stream(int slot, int& status) {
    if (slot < 0 || slot >= C2_SLOT_COUNT) {
        status = ST_BAD_UNIT;
        return nullptr;
    }
    if (c2_slots[slot] == nullptr) {
        status = ST_NOT_OPEN;
        return nullptr;
    }
    return c2_slots[slot];
}

// Length of a by-reference text as the w faces pass it on: trailing blanks
// removed, but the first character kept.
std::size_t w_length(Field f) {
    if (f.len <= 0) return 0;
    std::size_t n = trimmed_length(f.p, static_cast<std::size_t>(f.len));
    return n == 0 ? 1 : n;
}

} // namespace

int c2_slot_add(std::FILE* stream) {
    for (int i = 0; i < C2_SLOT_COUNT; ++i) {
        if (c2_slots[i] == nullptr) {
            c2_slots[i] = stream;
            return i;
        }
    }
    return -1;
}

void c2_open(int& slot, const char* name, int mode, int& status) {
    status = ST_OK;
    slot = -1;
    long long m = mode < 0 ? -static_cast<long long>(mode) : mode;
    static const char* const modes[] = {"r+b", "rb", "w+b", "a+b"};
    if (m >= 4) {
        status = ST_NOT_ALLOWED;
        return;
    }
    // A blank name names no file: opened as it stands it would make a file
    // called " " in the current directory.
    bool blank = name == nullptr || std::strspn(name, " ") == std::strlen(name);
    std::FILE* f = blank ? nullptr : plat::open_file(name, modes[m]);
    if (f == nullptr) {
        status = m == 2 ? ST_CANNOT_CREATE : ST_NOT_OPEN;
        return;
    }
    slot = c2_slot_add(f);
    if (slot < 0) {
        // No slot to hold it: the stream would otherwise be lost open.
        std::fclose(f);
        status = ST_BAD_UNIT;
    }
}

void wc2_open(int& slot, Field name, int mode, int& status) {
    std::size_t n = w_length(name);
    if (n > static_cast<std::size_t>(C2_WORK_LENGTH)) {
        // A cut name would open (or create) some other file.
        slot = -1;
        status = ST_TOO_LONG;
        return;
    }
    std::string work(name.p, n);
    c2_open(slot, work.c_str(), mode, status);
}

void c2_read(int slot, char* buffer, int size, int& status) {
    status = ST_OK;
    std::FILE* f = slot_stream(slot, status);
    if (buffer == nullptr || size < 1) {
        if (status == ST_OK) status = ST_NO_FIT;
        return;
    }
    buffer[0] = '\0';
    if (f == nullptr) return;
    if (size < 2) {
        status = ST_NO_FIT;
        return;
    }
    int limit = size - 1;
    int k = 0;
    bool line_feed = false;
    bool failed = false;
    while (k < limit) {
        int c = std::getc(f);
        if (c == EOF) {
            failed = true;
            break;
        }
        buffer[k++] = static_cast<char>(c);
        if (c == '\n') {
            line_feed = true;
            break;
        }
    }
    if (k == limit && !line_feed) {
        status = ST_TOO_LONG;
        while (k > 0 && buffer[k - 1] == '\r') --k;
        buffer[k] = '\0';
        return;
    }
    if (k == 0) {
        // End of file at the start of a line, or a failed read there.
        status = std::ferror(f) ? ST_READ_ERROR : ST_NO_RECORD;
        buffer[0] = '\0';
        return;
    }
    if (line_feed) --k;
    while (k > 0 && buffer[k - 1] == '\r') --k;
    buffer[k] = '\0';
    // A last line without a line feed is a complete line; only a real read
    // error inside the line is reported.
    if (failed && std::ferror(f)) status = ST_READ_ERROR;
}

void wc2_read(int slot, Field line, int& status) {
    char buffer[C2_WORK_LENGTH];
    c2_read(slot, buffer, C2_WORK_LENGTH, status);
    line.assign(std::string_view(buffer, std::strlen(buffer)));
}

void c2_write(int slot, std::string_view line, int& status) {
    status = ST_OK;
    std::FILE* f = slot_stream(slot, status);
    if (f == nullptr) return;
    if (!line.empty() && std::fwrite(line.data(), 1, line.size(), f) != line.size()) {
        status = ST_WRITE_ERROR;
        return;
    }
    if (std::fwrite("\r\n", 1, 2, f) != 2) status = ST_WRITE_ERROR;
}

void c2_write(int slot, const char* line, int& status) {
    c2_write(slot, std::string_view(line ? line : ""), status);
}

void wc2_write(int slot, Field line, int& status) {
    // The whole text is written: a line is never cut to the work field. Like
    // the plain face, it ends at a zero byte, so that no NUL reaches a text
    // file that the front end reads.
    std::string_view text(line.p, w_length(line));
    std::size_t zero = text.find('\0');
    if (zero != std::string_view::npos) text = text.substr(0, zero);
    c2_write(slot, text, status);
}

void c2_close(int slot, int& status) {
    status = ST_OK;
    std::FILE* f = slot_stream(slot, status);
    if (f == nullptr) return;
    c2_slots[slot] = nullptr;
    if (std::fclose(f) != 0) status = ST_NOT_OPEN;
}

void wc2_close(int slot, int& status) { c2_close(slot, status); }

void real_to_text(float value, int decimals, Field field, float& printed) {
    if (decimals < 0) decimals = 0;
    if (decimals > 60) decimals = 60;  // beyond any REAL's digits; keeps the text small
    double v = static_cast<double>(value);
    int width = field.len - 1;
    if (width < 0) width = 0;
    char small[128];
    std::string large;
    const char* text = small;
    int k = std::snprintf(small, sizeof small, "%#*.*f", width, decimals, v);
    if (k < 0) k = 0;
    if (static_cast<std::size_t>(k) >= sizeof small) {
        large.resize(static_cast<std::size_t>(k) + 1);
        std::snprintf(large.data(), large.size(), "%#*.*f", width, decimals, v);
        text = large.c_str();
    }
    printed = std::strtof(text, nullptr);
    if (field.len <= 0) return;
    if (k > width) {
        std::memset(field.p, '*', static_cast<std::size_t>(width));
    } else {
        std::memcpy(field.p, text, static_cast<std::size_t>(k));
    }
    field.p[field.len - 1] = ' ';
}

void os_time(int hms[3]) {
    plat::LocalTime t = plat::local_time();
    if (t.day < 1 || t.month < 1) {
        hms[0] = hms[1] = hms[2] = 99;
        return;
    }
    hms[0] = t.hour;
    hms[1] = t.minute;
    hms[2] = t.second;
}

void os_date(int dmy[3]) {
    plat::LocalTime t = plat::local_time();
    if (t.day < 1 || t.month < 1) {
        dmy[0] = dmy[1] = 99;
        dmy[2] = 9999;
        return;
    }
    dmy[0] = t.day;
    dmy[1] = t.month;
    dmy[2] = t.year;
}

void os_system_kind(int& kind) { kind = 4; }

void os_const_one(int& value) { value = 1; }

int os_cpu_count() {
    if (g_cpu_count <= 0) g_cpu_count = plat::processor_count();
    return g_cpu_count;
}

int wos_cpu_count() { return os_cpu_count(); }

int os_const_minus_one() { return -1; }

int wos_const_minus_one() { return -1; }

} // namespace svc
