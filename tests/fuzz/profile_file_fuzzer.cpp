// Any bytes as the settings file of the native build: the reader must not
// fail on them, a key that is not there reads as the caller's default, and
// writing one key must read back as written while a key beside it keeps the
// value it had.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/platform.h"

namespace {

using zav::platform::ReadProfileInt;
using zav::platform::WriteProfileString;

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "profile file: %s\n", what);
        std::abort();
    }
}

const std::string& FilePath() {
    static const std::string path =
        (std::filesystem::temp_directory_path() / ("zav-profile-fuzz-" + std::to_string(getpid()) + ".cfg")).string();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = FilePath();
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    // Two different defaults: where the answers differ, the key is absent
    // and each answer must be its own default.
    for (const char* key : {"D3DMode", "TargetUsage", "TargetBitrate", "AsyncDepth"}) {
        const int32_t a = ReadProfileInt("AVC", key, 7, path.c_str());
        const int32_t b = ReadProfileInt("avc", key, -9, path.c_str());
        Check(a == b || (a == 7 && b == -9), "a missing key did not read as its default");
    }
    const int32_t besideBefore = ReadProfileInt("AVC", "TargetUsage", 11, path.c_str());
    const int32_t written = size > 0 ? static_cast<int32_t>(data[0]) * 1000 - 70000 : 42;
    WriteProfileString("AVC", "AsyncDepth", std::to_string(written).c_str(), path.c_str());
    Check(ReadProfileInt("AVC", "ASYNCDEPTH", 0, path.c_str()) == written, "a written value does not read back");
    Check(ReadProfileInt("AVC", "TargetUsage", 11, path.c_str()) == besideBefore, "a write changed another key");
    std::remove(path.c_str());
    return 0;
}
