#include <algorithm>
#include <cctype>

#include "annexb_writer.h"
#include "stream_writer.h"

namespace zavhost {

bool IsElementaryStream(const std::string&) { return true; }

const char* DefaultOutputName() { return "out.h264"; }

std::unique_ptr<StreamWriter> MakeStreamWriter(const std::string& path, std::string* error) {
    // Without libavformat there is no muxer: a container name would promise
    // a file this build cannot make.
    const auto dot = path.find_last_of('.');
    std::string ext = dot == std::string::npos ? std::string() : path.substr(dot);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext == ".mp4" || ext == ".mkv" || ext == ".mov") {
        *error = "this build writes H.264 elementary streams only: name the output .h264, not " + path;
        return nullptr;
    }
    return std::make_unique<AnnexBWriter>();
}

}  // namespace zavhost
