// Writes a recording as an H.264 elementary stream (Annex B).
#pragma once

#include <cstdio>
#include <vector>

#include "annexb.h"
#include "stream_writer.h"

namespace zavhost {

class AnnexBWriter : public StreamWriter {
public:
    ~AnnexBWriter() override;
    bool Open(const std::string& path, int width, int height, const StreamTiming& timing,
              const std::uint8_t* avcc, std::uint32_t avccSize, std::string* error) override;
    bool Write(TimedPacket& packet, std::string* error) override;
    bool Close(std::string* error) override;

private:
    // Writes the whole of m_buffer to m_file; fails when no file is open.
    bool Put(std::string* error);

    std::FILE* m_file = nullptr;
    std::string m_path;
    AvcConfig m_config;
    std::vector<std::uint8_t> m_buffer;
    bool m_headerWritten = false;
};

}  // namespace zavhost
