#include "frame_source.h"

namespace zavhost {

std::unique_ptr<FrameSource> OpenFileSource(const std::string& path, int, int, int, int, FileInfo*,
                                            std::string* error) {
    *error = "this build reads no video files (no libavformat): give " + path +
             " as raw frames with --raw, or leave out --input for the built-in pattern";
    return nullptr;
}

}  // namespace zavhost
