/*
 * Chooses the output format from the file name's extension: raw H.264 for two known endings, MP4
 * for the rest.
 */
#include "annexb_writer.h"
#include "mp4_writer.h"
#include "stream_writer.h"

namespace zavhost {

bool IsElementaryStream(const std::string& path) {
    const auto dot = path.find_last_of('.');
    // A name without a dot gets an empty extension and so becomes an MP4.
    const std::string ext = dot == std::string::npos ? std::string() : path.substr(dot);
    return ext == ".h264" || ext == ".264";
}

const char* DefaultOutputName() { return "out.mp4"; }

std::unique_ptr<StreamWriter> MakeStreamWriter(const std::string& path, std::string*) {
    if (IsElementaryStream(path)) return std::make_unique<AnnexBWriter>();
    return std::make_unique<Mp4Writer>();
}

}  // namespace zavhost
