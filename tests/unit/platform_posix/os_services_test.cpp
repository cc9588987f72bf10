// The Linux side of the platform layer: what it reports in place of the
// Windows services.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <string>

#include "platform/platform.h"

namespace {

// Each test asks one platform call for an answer and compares it with what Linux itself reports.
// The program's path comes from the /proc/self/exe link, and an address inside the C library comes
// from dlsym. Paths are asked for with roomy buffers first, and the measured lengths then give the
// sizes at which a call has to refuse. No state is shared between the tests, so they can run in
// any order.
std::string ReadLink(const char* path) {
    char buffer[PATH_MAX];
    // readlink writes no terminator, so the string is built from the returned count.
    ssize_t length = readlink(path, buffer, sizeof(buffer) - 1);
    return length < 0 ? std::string() : std::string(buffer, static_cast<size_t>(length));
}

TEST(PosixPlatform, IsNotOfTheNtFamily) {
    zav::platform::OsVersion version{};
    ASSERT_TRUE(zav::platform::GetOsVersion(&version));
    EXPECT_NE(version.dwPlatformId, zav::platform::kPlatformWin32Nt);
}

TEST(PosixPlatform, ProcessPathIsTheExecutable) {
    char path[260];
    ASSERT_TRUE(zav::platform::GetProcessPath(path, sizeof(path)));
    EXPECT_EQ(std::string(path), ReadLink("/proc/self/exe"));
}

TEST(PosixPlatform, ModulePathNamesTheObjectHoldingTheAddress) {
    char program[260];
    ASSERT_TRUE(zav::platform::GetProcessPath(program, sizeof(program)));
    // A static variable lies inside the program's own image, whereas a stack address would belong
    // to no loaded object.
    static int inThisProgram;
    char path[260];
    ASSERT_TRUE(zav::platform::GetModulePath(&inThisProgram, path, sizeof(path)));
    EXPECT_STREQ(path, program);
    ASSERT_TRUE(zav::platform::GetModulePath(nullptr, path, sizeof(path)));
    EXPECT_STREQ(path, program) << "no handle names the program, as on Windows";

    void* inLibc = dlsym(RTLD_DEFAULT, "gnu_get_libc_version");
    ASSERT_NE(inLibc, nullptr);
    ASSERT_TRUE(zav::platform::GetModulePath(inLibc, path, sizeof(path)));
    EXPECT_EQ(path[0], '/');
    EXPECT_NE(std::strstr(path, "libc"), nullptr) << path;
}

TEST(PosixPlatform, PathsThatDoNotFitAreRefusedEmpty) {
    char program[260];
    ASSERT_TRUE(zav::platform::GetProcessPath(program, sizeof(program)));
    size_t length = std::strlen(program);
    // A path of n characters needs n + 1 bytes. For n = 20 the sizes tried are 20, 10 and 1: one
    // byte short, half, and room for the terminator alone.
    for (size_t size : {length, length / 2, size_t{1}}) {
        SCOPED_TRACE(size);
        char path[260];
        // With the buffer full of 'x', an empty string afterwards can only come from the refusing
        // call.
        std::memset(path, 'x', sizeof(path));
        EXPECT_FALSE(zav::platform::GetProcessPath(path, size));
        EXPECT_EQ(path[0], '\0');
        std::memset(path, 'x', sizeof(path));
        EXPECT_FALSE(zav::platform::GetModulePath(nullptr, path, size));
        EXPECT_EQ(path[0], '\0');
    }
    // The smallest size that fits: every character and the terminator.
    char exact[260];
    EXPECT_TRUE(zav::platform::GetProcessPath(exact, length + 1));

    // A library's path is copied from the loader's record: the same bounds.
    void* inLibc = dlsym(RTLD_DEFAULT, "gnu_get_libc_version");
    char library[260];
    ASSERT_TRUE(zav::platform::GetModulePath(inLibc, library, sizeof(library)));
    const size_t libraryLength = std::strlen(library);
    char path[260];
    std::memset(path, 'x', sizeof(path));
    // For a path of 30 characters the size given is 30, so bytes 0 to 29 may be written and byte
    // 30 must still hold 'x'.
    EXPECT_FALSE(zav::platform::GetModulePath(inLibc, path, libraryLength));
    EXPECT_EQ(path[0], '\0');
    EXPECT_EQ(path[libraryLength], 'x') << "nothing written past the size given";
    EXPECT_TRUE(zav::platform::GetModulePath(inLibc, path, libraryLength + 1));
    EXPECT_STREQ(path, library);
}

TEST(PosixPlatform, NoWindowsModuleIsLoaded) {
    EXPECT_FALSE(zav::platform::IsModuleLoaded("d3d9.dll"));
}

TEST(PosixPlatform, SleepLastsAtLeastTheTimeAsked) {
    auto start = std::chrono::steady_clock::now();
    zav::platform::SleepMilliseconds(20);
    // Only the lower bound is checked, because a busy system may wake the thread late.
    // steady_clock is not moved by changes to the system time.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
}

}  // namespace
