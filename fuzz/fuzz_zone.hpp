// A work zone for the fuzz targets: home (with an empty config/environ.cfg),
// zone and tmp under a fresh directory made once per process, KVXHOME,
// KVXZONE, KVXTMPDIR and ENVPATH pointing at it, removed at exit.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/os.hpp"

namespace fuzzzone {

inline std::string& root() {
    static std::string r;
    return r;
}

// The zone directory; name prefixes the temporary directory's name.
inline const std::string& zone(const char* name) {
    static const std::string z = [name] {
        std::string& d = root();
        d = std::string("/tmp/") + name + "_XXXXXX";
        if (!::mkdtemp(d.data())) std::abort();
        for (const char* sub : {"/home", "/home/config", "/zone", "/tmp"}) ::mkdir((d + sub).c_str(), 0755);
        if (std::FILE* f = std::fopen((d + "/home/config/environ.cfg").c_str(), "wb")) std::fclose(f);
        plat::set_env("KVXHOME", (d + "/home").c_str());
        plat::set_env("KVXZONE", (d + "/zone").c_str());
        plat::set_env("KVXTMPDIR", (d + "/tmp").c_str());
        plat::set_env("ENVPATH", (d + "/home/config").c_str());
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(root(), ec);
        });
        return d + "/zone";
    }();
    return z;
}

// Writes a file of the given bytes.
inline void put(const std::string& path, const unsigned char* data, std::size_t size) {
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
}

} // namespace fuzzzone
