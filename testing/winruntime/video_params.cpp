#include "video_params.h"

namespace winrt {

bool FrameInfoUsable(const mfxFrameInfo& info, mfxU32 fourcc) {
    return info.FourCC == fourcc && info.Width > 0 && info.Height > 0 && info.Width % 16 == 0 &&
           info.Height % 16 == 0 && info.Width <= 4096 && info.Height <= 4096 && info.CropX == 0 &&
           info.CropY == 0 && info.CropW > 0 && info.CropH > 0 && info.CropW <= info.Width &&
           info.CropH <= info.Height && info.FrameRateExtN > 0 &&
           info.FrameRateExtD > 0 && info.PicStruct == MFX_PICSTRUCT_PROGRESSIVE &&
           (fourcc != MFX_FOURCC_NV12 || info.ChromaFormat == MFX_CHROMAFORMAT_YUV420);
}

mfxStatus ExtBuffersKnown(const mfxVideoParam& par, const mfxU32* ids, const mfxU32* sizes, int count) {
    if (par.NumExtParam == 0) return MFX_ERR_NONE;
    if (par.ExtParam == nullptr) return MFX_ERR_NULL_PTR;
    for (mfxU16 i = 0; i < par.NumExtParam; ++i) {
        const mfxExtBuffer* buffer = par.ExtParam[i];
        if (buffer == nullptr) return MFX_ERR_NULL_PTR;
        bool known = false;
        // ids and sizes are parallel arrays: a listed id with another entry's size is refused.
        for (int k = 0; k < count; ++k) known |= buffer->BufferId == ids[k] && buffer->BufferSz == sizes[k];
        if (!known) return MFX_ERR_INVALID_VIDEO_PARAM;
    }
    return MFX_ERR_NONE;
}

void CopyKeepingExtBuffers(const mfxVideoParam& from, mfxVideoParam* to) {
    // Saved first, because the struct assignment overwrites both fields.
    mfxExtBuffer** ext = to->ExtParam;
    const mfxU16 count = to->NumExtParam;
    *to = from;
    to->ExtParam = ext;
    to->NumExtParam = count;
}

mfxExtBuffer* FindExtBuffer(const mfxVideoParam& par, mfxU32 id) {
    if (par.ExtParam == nullptr) return nullptr;
    for (mfxU16 i = 0; i < par.NumExtParam; ++i) {
        if (par.ExtParam[i] != nullptr && par.ExtParam[i]->BufferId == id) return par.ExtParam[i];
    }
    return nullptr;
}

}  // namespace winrt
