// Feeds arbitrary bytes to the configuration readers: as a sectioned message
// file (read into a new table, merged into a parameter table, looked up,
// written back and read again), as a path expression expanded over a small
// environ table, and as a tool file name.
//
// The hooks discard their texts; the fatal hook returns instead of ending
// the process (the callers handle a returning hook), and after a fatal
// report the environ state is forgotten. The environ table is rebuilt for
// every input from the same fixed files, so no input depends on another.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/os.hpp"
#include "platform/process.hpp"
#include "services/environ.hpp"
#include "services/expand.hpp"
#include "services/hooks.hpp"
#include "services/messages.hpp"
#include "services/toolname.hpp"

namespace {

bool g_fatal = false;

void discard(const char*) {}
void note_fatal(const char*) { g_fatal = true; }

void put(const std::string& path, const char* text) {
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fputs(text, f);
        std::fclose(f);
    }
}

// The fixed configuration tree of the process, made once and removed at
// exit (the name is kept in a plain array: it must outlive the statics).
char g_root[] = "/tmp/fuzz_config_XXXXXX";

const std::string& root() {
    static std::string r = [] {
        if (!::mkdtemp(g_root)) std::abort();
        std::string d = g_root;
        for (const char* sub : {"/home", "/home/config", "/env1", "/tmp", "/zone", "/cfg"}) ::mkdir((d + sub).c_str(), 0755);
        put(d + "/home/config/environ.cfg",
            "[var]\nA = $B\nB = x\nX = abc\nSELF = $SELF\nLIST = h\n"
            "LONG = 0123456789012345678901234567890123456789012345678901234567890123456789\n"
            "/if WINDOWS\nWIN = yes\n/endif\n"
            "[path]\nCFG = $KVXHOME/../cfg;$KVXHOME/../env1\n");
        put(d + "/env1/environ.cfg", "[var]\nLIST = +;e1\nONLY1 = one\n/if PC\nPC_SEEN = yes\n/endif\n");
        put(d + "/zone/zone.txt", "zone\n");
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(g_root, ec);
        });
        return d;
    }();
    return r;
}

void set_environment() {
    static const char* const cleared[] = {"KVXTMP", "KVXCONF", "KVXNULL", "CFGPATH", "ENVPATH", "WINDOWS", "PC",
                                          "A",      "B",       "X",       "SELF",    "LIST",    "LONG"};
    for (const char* v : cleared) plat::unset_env(v);
    const std::string& d = root();
    plat::set_env("KVXHOME", (d + "/home").c_str());
    plat::set_env("KVXZONE", (d + "/zone").c_str());
    plat::set_env("KVXTMPDIR", (d + "/tmp").c_str());
    plat::set_env("ENVPATH", (d + "/env1").c_str());
    plat::set_env("FZ", "from env");
}

void look_up(svc::msg_table* t) {
    static const char* const sections[] = {"var", "path", "texts", "more"};
    static const char* const keys[] = {"KEY", "A", "NEW", "PLUS", "M"};
    for (const char* s : sections) {
        int i = svc::find_section(t, s);
        for (const char* k : keys) svc::get_parameter(t, i, k);
    }
    int n = svc::section_count(t);
    for (int i = 0; i < n && i < 16; ++i) {
        svc::section_name(t, i);
        int m = svc::message_count(t, i);
        for (int j = 0; j < m && j < 64; ++j) {
            const char* text = svc::get_message(t, i, j);
            if (!text) continue;
            if (j < 4) {
                std::string origin;
                svc::message_origin(origin, t, text);
            }
            // Every parameter is resolved, so that references are followed.
            if (const char* eq = std::strchr(text, '=')) {
                std::string key(text, static_cast<std::size_t>(eq - text));
                while (!key.empty() && key.back() == ' ') key.pop_back();
                std::size_t b = key.find_first_not_of(' ');
                svc::get_parameter(t, i, b == std::string::npos ? std::string_view() : std::string_view(key).substr(b));
            }
        }
        svc::get_message(t, i, m);
    }
}

void messages(const std::string& path, const std::string& dir) {
    svc::msg_table* t = svc::load_messages(nullptr, path);
    if (t) {
        look_up(t);
        std::string copy = dir + "/copy.msg";
        if (svc::store_messages(t, copy) == 0) {
            svc::msg_table* u = svc::load_messages(nullptr, copy);
            look_up(u);
            svc::free_messages(u);
        }
        std::remove(copy.c_str());
        svc::unescape_messages(t);
        look_up(t);
        svc::free_messages(t);
    }

    // Merged into a parameter table: a failed merge releases the table.
    svc::msg_table* p = svc::new_messages();
    int var = svc::add_section(p, "var");
    svc::set_parameter(p, var, "KEY = a");
    svc::set_parameter(p, var, "PLUS = +;z");
    svc::msg_table* q = svc::load_messages(p, path);
    if (q) {
        look_up(q);
        svc::set_parameter(q, var, "KEY = +;again");
        svc::get_parameter(q, var, "KEY");
        svc::hide_parameter(q, var, "PLUS");
        svc::free_messages(q);
    }
}

void expansions(std::string_view input) {
    std::string text(input.substr(0, input.find('\0')));
    for (int size : {384, 24}) {
        std::string buf(static_cast<std::size_t>(size), '\0');
        std::memcpy(buf.data(), text.data(), std::min<std::size_t>(text.size(), buf.size() - 1));
        svc::expand_string(buf.data(), size);
        std::memcpy(buf.data(), text.data(), std::min<std::size_t>(text.size(), buf.size() - 1));
        buf[std::min<std::size_t>(text.size(), buf.size() - 1)] = '\0';
        svc::expand_path_c(buf.data(), size);
    }
    char src[200], out[120];
    std::memset(src, ' ', sizeof src);
    std::memcpy(src, text.data(), std::min(text.size(), sizeof src));
    int st = 0;
    svc::wexpchaine(svc::Field(src), svc::Field(out), st);
    svc::wexpand_path(svc::Field(src), svc::Field(out), st);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    svc::error_hook = discard;
    svc::trace_hook = discard;
    svc::fatal_hook = note_fatal;
    set_environment();
    svc::environ_reset_for_tests();
    g_fatal = false;
    // The first byte picks the library form: the texts and some limits differ.
    static const plat::LibraryForm forms[] = {plat::LibraryForm::Current, plat::LibraryForm::Current,
                                              plat::LibraryForm::Middle, plat::LibraryForm::Older};
    plat::set_library_form(size ? forms[data[0] & 3] : plat::LibraryForm::Current);

    std::string_view input(reinterpret_cast<const char*>(data), size);
    char dir[] = "/tmp/fuzz_config_in_XXXXXX";
    if (::mkdtemp(dir)) {
        std::string path = std::string(dir) + "/input.msg";
        if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
            if (size) std::fwrite(data, 1, size, f);
            std::fclose(f);
            messages(path, dir);
        }
        std::remove(path.c_str());
        ::rmdir(dir);
    }
    expansions(input);
    svc::tool_number_from_name(input.substr(0, input.find('\n')));
    // A tool's file name gives its number back.
    int n = svc::tool_number_from_name(input);
    svc::tool_number_text(n);
    std::string name = svc::tool_file_name(n, ".dat");
    if (svc::tool_number_from_name(name) != n) __builtin_trap();
    svc::tool_file_path(n, ".dat");

    svc::environ_reset_for_tests();
    plat::set_library_form(plat::LibraryForm::Current);
    return 0;
}
