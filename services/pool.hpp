// Growable storage pools addressed by byte offsets (the data may move when
// the pool grows, so places are kept as offsets from its start).
#pragma once

#include <cstdint>

namespace svc {

struct dyn_pool {
    char* data;              // a permanent block (Wmallocp family)
    std::int32_t used;       // bytes reserved
    std::int32_t capacity;   // bytes held
    std::int32_t step;       // growth step (the initial capacity)
};

// New pool of capacity step; null (after the error hook) on failure.
dyn_pool* dyn_create(std::int32_t step);
// Reserves n bytes rounded up to a multiple of 4; the offset, or -1.
std::int32_t dyn_alloc(dyn_pool* pool, std::int32_t n);
// Address of an offset; null for a negative offset, and (after the error
// hook) for one at or beyond the used size.
void* dyn_ptr(dyn_pool* pool, std::int32_t offset);
// Resizes the data to exactly the used size: 0, or -1 when it failed.
int dyn_shrink(dyn_pool* pool);
// dyn_alloc of strlen + 1 and a copy of the text; the offset, or -1.
std::int32_t dyn_strdup(dyn_pool* pool, const char* text);
// Frees the data and the pool record.
void dyn_free(dyn_pool* pool);

} // namespace svc
