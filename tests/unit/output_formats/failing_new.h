// Replaces the global allocation functions so a test can make the n-th
// request (throwing or nothrow, new or new[]) fail. Include it in exactly
// one source of a program. Memory comes from malloc, so the leak checker
// still sees everything that a failed path forgets to release.
#ifndef ZAV_TESTS_FAILING_NEW_H
#define ZAV_TESTS_FAILING_NEW_H

#include <cstdlib>
#include <new>

namespace failing_new {

inline int g_countdown = 0;  // 0: never fail
inline bool g_failed = false;

inline void* Allocate(std::size_t size) {
    if (g_countdown > 0 && --g_countdown == 0) {
        g_failed = true;
        return nullptr;
    }
    return std::malloc(size == 0 ? 1 : size);
}

// Runs call with the n-th allocation failing; false once the call got
// through without meeting the failure.
template <typename Call>
bool FailsAt(int n, Call call) {
    g_failed = false;
    g_countdown = n;
    call();
    g_countdown = 0;
    return g_failed;
}

}  // namespace failing_new

void* operator new(std::size_t size) {
    void* p = failing_new::Allocate(size);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return failing_new::Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return failing_new::Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

#endif
