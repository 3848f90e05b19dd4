// Helpers of the configuration tests: a copy of the fixture tree with the
// process environment pointing into it, and hooks that record messages.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "kvxtest.hpp"
#include "platform/os.hpp"
#include "platform/process.hpp"
#include "services/environ.hpp"
#include "services/hooks.hpp"

namespace cfgtest {

namespace fs = std::filesystem;

// Every variable the configuration code reads; cleared before each test so
// that the runner's environment cannot leak in.
inline const char* const kVariables[] = {"KVXHOME", "KVXZONE", "KVXTMPDIR", "KVXTMP",  "KVXCONF", "ENVPATH",
                                         "KVXNULL", "CFGPATH", "TXTPATH",   "WINDOWS", "PC",      "ORDER",
                                         "A",       "B",       "X",         "ABC",     "FOO",     "SELF",
                                         "LONG",    "EMPTY",   "LANG",      "Y",       "P1",      "P2",  "CPATH"};

// The libraries' form of a host path: '\' separators.
inline std::string lib(const fs::path& p) {
    std::string s = p.string();
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
}

struct Messages {
    std::vector<std::string> errors, traces, fatals;
};
inline Messages*& current_messages() {
    static Messages* m = nullptr;
    return m;
}

// Records the three hooks while alive; the fatal hook returns, so that the
// callers' handling of a returning hook is exercised too.
class HookCapture {
public:
    HookCapture() {
        old_ = {svc::error_hook, svc::fatal_hook, svc::trace_hook};
        current_messages() = &m;
        svc::error_hook = [](const char* t) { current_messages()->errors.emplace_back(t); };
        svc::fatal_hook = [](const char* t) { current_messages()->fatals.emplace_back(t); };
        svc::trace_hook = [](const char* t) { current_messages()->traces.emplace_back(t); };
    }
    ~HookCapture() {
        svc::error_hook = old_[0];
        svc::fatal_hook = old_[1];
        svc::trace_hook = old_[2];
        current_messages() = nullptr;
    }
    Messages m;

private:
    std::vector<svc::message_hook> old_;
};

// A fresh copy of tests/data/config/tree with the environment set on it:
// KVXHOME, KVXZONE, KVXTMP and KVXCONF point into the copy; KVXTMPDIR and
// ENVPATH are not set (the ENV list comes from the home file).
class Tree {
public:
    Tree() {
        for (const char* v : kVariables) plat::unset_env(v);
        svc::environ_reset_for_tests();
        plat::set_library_form(plat::LibraryForm::Current);
        fs::copy(kvxtest::data_path("config/tree"), dir.path(), fs::copy_options::recursive);
        set("KVXHOME", (dir.path() / "home").string());
        set("KVXZONE", (dir.path() / "zone").string());
        set("KVXTMP", (dir.path() / "tmproot").string());
        set("KVXCONF", (dir.path() / "conf").string());
    }
    ~Tree() {
        svc::environ_reset_for_tests();
        for (const char* v : kVariables) plat::unset_env(v);
        plat::set_library_form(plat::LibraryForm::Current);
    }
    void set(const char* name, const std::string& value) { plat::set_env(name, value.c_str()); }
    fs::path path(const std::string& rel) const { return dir.path() / rel; }
    kvxtest::TempDir dir;
};

} // namespace cfgtest
