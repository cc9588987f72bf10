// Replaces the global allocation functions so a test can make the n-th
// request fail: any request (throwing or nothrow, new or new[]), or only
// the nothrow ones, which are all the module makes, when the code around
// the call (fakes, containers) must keep its memory. Include it in exactly
// one source of a program. Memory comes from malloc, so the leak checker
// still sees everything that a failed path forgets to release.
#ifndef ZAV_TESTING_FAILING_NEW_H
#define ZAV_TESTING_FAILING_NEW_H

#include <cstdlib>
#include <new>

namespace failing_new {

enum class Requests { kAll, kNothrowOnly };

inline int g_countdown = 0;  // 0: never fail
inline Requests g_counted = Requests::kAll;
inline bool g_failed = false;

inline void* Allocate(std::size_t size, bool nothrow) {
    if (g_countdown > 0 && (nothrow || g_counted == Requests::kAll) && --g_countdown == 0) {
        g_failed = true;
        return nullptr;
    }
    return std::malloc(size == 0 ? 1 : size);
}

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
inline bool Disarm() {
    g_countdown = 0;
    return g_failed;
}

}  // namespace failing_new

// These are the allocation functions themselves: malloc and free pair up
// under them, whatever GCC infers where it inlines them into a new-expression.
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
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#endif
