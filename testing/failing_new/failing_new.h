// Replaces the global allocation functions so a test can make the n-th
// request fail: any request (throwing or nothrow, new or new[]), or only
// the nothrow ones, which are all the module makes, when the code around
// the call (fakes, containers) must keep its memory. Include it in exactly
// one source of a program. Memory comes from malloc, so the leak checker
// still sees everything that a failed path forgets to release; and the
// blocks the nothrow requests hand out are counted while they live, so a
// test can check ownership itself on a platform without a leak checker.
#ifndef ZAV_TESTING_FAILING_NEW_H
#define ZAV_TESTING_FAILING_NEW_H

#include <cstddef>
#include <cstdlib>
#include <new>

namespace failing_new {

enum class Requests { kAll, kNothrowOnly };

inline int g_countdown = 0;  // 0: never fail
inline bool g_failEvery = false;
inline Requests g_counted = Requests::kAll;
inline bool g_failed = false;
inline long g_liveNothrowBlocks = 0;
inline long long g_liveNothrowBytes = 0;

// Each block carries its size and how it was asked for ahead of the bytes
// handed out, in a slot that keeps the strictest alignment.
struct alignas(std::max_align_t) BlockHeader {
    std::size_t size;
    bool nothrow;
};

inline void* Allocate(std::size_t size, bool nothrow) {
    if (g_failEvery && (nothrow || g_counted == Requests::kAll)) {
        g_failed = true;
        return nullptr;
    }
    if (g_countdown > 0 && (nothrow || g_counted == Requests::kAll) && --g_countdown == 0) {
        g_failed = true;
        return nullptr;
    }
    auto* header = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + (size == 0 ? 1 : size)));
    if (header == nullptr) return nullptr;
    header->size = size;
    header->nothrow = nothrow;
    if (nothrow) {
        ++g_liveNothrowBlocks;
        g_liveNothrowBytes += static_cast<long long>(size);
    }
    return header + 1;
}

// Kept out of line: inlined into a delete, the compiler takes the header
// for a read before the start of the object and warns.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
inline void Release(void* p) {
    if (p == nullptr) return;
    BlockHeader* header = static_cast<BlockHeader*>(p) - 1;
    if (header->nothrow) {
        --g_liveNothrowBlocks;
        g_liveNothrowBytes -= static_cast<long long>(header->size);
    }
    std::free(header);
}

// The blocks (and their bytes) that nothrow requests, the module's own,
// hold at this moment.
inline long LiveNothrowBlocks() { return g_liveNothrowBlocks; }
inline long long LiveNothrowBytes() { return g_liveNothrowBytes; }

// Runs call with the n-th counted allocation failing; false once the call
// got through without meeting the failure.
template <typename Call>
bool FailsAt(int n, Call call, Requests counted = Requests::kAll) {
    g_failed = false;
    g_counted = counted;
    g_countdown = n;
    call();
    g_countdown = 0;
    return g_failed;
}

// For a failure at a chosen moment rather than a count: the next counted
// request fails, until Disarm, which tells whether one did.
inline void FailNext(Requests counted = Requests::kAll) {
    g_failed = false;
    g_counted = counted;
    g_countdown = 1;
}
// Every counted request fails, until Disarm.
inline void FailEvery(Requests counted = Requests::kAll) {
    g_failed = false;
    g_counted = counted;
    g_failEvery = true;
}
inline bool Disarm() {
    g_countdown = 0;
    g_failEvery = false;
    return g_failed;
}

}  // namespace failing_new

// These are the allocation functions themselves: malloc and free pair up
// under them (each block behind its header), whatever GCC infers where it inlines them into a new-expression.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t size) {
    void* p = failing_new::Allocate(size, false);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return failing_new::Allocate(size, true); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return failing_new::Allocate(size, true); }
void operator delete(void* p) noexcept { failing_new::Release(p); }
void operator delete[](void* p) noexcept { failing_new::Release(p); }
void operator delete(void* p, std::size_t) noexcept { failing_new::Release(p); }
void operator delete[](void* p, std::size_t) noexcept { failing_new::Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { failing_new::Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { failing_new::Release(p); }

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#endif
