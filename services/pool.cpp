#include "services/pool.hpp"

#include <cstring>

#include "services/hooks.hpp"
#include "services/memory.hpp"

namespace svc {

dyn_pool* dyn_create(std::int32_t step) {
    if (step < 0) step = 0;
    auto* pool = static_cast<dyn_pool*>(Wmallocp(sizeof(dyn_pool)));
    if (!pool) return nullptr;
    pool->capacity = step;
    pool->step = step;
    pool->used = 0;
    pool->data = static_cast<char*>(Wmallocp(static_cast<std::size_t>(step)));
    if (!pool->data) {
        Wfree(pool);
        error_hook("Dynamic storage: no more memory\n");
        return nullptr;
    }
    return pool;
}

std::int32_t dyn_alloc(dyn_pool* pool, std::int32_t n) {
    if (!pool || n < 0) return -1;
    std::int64_t rounded = (static_cast<std::int64_t>(n) + 3) / 4 * 4;
    std::int64_t needed = pool->used + rounded;
    if (needed > INT32_MAX) {
        report_error("Dynamic storage: no more memory, could not expand from %d to %lld bytes\n", pool->capacity,
                     static_cast<long long>(needed));
        return -1;
    }
    // A pool made with step 0 could never grow; grow it by what is missing
    // instead of looping for ever.
    const std::int64_t step = pool->step > 0 ? pool->step : needed - pool->capacity;
    while (pool->capacity < needed) {
        std::int64_t want = pool->capacity + step;
        // Grow by whole steps in one resize when the limit lets the whole
        // growth through: the same capacity as stepping one at a time,
        // without a resize per step. When it would not, step one at a time,
        // so that the pool grows as far as it can and the refusal names the
        // step that failed.
        std::int64_t steps = (needed - pool->capacity + step - 1) / step;
        std::int64_t target = pool->capacity + steps * step;
        if (steps > 1 && (target <= 1024 || memory_within_limit(static_cast<std::size_t>(target - pool->capacity))))
            want = target;
        if (want > INT32_MAX) want = needed;
        void* grown = Wreallocp(pool->data, static_cast<std::size_t>(want));
        if (!grown) {
            report_error("Dynamic storage: no more memory, could not expand from %d to %lld bytes\n",
                         pool->capacity, static_cast<long long>(pool->capacity + step));
            return -1;
        }
        pool->data = static_cast<char*>(grown);
        pool->capacity = static_cast<std::int32_t>(want);
    }
    std::int32_t offset = pool->used;
    pool->used = static_cast<std::int32_t>(needed);
    return offset;
}

void* dyn_ptr(dyn_pool* pool, std::int32_t offset) {
    if (!pool || offset < 0) return nullptr;
    if (offset >= pool->used) {
        error_hook("Dynamic storage: trying to access unallocated memory\n");
        return nullptr;
    }
    return pool->data + offset;
}

int dyn_shrink(dyn_pool* pool) {
    if (!pool) return -1;
    void* p = Wreallocp(pool->data, static_cast<std::size_t>(pool->used));
    if (!p) return -1;
    pool->data = static_cast<char*>(p);
    pool->capacity = pool->used;
    return 0;
}

std::int32_t dyn_strdup(dyn_pool* pool, const char* text) {
    if (!text) text = "";
    std::size_t len = std::strlen(text);
    if (len >= INT32_MAX) return -1;
    std::int32_t off = dyn_alloc(pool, static_cast<std::int32_t>(len + 1));
    if (off < 0) return -1;
    std::memcpy(pool->data + off, text, len + 1);
    return off;
}

void dyn_free(dyn_pool* pool) {
    if (!pool) return;
    if (pool->data) Wfree(pool->data);
    Wfree(pool);
}

} // namespace svc
