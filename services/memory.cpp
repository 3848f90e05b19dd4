#include "services/memory.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "services/hooks.hpp"

namespace svc {

namespace {

constexpr std::size_t HEADER = sizeof(BlockHeader);
// Largest request whose size still fits the 32-bit size word.
constexpr std::size_t MAX_REQUEST = 0xFFFFFFFFu - HEADER;
constexpr std::int64_t PROBE_CAP = 0x7FFFFFFF;

std::int64_t g_in_use = 0;     // permanent bytes
std::int64_t g_total = 0;      // bytes of both kinds
std::int64_t g_limit = 1048576;
std::uint32_t g_serial = 0;

// A set of addresses with open addressing and backward-shift deletion: one
// table grown by doubling, so that adding and removing a block allocates
// nothing in the common case. Used to know, without reading memory that the
// C library may already have reused, whether an address is a live block or a
// block freed earlier.
//
// Trivially destructible on purpose: exit handlers free blocks after static
// destructors may have run, so the registries must outlive them.
class AddressSet {
public:
    // The slot of an address, or null.
    const std::uint32_t* find(std::uintptr_t a) const {
        if (!slots_) return nullptr;
        for (std::size_t i = hash(a); ; i = (i + 1) & mask_) {
            if (slots_[i].key == a) return &slots_[i].value;
            if (slots_[i].key == 0) return nullptr;
        }
    }
    bool contains(std::uintptr_t a) const { return find(a) != nullptr; }
    // False when the table could not grow (address not recorded).
    bool insert(std::uintptr_t a, std::uint32_t value = 0) {
        if ((count_ + 1) * 4 > capacity_ * 3 && !grow()) return false;
        std::size_t i = hash(a);
        while (slots_[i].key != 0) {
            if (slots_[i].key == a) {
                slots_[i].value = value;
                return true;
            }
            i = (i + 1) & mask_;
        }
        slots_[i] = Slot{a, value};
        ++count_;
        return true;
    }
    bool erase(std::uintptr_t a) {
        if (!slots_) return false;
        std::size_t i = hash(a);
        while (slots_[i].key != a) {
            if (slots_[i].key == 0) return false;
            i = (i + 1) & mask_;
        }
        // Shift back the entries of the run that follows so that lookups
        // never stop early at the hole.
        std::size_t hole = i;
        for (std::size_t j = (hole + 1) & mask_; slots_[j].key != 0; j = (j + 1) & mask_) {
            std::size_t home = hash(slots_[j].key);
            bool movable = hole <= j ? (home <= hole || home > j) : (home <= hole && home > j);
            if (movable) {
                slots_[hole] = slots_[j];
                hole = j;
            }
        }
        slots_[hole] = Slot{0, 0};
        --count_;
        return true;
    }
    void clear() {
        if (slots_) std::memset(static_cast<void*>(slots_), 0, capacity_ * sizeof(Slot));
        count_ = 0;
    }
    std::size_t size() const { return count_; }

private:
    struct Slot {
        std::uintptr_t key;
        std::uint32_t value;
    };
    std::size_t hash(std::uintptr_t a) const {
        std::uint64_t h = static_cast<std::uint64_t>(a) >> 4;
        h *= 0x9E3779B97F4A7C15ull;
        return static_cast<std::size_t>(h >> 20) & mask_;
    }
    bool grow() {
        std::size_t ncap = capacity_ ? capacity_ * 2 : 1024;
        auto* ns = static_cast<Slot*>(std::calloc(ncap, sizeof(Slot)));
        if (!ns) return false;
        Slot* old = slots_;
        std::size_t ocap = capacity_;
        slots_ = ns;
        capacity_ = ncap;
        mask_ = ncap - 1;
        count_ = 0;
        for (std::size_t i = 0; i < ocap; ++i)
            if (old[i].key) insert(old[i].key, old[i].value);
        std::free(old);
        return true;
    }
    Slot* slots_ = nullptr;
    std::size_t capacity_ = 0, mask_ = 0, count_ = 0;
};

static_assert(std::is_trivially_destructible_v<AddressSet>);

AddressSet& live_blocks() {
    static AddressSet s;
    return s;
}
// Addresses freed and not handed out again, with the serial the block had.
// Bounded: when it is full it is forgotten, after which a second free of an
// old block is still refused, as an unknown block instead of a freed one.
AddressSet& freed_blocks() {
    static AddressSet s;
    return s;
}
constexpr std::size_t FREED_CAP = 1u << 20;

std::uintptr_t addr(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }
BlockHeader* header_of(void* block) { return static_cast<BlockHeader*>(block) - 1; }
void* user_of(void* raw) { return static_cast<char*>(raw) + HEADER; }

enum class State { Permanent, Temporary, Freed, Unknown };

// Decides a block's state from the registries first; the mark is read only
// for a block known to be live (a live block with a wrong mark is corrupted).
State state_of(void* block) {
    std::uintptr_t a = addr(block);
    if (live_blocks().contains(a)) {
        std::uint32_t m = header_of(block)->mark;
        if (m == MARK_PERMANENT) return State::Permanent;
        if (m == MARK_TEMPORARY) return State::Temporary;
        return State::Unknown;
    }
    if (freed_blocks().contains(a)) return State::Freed;
    return State::Unknown;
}

void note_freed(void* block, std::uint32_t serial) {
    live_blocks().erase(addr(block));
    if (freed_blocks().size() >= FREED_CAP) freed_blocks().clear();
    freed_blocks().insert(addr(block), serial);
}

// The serial of a block for a misuse message: from the header of a live
// block, from the registry of a freed one; -1 for an address this family
// never handed out (its memory is not read).
long long serial_for_message(void* block) {
    if (live_blocks().contains(addr(block))) return header_of(block)->serial;
    if (const std::uint32_t* s = freed_blocks().find(addr(block))) return *s;
    return -1;
}

// Makes a new block with its header, registered as live; null on failure.
void* new_block(std::size_t n, std::uint32_t mark) {
    if (n > MAX_REQUEST) return nullptr;
    void* raw = std::malloc(n + HEADER);
    if (!raw) return nullptr;
    void* block = user_of(raw);
    if (!live_blocks().insert(addr(block))) {
        std::free(raw);
        return nullptr;
    }
    freed_blocks().erase(addr(block));
    BlockHeader* h = header_of(block);
    h->size = static_cast<std::uint32_t>(n);
    h->mark = mark;
    h->serial = g_serial++;
    h->pad = 0;
    return block;
}

// Resizes a live block's storage, keeping the header words; null on failure
// (the old block is then untouched and still registered).
// A failed realloc leaves the old storage valid: using it then is intended.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuse-after-free"
#endif
void* resize_block(void* block, std::size_t n) {
    if (n > MAX_REQUEST) return nullptr;
    BlockHeader* h = header_of(block);
    std::uint32_t keep_mark = h->mark;
    h->mark = MARK_FREED;
    void* raw = std::realloc(h, n + HEADER);
    if (!raw) {
        raw = std::malloc(n + HEADER);
        if (raw) {
            std::size_t old = h->size;
            std::memcpy(raw, h, HEADER + (old < n ? old : n));
            std::free(h);
        }
    }
    if (!raw) {
        h->mark = keep_mark;
        return nullptr;
    }
    void* moved = user_of(raw);
    if (moved != block) {
        note_freed(block, header_of(moved)->serial);
        // The old place was just removed, so the table has room for the
        // new one; a failure here would mean the registry is broken.
        if (!live_blocks().insert(addr(moved)))
            report_fatal("Wrealloc: no memory to record block #%u", header_of(moved)->serial);
        freed_blocks().erase(addr(moved));
    }
    header_of(moved)->mark = keep_mark;
    header_of(moved)->size = static_cast<std::uint32_t>(n);
    return moved;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

void resolve_limit() {
    if (g_limit == 0) g_limit = static_cast<std::int64_t>(static_cast<double>(memory_probe()) * 0.7);
}

// MemAvailable of /proc/meminfo in bytes, or -1 when unknown.
std::int64_t available_from_system() {
    std::FILE* f = std::fopen("/proc/meminfo", "r");
    if (!f) return -1;
    char line[256];
    std::int64_t result = -1;
    while (std::fgets(line, sizeof line, f)) {
        long long kb = 0;
        if (std::sscanf(line, "MemAvailable: %lld kB", &kb) == 1) {
            result = static_cast<std::int64_t>(kb) * 1024;
            break;
        }
    }
    std::fclose(f);
    return result;
}

} // namespace

void* Wmallocp(std::size_t n) {
    if (n > 1024 && !memory_within_limit(n)) return nullptr;
    void* block = new_block(n, MARK_PERMANENT);
    if (!block) {
        error_hook("Wmallocp: No more memory !");
        return nullptr;
    }
    g_in_use += static_cast<std::int64_t>(n);
    g_total += static_cast<std::int64_t>(n);
    return block;
}

void* Wreallocp(void* block, std::size_t n) {
    if (!block) return Wmallocp(n);
    switch (state_of(block)) {
    case State::Permanent: break;
    case State::Freed:
        report_fatal("Trying to reallocp previously freed memory #%lld", serial_for_message(block));
        return nullptr;
    case State::Temporary:
        report_fatal("Trying to reallocp temporary allocated memory#%lld", serial_for_message(block));
        return nullptr;
    case State::Unknown:
        report_fatal("Trying to reallocp not allocated or corrupted memory #%lld", serial_for_message(block));
        return nullptr;
    }
    std::size_t old = header_of(block)->size;
    if (old < n && n > 1024 && !memory_within_limit(n - old)) return nullptr;
    void* moved = resize_block(block, n);
    if (!moved) {
        report_error("Wreallocp: unable to increase size from %zu to %zu.", old, n);
        return nullptr;
    }
    std::int64_t delta = static_cast<std::int64_t>(n) - static_cast<std::int64_t>(old);
    g_in_use += delta;
    g_total += delta;
    return moved;
}

void* Wmalloc(std::size_t n) {
    void* block = new_block(n, MARK_TEMPORARY);
    if (!block) {
        report_error("Wmalloc(%zu) : No more memory !", n);
        return nullptr;
    }
    g_total += static_cast<std::int64_t>(n);
    return block;
}

void* Wrealloc(void* block, std::size_t n) {
    if (!block) return Wmalloc(n);
    switch (state_of(block)) {
    case State::Temporary: break;
    case State::Freed:
        fatal_hook("Trying to realloc previously freed memory");
        return nullptr;
    case State::Permanent:
        fatal_hook("Trying to realloc (tmp) permanently allocated memory");
        return nullptr;
    case State::Unknown:
        fatal_hook("Trying to realloc (tmp) not allocated or corrupted memory");
        return nullptr;
    }
    std::size_t old = header_of(block)->size;
    void* moved = resize_block(block, n);
    if (!moved) {
        report_error("Wrealloc: unable to increase size from %zu to %zu.", old, n);
        return nullptr;
    }
    g_total += static_cast<std::int64_t>(n) - static_cast<std::int64_t>(old);
    return moved;
}

int Wfree(void* block) {
    State st = block ? state_of(block) : State::Unknown;
    if (st == State::Freed) {
        fatal_hook("Trying to free previously freed memory");
        return -1;
    }
    if (st == State::Unknown) {
        fatal_hook("Trying to free not allocated or corrupted memory");
        return -1;
    }
    BlockHeader* h = header_of(block);
    std::int64_t n = h->size;
    g_total -= n;
    if (st == State::Permanent) g_in_use -= n;
    h->mark = MARK_FREED;
    note_freed(block, h->serial);
    std::free(h);
    return 0;
}

std::int64_t memory_probe() {
    // Chain blocks of decreasing sizes until the platform refuses, as on a
    // system where allocation fails when memory runs out. Where it does not
    // fail (over-committing systems) the sum is bounded by the memory the
    // system reports available and by the largest count the report can show,
    // so that the probe ends promptly and commits nothing.
    std::int64_t cap = PROBE_CAP;
    std::int64_t avail = available_from_system();
    if (avail >= 0 && avail < cap) cap = avail;
    void* chain = nullptr;
    std::int64_t sum = 0;
    for (std::size_t size = 4194304; size >= 1024 && sum < cap; size /= 2) {
        while (sum + static_cast<std::int64_t>(size) <= cap) {
            void* p = std::malloc(size);
            if (!p) break;
            std::memcpy(p, &chain, sizeof chain);
            chain = p;
            sum += static_cast<std::int64_t>(size);
        }
    }
    while (chain) {
        void* next;
        std::memcpy(&next, chain, sizeof next);
        std::free(chain);
        chain = next;
    }
    return sum;
}

char* memory_report(char* buffer, std::size_t size) {
    if (!buffer || size == 0) return buffer;
    std::snprintf(buffer, size, "data base memory : %lld/%lld, rest : %lld", static_cast<long long>(g_in_use),
                  static_cast<long long>(g_total), static_cast<long long>(memory_probe()));
    return buffer;
}

bool memory_within_limit(std::size_t n) {
    resolve_limit();
    if (n > static_cast<std::size_t>(INT64_MAX / 2)) return false;
    return g_in_use + static_cast<std::int64_t>(n) < g_limit;
}

std::int64_t memory_in_use() { return g_in_use; }
std::int64_t memory_total() { return g_total; }

std::int64_t memory_get_limit() {
    resolve_limit();
    return g_limit;
}

std::int64_t memory_left() {
    resolve_limit();
    return g_limit - g_in_use;
}

void memory_set_limit(std::int64_t n) { g_limit = n < 0 ? 0 : n; }

std::uint32_t memory_next_serial() { return g_serial; }

} // namespace svc
