// Writes length-prefixed AVC samples and their avcC header into an MP4.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "stream_writer.h"

struct AVFormatContext;
struct AVStream;

namespace zavhost {

class Mp4Writer : public StreamWriter {
public:
    Mp4Writer() = default;
    ~Mp4Writer() override;
    // The writer owns its muxer context; a copy would free it a second time.
    Mp4Writer(const Mp4Writer&) = delete;
    Mp4Writer& operator=(const Mp4Writer&) = delete;

    bool Open(const std::string& path, int width, int height, const StreamTiming& timing,
              const std::uint8_t* avcc, std::uint32_t avccSize, std::string* error) override;
    bool Write(TimedPacket& packet, std::string* error) override;
    bool Close(std::string* error) override;

private:
    AVFormatContext* m_format = nullptr;
    AVStream* m_stream = nullptr;
    bool m_headerWritten = false;
    StreamTiming m_timing;
};

}  // namespace zavhost
