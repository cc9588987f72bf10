#include <cstdio>
#include <filesystem>
#include <system_error>

#include "frame_source.h"
#include "host_platform.h"

namespace zavhost {
namespace {

class RawSource : public FrameSource {
public:
    // Takes over the open file, which the destructor closes; that is also why copying is ruled
    // out.
    RawSource(std::FILE* file, int width, int height, int bytesPerPixel)
        : m_file(file), m_width(width), m_height(height), m_bytesPerPixel(bytesPerPixel),
          m_frame(static_cast<std::size_t>(width) * height * bytesPerPixel) {}
    ~RawSource() override { std::fclose(m_file); }
    RawSource(const RawSource&) = delete;
    RawSource& operator=(const RawSource&) = delete;

    bool Next(std::vector<std::uint8_t>* bgr, std::int64_t* time) override {
        if (std::fread(m_frame.data(), 1, m_frame.size(), m_file) != m_frame.size()) return false;
        *time = m_index++;
        const std::size_t pixels = static_cast<std::size_t>(m_width) * m_height;
        bgr->resize(pixels * 3);
        for (std::size_t i = 0; i < pixels; ++i) {
            const std::uint8_t* p = m_frame.data() + i * m_bytesPerPixel;
            (*bgr)[i * 3 + 0] = p[0];
            (*bgr)[i * 3 + 1] = p[1];
            (*bgr)[i * 3 + 2] = p[2];
        }
        return true;
    }

private:
    std::FILE* m_file;
    int m_width, m_height, m_bytesPerPixel;
    std::int64_t m_index = 0;
    std::vector<std::uint8_t> m_frame;
};

}  // namespace

std::unique_ptr<FrameSource> OpenRawSource(const std::string& path, int width, int height, int bytesPerPixel,
                                           long* frames, std::string* error) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(FsPath(path), ec);
    if (ec) {
        *error = "cannot read " + path + ": " + ec.message();
        return nullptr;
    }
    // The cast comes first so that the whole product is computed in the wide type. A 1280x720
    // bgr24 frame is 2764800 bytes, without row padding; width and height must not be zero, as the
    // size is divided by this.
    const std::uintmax_t frameSize = static_cast<std::uintmax_t>(width) * height * bytesPerPixel;
    // A size that is not a whole number of frames means the size or the
    // format given does not match the file.
    if (size == 0 || size % frameSize != 0) {
        *error = path + " holds " + std::to_string(size) + " bytes, not a whole number of " + std::to_string(width) +
                 "x" + std::to_string(height) + (bytesPerPixel == 3 ? " bgr24" : " bgr32") + " frames of " +
                 std::to_string(frameSize) + " bytes";
        return nullptr;
    }
    std::FILE* file = OpenFile(path, "rb");
    if (!file) {
        *error = "cannot read " + path;
        return nullptr;
    }
    *frames = static_cast<long>(size / frameSize);
    return std::make_unique<RawSource>(file, width, height, bytesPerPixel);
}

}  // namespace zavhost
