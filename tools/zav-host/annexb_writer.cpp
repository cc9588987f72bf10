#include "annexb_writer.h"

#include "decode_times.h"
#include "host_platform.h"

namespace zavhost {

AnnexBWriter::~AnnexBWriter() {
    if (m_file) std::fclose(m_file);
}

bool AnnexBWriter::Open(const std::string& path, int, int, const StreamTiming&, const std::uint8_t* avcc,
                        std::uint32_t avccSize, std::string* error) {
    if (!ParseAvcConfig(avcc, avccSize, &m_config, error)) return false;
    m_path = path;
    m_file = OpenFile(path, "wb");
    if (!m_file) return *error = "cannot write " + path, false;
    m_headerWritten = false;
    return true;
}

// The parameter sets go out with the first frame: a recording without
// frames leaves an empty file, as its summary's 0 bytes say.
bool AnnexBWriter::Write(TimedPacket& packet, std::string* error) {
    m_buffer.clear();
    if (!m_headerWritten) AppendParameterSets(m_config, &m_buffer);
    if (!AppendAnnexBFrame(packet.data.data(), packet.data.size(), m_config.lengthSize, &m_buffer, error))
        return false;
    if (!Put(error)) return false;
    m_headerWritten = true;
    return true;
}

bool AnnexBWriter::Put(std::string* error) {
    if (!m_file) return *error = "the stream is not open", false;
    // An empty frame leaves the buffer empty and counts as written.
    if (!m_buffer.empty() && std::fwrite(m_buffer.data(), 1, m_buffer.size(), m_file) != m_buffer.size())
        return *error = "cannot write " + m_path, false;
    return true;
}

bool AnnexBWriter::Close(std::string* error) {
    if (!m_file) return true;
    const bool ok = std::fclose(m_file) == 0;
    // Cleared even when fclose fails, since the handle is gone either way; the destructor and a
    // second Close then do nothing.
    m_file = nullptr;
    if (!ok) *error = "cannot write " + m_path;
    return ok;
}

}  // namespace zavhost
