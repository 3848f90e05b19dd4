#include "services/environ.hpp"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/os.hpp"
#include "services/directory.hpp"
#include "services/hooks.hpp"
#include "services/lock.hpp"
#include "services/status.hpp"

namespace svc {

namespace {

constexpr int PATH_FIELD = 384;
constexpr int LOCK_POLL_MS = 200;

msg_table* g_environ = nullptr;
msg_table* g_config_list = nullptr;
msg_table* g_config_file = nullptr;
// While the environ files load, lookups see what is there so far and never
// start another load.
bool g_loading = false;
std::string g_tmp;      // the temporary directory, once known
std::string g_value;    // getvar / getpath results with trailing blanks cut
std::string g_scratch;  // for names given as views

const char* c_name(std::string_view name) {
    g_scratch.assign(name);
    return g_scratch.c_str();
}

bool have_table() {
    if (g_environ) return true;
    if (g_loading) return false;
    load_environment();
    return g_environ != nullptr;
}

const char* table_value(const char* section, std::string_view key) {
    if (!have_table()) return nullptr;
    int s = find_section(g_environ, section);
    if (s < 0) return nullptr;
    const char* v = get_parameter(g_environ, s, key);
    if (!v) return nullptr;
    std::size_t n = std::strlen(v);
    if (n == 0 || static_cast<unsigned char>(v[n - 1]) > 32) return v;
    while (n > 0 && static_cast<unsigned char>(v[n - 1]) <= 32) --n;
    g_value.assign(v, n);
    return g_value.c_str();
}

// Expands a path expression in a field of the given size; the status.
int expand_in(std::string_view text, std::string& out, int size = PATH_FIELD) {
    std::string buf(static_cast<std::size_t>(size), ' ');
    Field f = field_of(buf);
    if (!f.fits(text)) return ST_NO_FIT;
    f.assign(text);
    int st = 0;
    expand_path(f, st);
    out.assign(f.view());
    return st;
}

// A zone id names a directory under $KVXTMP: only 1 to 8 hexadecimal digits
// are taken, so that a work-zone file cannot choose another place.
bool valid_id(const std::string& id) {
    if (id.empty() || id.size() > 8) return false;
    for (char c : id)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

std::string cut_trailing(std::string s) {
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= 32) s.pop_back();
    return s;
}

// The lock beside the counter: exclusive creation holding our process id,
// polled every 200 ms; a lock whose time stamp stays unchanged for the stale
// time (10 s) is taken over, by one waiter only.
std::string counter_lock_path(const std::string& counter) {
    std::size_t s = counter.find_last_of("\\/");
    std::string dir = s == std::string::npos ? std::string() : counter.substr(0, s + 1);
    return dir + "workzone.lck";
}

// Takes the counter's lock: true with the identity of the lock file made,
// false when no lock can be made there at all. Handing ids out unlocked
// would give two zones one temporary directory.
bool take_counter_lock(const std::string& lock, plat::FileId& made) {
    char pid[32];
    std::snprintf(pid, sizeof pid, "%d\n", plat::process_id());
    plat::FileId seen;
    std::int64_t unchanged_ms = 0;
    for (;;) {
        int r = plat::create_exclusive(lock, pid);
        if (r == 0) return plat::file_id(lock, made);
        if (r < 0) return false;
        // A lock that cannot be stat'ed (released meanwhile, or a dangling
        // entry) goes through the same staleness rule, so this never spins.
        plat::FileId now;
        if (!plat::file_id(lock, now)) now = plat::FileId();
        if (!now.unchanged(seen) || now.regular != seen.regular) {
            seen = now;
            unchanged_ms = 0;
        } else if (unchanged_ms >= static_cast<std::int64_t>(lock_stale_seconds()) * 1000) {
            int t = lock_take_over(lock.c_str(), seen);
            if (t < 0) return false;
            seen = plat::FileId();
            unchanged_ms = 0;
            if (t > 0) continue;
        }
        plat::sleep_ms(LOCK_POLL_MS);
        unchanged_ms += LOCK_POLL_MS;
    }
}

// Removes the counter's lock when it is still the file we made (a holder
// slower than the stale time has lost it to another process).
void release_counter_lock(const std::string& lock, const plat::FileId& made) {
    plat::FileId held;
    int h = plat::hold_file(lock, true, held);
    if (h < 0) return;
    plat::FileId now;
    if (held.same_file(made) && plat::file_id(lock, now) && now.same_file(made)) plat::remove_file(lock);
    plat::release_hold(h);
}

// Hands out a new id from the counter and writes it into the zone's file.
// Empty after a fatal report that returned.
std::string new_zone_id(const std::string& zone_file) {
    std::string counter;
    int st = expand_in("$KVXCONF/workzone.num", counter);
    if (st != ST_OK) {
        report_trace("%s expansion error : %d", counter.c_str(), st);
        st = expand_in("$KVXHOME/client/kvxconf/workzone.num", counter);
        if (st != ST_OK) {
            fatal_hook("KVXHOME is not defined\n");
            return std::string();
        }
    }
    std::string lock = counter_lock_path(counter);
    plat::FileId made;
    if (!take_counter_lock(lock, made)) {
        report_fatal("Error creating '%s' file\n", lock.c_str());
        return std::string();
    }
    bool locked = true;
    auto unlock = [&]() {
        if (locked) release_counter_lock(lock, made);
        locked = false;
    };
    std::FILE* f = plat::open_file(counter, "r+b");
    char line[80];
    if (!f || !std::fgets(line, sizeof line, f)) {
        if (f) std::fclose(f);
        unlock();
        report_fatal("Error reading '%s' file\n", counter.c_str());
        return std::string();
    }
    unsigned int last = 0;
    if (std::sscanf(line, "%x", &last) != 1) last = 0;
    char id[16];
    std::snprintf(id, sizeof id, "%08x", last + 1u);
    std::rewind(f);
    bool written = std::fprintf(f, "%s\n", id) > 0;
    if (std::fclose(f) != 0) written = false;
    unlock();
    if (!written) {
        // A counter left behind would hand the same id out again.
        report_fatal("Error writing '%s' file\n", counter.c_str());
        return std::string();
    }
    std::FILE* z = plat::open_file(zone_file, "wb");
    if (!z) {
        report_fatal("Error creating '%s' file\n", zone_file.c_str());
        return std::string();
    }
    std::fprintf(z, "%s\n", id);
    std::fclose(z);
    return id;
}

bool ensure_directory(const std::string& dir) {
    if (dir_exists(dir)) return true;
    if (make_dir_all(dir) != 0) {
        report_fatal("Could not create temporary directory '%s'", dir.c_str());
        return false;
    }
    return true;
}

const char* temporary_directory() {
    if (const char* d = plat::get_env("KVXTMPDIR")) return d;
    if (!g_tmp.empty()) {
        ensure_directory(g_tmp);
        return g_tmp.c_str();
    }
    std::string zone_file;
    if (expand_in("$KVXZONE/workzone.num", zone_file) != ST_OK) {
        fatal_hook("KVXZONE is not defined\n");
        return nullptr;
    }
    std::string id;
    std::string zf = zone_file;
    Field zfield = field_of(zf);
    int st = 0;
    // The zone's file may lie on a path longer than wfile_exists takes: such
    // a zone must still keep its id rather than draw a new one every run.
    bool zone_has_id = wfile_exists(zfield, st) == ST_OK || (st == ST_NO_FIT && file_exists(zone_file));
    if (zone_has_id) {
        std::FILE* f = plat::open_file(zone_file, "rb");
        if (!f) {
            report_fatal("Error opening file '%s' for read access\n", zone_file.c_str());
            return nullptr;
        }
        char line[80];
        if (!std::fgets(line, sizeof line, f)) {
            std::fclose(f);
            report_fatal("Error reading file '%s'\n", zone_file.c_str());
            return nullptr;
        }
        std::fclose(f);
        id = cut_trailing(line);
        if (!valid_id(id)) id.clear();
    }
    if (id.empty()) {
        id = new_zone_id(zone_file);
        if (id.empty()) return nullptr;
    }
    std::string dir;
    if (expand_in("$KVXTMP/" + id, dir) != ST_OK) return nullptr;
    dir = cut_trailing(dir);
    g_tmp = dir;
    ensure_directory(g_tmp);
    return g_tmp.c_str();
}

// Whether two names of environ.cfg files are the same file. The home file is
// named from KVXHOME as it stands while the ENV list comes out of the path
// expansion, so the two may be spelt with other separators (KVXHOME holding
// '/' on this host): they are compared with their separators normalised.
bool same_file(std::string_view a, std::string_view b) { return normalize_separators(a) == normalize_separators(b); }

std::string environ_file_of(std::string_view dir, std::string_view file) {
    std::string d(dir);
    if (!d.empty() && (d.back() == '/' || d.back() == '\\')) d.pop_back();
    d += '\\';
    d += file;
    return d;
}

// Loads the file of every directory of the list, last first, passing over
// the files named in skip (already loaded).
msg_table* load_list(msg_table* table, const std::vector<std::string>& dirs, std::string_view file,
                     const std::vector<std::string>& skip, bool fatal_on_failure) {
    for (std::size_t k = dirs.size(); k-- > 0;) {
        std::string path = environ_file_of(dirs[k], file);
        bool skipped = false;
        for (const std::string& s : skip) skipped = skipped || same_file(s, path);
        if (skipped) continue;
        if (fatal_on_failure) report_trace("loading configuration file '%s'", path.c_str());
        msg_table* t = load_messages(table, path);
        if (!t && table) {
            // A failed merge released the table.
            if (fatal_on_failure) report_fatal("Error loading '%s'\n", path.c_str());
            return nullptr;
        }
        table = t;
    }
    return table;
}

// The ENV list, expanded; false after the fatal report.
bool env_list(std::vector<std::string>& dirs) {
    char buf[PATH_FIELD];
    Field f(buf);
    std::string src("?ENV");
    int st = 0;
    wexpand_path(field_of(src), f, st);
    if (st != ST_OK) {
        fatal_hook("Error loading 'environ.cfg' files\n");
        return false;
    }
    dirs = split_directory_list(f.view());
    return true;
}

void load_environment_files() {
    const char* home = plat::get_env("KVXHOME");
    if (!home) {
        report_fatal("The environment variable '%s' is not defined\n", "KVXHOME");
        return;
    }
    // The name keeps KVXHOME's own spelling: it is what the traces, the
    // fatal texts and the origins of the home entries show.
    std::string h = home;
    if (!h.empty() && (h.back() == '/' || h.back() == '\\')) h.pop_back();
    std::string home_file = h + "\\config\\environ.cfg";
    report_trace("loading configuration file '%s'", home_file.c_str());
    msg_table* t = load_messages(nullptr, home_file);
    if (!t) {
        report_fatal("Error loading '%s'\n", home_file.c_str());
        return;
    }
    g_environ = t;
    int mode = set_program_mode(0);
    int var = find_section(t, "var");
    if (var < 0) var = add_section(t, "var");
    set_parameter(t, var, "WINDOWS = 1");
    set_parameter(t, var, "PC = 1");
    set_program_mode(mode);

    std::vector<std::string> dirs;
    if (!env_list(dirs)) return;
    std::string first;
    for (std::size_t k = dirs.size(); k-- > 0;) {
        std::string f = environ_file_of(dirs[k], "environ.cfg");
        if (same_file(f, home_file)) continue;
        report_trace("loading configuration file '%s'", f.c_str());
        msg_table* m = load_messages(g_environ, f);
        if (!m) {
            g_environ = nullptr;
            report_fatal("Error loading '%s'\n", f.c_str());
            return;
        }
        g_environ = m;
        first = f;
        break;
    }
    if (first.empty()) return;

    // The file just loaded may have changed the list.
    if (!env_list(dirs)) return;
    std::size_t keep = dirs.size();
    while (keep > 0) {
        std::string f = environ_file_of(dirs[keep - 1], "environ.cfg");
        if (same_file(f, home_file) || same_file(f, first)) {
            --keep;
            continue;
        }
        dirs.resize(keep);
        // Neither file is merged a second time.
        g_environ = load_list(g_environ, dirs, "environ.cfg", {home_file, first}, true);
        break;
    }
}

} // namespace

const char* getvar(std::string_view name) {
    if (name == "TMP") return temporary_directory();
    if (const char* v = plat::get_env(c_name(name))) return v;
    return table_value("var", name);
}

const char* getpath(std::string_view name) {
    std::string var(name);
    var += "PATH";
    if (const char* v = plat::get_env(var.c_str())) return v;
    return table_value("path", name);
}

void load_environment() {
    trace_hook("LOADING ENVIRONMENT FILES ....");
    int verbose = set_verbose(0);
    bool was_loading = g_loading;
    g_loading = true;
    load_environment_files();
    g_loading = was_loading;
    set_verbose(verbose);
    trace_hook("LOADING ENVIRONMENT FILES ....done.");
}

msg_table* environ_table() { return g_environ; }

int var_origin(std::string& out, std::string_view name, const char* value) {
    out.clear();
    if (name == "TMP") {
        out = plat::get_env("KVXTMPDIR") ? "from environment variable KVXTMPDIR" : "set by program";
        return 0;
    }
    if (plat::get_env(c_name(name))) {
        out = "from environment";
        return 0;
    }
    return message_origin(out, g_environ, value);
}

int path_origin(std::string& out, std::string_view name, const char* value) {
    out.clear();
    std::string var(name);
    var += "PATH";
    if (plat::get_env(var.c_str())) {
        out = "from environment '" + var + "'";
        return 0;
    }
    return message_origin(out, g_environ, value);
}

msg_table* load_environ_list(msg_table* table, std::string_view dirs, std::string_view file) {
    std::string list;
    expand_in(dirs, list);
    msg_table* t = load_list(table, split_directory_list(list), file, {}, false);
    if (!t) t = new_messages();
    return t;
}

int load_config_list(std::string_view file, std::string_view dirs) {
    std::string f, d;
    if (expand_in(file, f) != ST_OK) return -1;
    if (expand_in(dirs, d) != ST_OK) return -1;
    if (f.empty()) return 0;
    g_config_list = load_environ_list(g_config_list, d, f);
    return g_config_list ? 0 : -1;
}

int load_config_file(std::string_view file, std::string_view dir) {
    if (file.size() + dir.size() + 2 > static_cast<std::size_t>(PATH_FIELD)) return -1;
    std::string name = std::string(dir) + '\\' + std::string(file);
    std::string result(PATH_FIELD, ' ');
    int st = 0;
    wfind_file(field_of(name), field_of(result), st);
    if (st != ST_OK) return -1;
    Field rf = field_of(result);
    msg_table* t = load_messages(g_config_file, rf.view());
    if (!t) {
        g_config_file = nullptr;
        return -1;
    }
    g_config_file = t;
    return 0;
}

const char* config_value(std::string_view section, std::string_view key) {
    return get_parameter(g_config_list, find_section(g_config_list, section), key);
}

const char* config_file_message(std::string_view section, int j) {
    return get_message(g_config_file, find_section(g_config_file, section), j);
}

const char* config_file_value(std::string_view section, std::string_view key) {
    return get_parameter(g_config_file, find_section(g_config_file, section), key);
}

int free_environ() {
    free_messages(g_environ);
    g_environ = nullptr;
    return 0;
}

int free_config_list() {
    free_messages(g_config_list);
    g_config_list = nullptr;
    return 0;
}

int free_config_file() {
    free_messages(g_config_file);
    g_config_file = nullptr;
    return 0;
}

void environ_reset_for_tests() {
    free_environ();
    free_config_list();
    free_config_file();
    g_tmp.clear();
    g_loading = false;
}

} // namespace svc
