// Guarded allocation: every block carries a header (size, mark, serial) so
// that misuse (freeing twice, mixing permanent and temporary blocks) is caught,
// and permanent "data base memory" is held under a process-wide limit.
#pragma once

#include <cstddef>
#include <cstdint>

namespace svc {

// Marks written in a block's header.
inline constexpr std::uint32_t MARK_PERMANENT = 0xA5A5A5A5u;
inline constexpr std::uint32_t MARK_TEMPORARY = 0xFC0DCAB4u;
inline constexpr std::uint32_t MARK_FREED = 0xFD0ECBB5u;

// The header before every block: three 32-bit words (size requested, mark,
// serial) padded to 16 bytes so that blocks stay aligned for double.
struct BlockHeader {
    std::uint32_t size;
    std::uint32_t mark;
    std::uint32_t serial;
    std::uint32_t pad;
};
static_assert(sizeof(BlockHeader) == 16, "the header keeps blocks 16-byte aligned");
// The header of a live block of this family (for inspection).
inline const BlockHeader* block_header(const void* block) {
    return static_cast<const BlockHeader*>(block) - 1;
}

// Permanent blocks, counted against the data-base limit (requests of 1024
// bytes or less are never limited; larger ones that would reach the limit
// give null silently).
void* Wmallocp(std::size_t n);
// Null block: Wmallocp(n). Misuse is fatal (fatal hook).
void* Wreallocp(void* block, std::size_t n);
// Temporary blocks: no limit.
void* Wmalloc(std::size_t n);
void* Wrealloc(void* block, std::size_t n);
// 0, or -1 (after the fatal hook, when it returns) for a block that is not a
// live block of this family.
int Wfree(void* block);

// Bytes that can still be obtained (bounded: at most the memory the system
// reports available and never more than 2^31 - 1).
std::int64_t memory_probe();
// Writes "data base memory : %d/%d, rest : %d" (bytes in use, total bytes,
// memory_probe) into buffer (size bytes, truncated to fit) and returns it.
char* memory_report(char* buffer, std::size_t size);
// True when (data-base bytes in use + n) is strictly below the limit.
bool memory_within_limit(std::size_t n);
std::int64_t memory_in_use();    // data-base (permanent) bytes in use
std::int64_t memory_total();     // bytes of both kinds in use
std::int64_t memory_get_limit();
std::int64_t memory_left();      // limit minus bytes in use
// 0 asks for 70% of memory_probe at the next use of the limit.
void memory_set_limit(std::int64_t n);
// The serial the next new block will get.
std::uint32_t memory_next_serial();

} // namespace svc
