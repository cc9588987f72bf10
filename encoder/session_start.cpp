// StartEncoder: opens a Media SDK session with VPP (RGB4 to NV12) and ENCODE
// (H.264), their surface pools, the stream header and the description.
#include <cstring>
#include <new>

#include "encoder/colour_signal.h"
#include "encoder/session_description.h"
#include "encoder/stream_header.h"
#include "encoder/zav_encoder.h"
#include "video_memory/d3d_devices.h"
#include "video_memory/frame_allocator.h"

namespace {

constexpr mfxU16 kParameterSetBufferSize = 100;
constexpr mfxU16 kDoNotUseCount = 4;

mfxU16 RoundUpTo16(uint32_t value) { return static_cast<mfxU16>((value + 15) & ~15u); }

mfxFrameInfo MakeFrameInfo(mfxU32 fourCC, uint32_t width, uint32_t height, uint32_t frameRate) {
    mfxFrameInfo info;
    std::memset(&info, 0, sizeof(info));
    info.FourCC = fourCC;
    info.Width = RoundUpTo16(width);
    info.Height = RoundUpTo16(height);
    info.CropW = static_cast<mfxU16>(width);
    info.CropH = static_cast<mfxU16>(height);
    info.FrameRateExtN = frameRate;
    info.FrameRateExtD = 1;
    info.PicStruct = MFX_PICSTRUCT_PROGRESSIVE;
    // VPP wants a chroma format on its RGB4 side as well.
    info.ChromaFormat = MFX_CHROMAFORMAT_YUV420;
    return info;
}

// TargetKbps has 16 bits; larger rates go through the SDK's multiplier so
// that TargetKbps x BRCParamMultiplier is the setting, rounded.
void SetTargetBitrate(mfxInfoMFX* mfx, uint32_t kbps) {
    constexpr uint32_t kMax16 = 0xFFFF;
    if (kbps <= kMax16) {
        mfx->TargetKbps = static_cast<mfxU16>(kbps);
        return;
    }
    uint64_t multiplier = (static_cast<uint64_t>(kbps) + kMax16 - 1) / kMax16;
    if (multiplier > kMax16) multiplier = kMax16;
    uint64_t target = (static_cast<uint64_t>(kbps) + multiplier / 2) / multiplier;
    if (target > kMax16) target = kMax16;
    mfx->BRCParamMultiplier = static_cast<mfxU16>(multiplier);
    mfx->TargetKbps = static_cast<mfxU16>(target);
}

// One zeroed surface record per memory id, each carrying the pool's frame
// info. The pool is published only when complete: a half-built array would
// hold null surfaces that the free-surface search reads.
mfxStatus BuildSurfacePool(const mfxFrameAllocResponse& response, const mfxFrameInfo& info, mfxU16 count,
                           mfxFrameSurface1*** pool) {
    if (count > 0 && (response.mids == nullptr || response.NumFrameActual < count)) return MFX_ERR_MEMORY_ALLOC;
    mfxFrameSurface1** surfaces = new (std::nothrow) mfxFrameSurface1*[count]();
    if (surfaces == nullptr) return MFX_ERR_MEMORY_ALLOC;
    for (mfxU16 i = 0; i < count; ++i) {
        surfaces[i] = new (std::nothrow) mfxFrameSurface1();
        if (surfaces[i] == nullptr) {
            for (mfxU16 k = 0; k < i; ++k) delete surfaces[k];
            delete[] surfaces;
            return MFX_ERR_MEMORY_ALLOC;
        }
        surfaces[i]->Info = info;
        surfaces[i]->Data.MemId = response.mids[i];
    }
    *pool = surfaces;
    return MFX_ERR_NONE;
}

// A warning means the runtime adjusted what it was asked (e.g. raised a
// bitrate below its minimum, cut an odd crop to even) and runs with that:
// the start goes on, and the description says what changed.
bool InitPassed(mfxStatus sts) { return sts >= MFX_ERR_NONE; }

}  // namespace

// The encoder's own figure, in units of 1000 bytes (times the bitrate
// multiplier, which scales every buffer figure along with the rates). An
// encoder that reports none gets room for one raw NV12 picture, so that
// doubling can start.
uint32_t CZavEncoder::InitialBitstreamSize(const mfxInfoMFX& mfx, const mfxFrameInfo& picture) {
    const uint64_t multiplier = mfx.BRCParamMultiplier == 0 ? 1 : mfx.BRCParamMultiplier;
    uint64_t size = static_cast<uint64_t>(mfx.BufferSizeInKB) * multiplier * 1000;
    if (size == 0) {
        size = static_cast<uint64_t>(picture.Width) * picture.Height * 3 / 2;
        if (size < 1024) size = 1024;
    }
    if (size > kMaxBitstreamSize) size = kMaxBitstreamSize;
    return static_cast<uint32_t>(size);
}

mfxStatus CZavEncoder::StartEncoder(uint32_t dwSrcWidth, uint32_t dwSrcHeight, uint32_t dwDstWidth,
                                    uint32_t dwDstHeight, uint32_t dwFrameRate, uint32_t dwD3DMode,
                                    uint32_t dwTargetUsage, uint32_t dwTargetKbps, uint32_t dwCodecProfile,
                                    uint32_t dwCodecLevel, int32_t nAsyncDepth) {
    try {
        // Whatever an earlier start left open is drained and released first,
        // while m_dwD3DMode still names the device it made.
        StopEncoder();
        ReleaseSession();

        m_dwD3DMode = dwD3DMode;
        m_nAsyncDepth = nAsyncDepth;

        // The SDK's field has 16 bits: 70000 would reach the runtime as 4464.
        if (nAsyncDepth < 0 || nAsyncDepth > 0xFFFF) return MFX_ERR_INVALID_VIDEO_PARAM;

        mfxIMPL impl;
        switch (dwD3DMode) {
            case 0: impl = MFX_IMPL_SOFTWARE; break;
            case 1: impl = MFX_IMPL_HARDWARE_ANY | MFX_IMPL_VIA_D3D9; break;
            case 2: impl = MFX_IMPL_HARDWARE_ANY | MFX_IMPL_VIA_D3D11; break;
            default: return MFX_ERR_UNSUPPORTED;
        }

        mfxVersion version;
        version.Major = 1;
        version.Minor = 0;
        mfxStatus sts = m_session.Init(impl, &version);
        if (sts < MFX_ERR_NONE) return sts;

        mfxHDL device = nullptr;
        if (dwD3DMode == 1) {
            sts = CreateD3D9Device(m_session, &device);
            if (sts < MFX_ERR_NONE) return sts;
            sts = m_session.SetHandle(MFX_HANDLE_D3D9_DEVICE_MANAGER, device);
            if (sts < MFX_ERR_NONE) return sts;
        } else if (dwD3DMode == 2) {
            sts = CreateD3D11Device(m_session, &device);
            if (sts < MFX_ERR_NONE) return sts;
            sts = m_session.SetHandle(MFX_HANDLE_D3D11_DEVICE, device);
            if (sts < MFX_ERR_NONE) return sts;
        }

        if (dwD3DMode == 0) {
            GetSysMemAllocator(&m_allocator);
        } else if (dwD3DMode == 1) {
            GetD3D9Allocator(&m_allocator);
        } else {
            GetD3D11Allocator(&m_allocator);
        }
        sts = m_session.SetFrameAllocator(&m_allocator);
        if (sts < MFX_ERR_NONE) return sts;

        const bool lowLatency = nAsyncDepth == 1;
        const bool videoMemory = dwD3DMode != 0;
        const mfxFrameInfo sourceInfo = MakeFrameInfo(MFX_FOURCC_RGB4, dwSrcWidth, dwSrcHeight, dwFrameRate);
        const mfxFrameInfo pictureInfo = MakeFrameInfo(MFX_FOURCC_NV12, dwDstWidth, dwDstHeight, dwFrameRate);

        mfxVideoParam encodeParam;
        std::memset(&encodeParam, 0, sizeof(encodeParam));
        encodeParam.AsyncDepth = static_cast<mfxU16>(nAsyncDepth);
        encodeParam.mfx.CodecId = MFX_CODEC_AVC;
        encodeParam.mfx.CodecProfile = static_cast<mfxU16>(dwCodecProfile);
        encodeParam.mfx.CodecLevel = static_cast<mfxU16>(dwCodecLevel);
        encodeParam.mfx.TargetUsage = static_cast<mfxU16>(dwTargetUsage);
        encodeParam.mfx.GopPicSize = static_cast<mfxU16>(dwFrameRate);
        encodeParam.mfx.GopRefDist = lowLatency ? 1 : 0;
        encodeParam.mfx.RateControlMethod = MFX_RATECONTROL_VBR;
        SetTargetBitrate(&encodeParam.mfx, dwTargetKbps);
        encodeParam.mfx.NumRefFrame = lowLatency ? 1 : 0;
        encodeParam.mfx.FrameInfo = pictureInfo;
        encodeParam.IOPattern = videoMemory ? MFX_IOPATTERN_IN_VIDEO_MEMORY : MFX_IOPATTERN_IN_SYSTEM_MEMORY;
        // VPP is told which conversion to make and the stream says which it
        // made; both buffers live until the Init calls below have read them.
        const ZavColourMatrix colourMatrix = ColourMatrixForHeight(dwDstHeight);
        mfxExtVideoSignalInfo streamSignal;
        FillVideoSignalInfo(colourMatrix, &streamSignal);
        mfxExtVPPVideoSignalInfo vppSignal;
        FillVppSignalInfo(colourMatrix, &vppSignal);
        mfxExtBuffer* encodeExt[2] = {&streamSignal.Header, nullptr};
        encodeParam.ExtParam = encodeExt;
        encodeParam.NumExtParam = 1;
        if (lowLatency) {
            std::memset(&m_codingOption, 0, sizeof(m_codingOption));
            m_codingOption.Header.BufferId = MFX_EXTBUFF_CODING_OPTION;
            m_codingOption.Header.BufferSz = sizeof(m_codingOption);
            m_codingOption.MaxDecFrameBuffering = 1;
            encodeExt[encodeParam.NumExtParam++] = &m_codingOption.Header;
        }

        mfxVideoParam vppParam;
        std::memset(&vppParam, 0, sizeof(vppParam));
        vppParam.AsyncDepth = static_cast<mfxU16>(nAsyncDepth);
        vppParam.vpp.In = sourceInfo;
        vppParam.vpp.Out = pictureInfo;
        vppParam.IOPattern = videoMemory ? (MFX_IOPATTERN_IN_VIDEO_MEMORY | MFX_IOPATTERN_OUT_VIDEO_MEMORY)
                                         : (MFX_IOPATTERN_IN_SYSTEM_MEMORY | MFX_IOPATTERN_OUT_SYSTEM_MEMORY);

        m_pEncode = new (std::nothrow) MFXVideoENCODE(m_session);
        if (m_pEncode == nullptr) return MFX_ERR_MEMORY_ALLOC;
        m_pVpp = new (std::nothrow) MFXVideoVPP(m_session);
        if (m_pVpp == nullptr) return MFX_ERR_MEMORY_ALLOC;

        mfxFrameAllocRequest encodeRequest;
        std::memset(&encodeRequest, 0, sizeof(encodeRequest));
        sts = m_pEncode->QueryIOSurf(&encodeParam, &encodeRequest);
        if (sts < MFX_ERR_NONE) return sts;

        mfxFrameAllocRequest vppRequests[2];
        std::memset(vppRequests, 0, sizeof(vppRequests));
        sts = m_pVpp->QueryIOSurf(&vppParam, vppRequests);
        if (sts < MFX_ERR_NONE) return sts;
        mfxFrameAllocRequest& vppInRequest = vppRequests[0];
        const mfxFrameAllocRequest& vppOutRequest = vppRequests[1];

        // The CPU writes the VPP input surfaces; in mode 2 the allocator
        // then copies them to the GPU texture on Unlock.
        if (dwD3DMode == 2) vppInRequest.Type |= MEMTYPE_WRITE_BACK;
        // The encoder's input surfaces are also VPP's output.
        encodeRequest.Type |= MFX_MEMTYPE_FROM_VPPOUT;
        const mfxU16 vppInCount = vppInRequest.NumFrameSuggested;
        vppInRequest.NumFrameMin = vppInCount;
        const mfxU16 encInCount = static_cast<mfxU16>(encodeRequest.NumFrameSuggested + vppOutRequest.NumFrameSuggested);
        encodeRequest.NumFrameMin = encInCount;
        encodeRequest.NumFrameSuggested = encInCount;
        m_wVppInSurfaces = vppInCount;
        m_wEncInSurfaces = encInCount;

        sts = m_allocator.Alloc(m_allocator.pthis, &vppInRequest, &m_vppInResponse);
        if (sts < MFX_ERR_NONE) return sts;
        sts = m_allocator.Alloc(m_allocator.pthis, &encodeRequest, &m_encInResponse);
        if (sts < MFX_ERR_NONE) return sts;

        sts = BuildSurfacePool(m_vppInResponse, sourceInfo, vppInCount, &m_ppVppInSurfaces);
        if (sts < MFX_ERR_NONE) return sts;
        sts = BuildSurfacePool(m_encInResponse, pictureInfo, encInCount, &m_ppEncInSurfaces);
        if (sts < MFX_ERR_NONE) return sts;

        // VPP does colour conversion and scaling only.
        m_vppDoNotUse.Header.BufferId = MFX_EXTBUFF_VPP_DONOTUSE;
        m_vppDoNotUse.Header.BufferSz = sizeof(m_vppDoNotUse);
        m_vppDoNotUse.NumAlg = kDoNotUseCount;
        m_vppDoNotUse.AlgList = new (std::nothrow) mfxU32[kDoNotUseCount];
        if (m_vppDoNotUse.AlgList == nullptr) return MFX_ERR_MEMORY_ALLOC;
        m_vppDoNotUse.AlgList[0] = MFX_EXTBUFF_VPP_DENOISE;
        m_vppDoNotUse.AlgList[1] = MFX_EXTBUFF_VPP_SCENE_ANALYSIS;
        m_vppDoNotUse.AlgList[2] = MFX_EXTBUFF_VPP_DETAIL;
        m_vppDoNotUse.AlgList[3] = MFX_EXTBUFF_VPP_PROCAMP;
        mfxExtBuffer* vppExt[2] = {&m_vppDoNotUse.Header, &vppSignal.Header};
        vppParam.ExtParam = vppExt;
        vppParam.NumExtParam = 2;

        const mfxStatus encodeInit = m_pEncode->Init(&encodeParam);
        if (!InitPassed(encodeInit)) return encodeInit;
        const mfxStatus vppInit = m_pVpp->Init(&vppParam);
        if (!InitPassed(vppInit)) return vppInit;

        // Zeroed: a runtime that reports a length without writing the bytes
        // must not put stack contents into the header the host stores.
        mfxU8 spsBuffer[kParameterSetBufferSize] = {};
        mfxU8 ppsBuffer[kParameterSetBufferSize] = {};
        mfxExtCodingOptionSPSPPS parameterSets;
        std::memset(&parameterSets, 0, sizeof(parameterSets));
        parameterSets.Header.BufferId = MFX_EXTBUFF_CODING_OPTION_SPSPPS;
        parameterSets.Header.BufferSz = sizeof(parameterSets);
        parameterSets.SPSBuffer = spsBuffer;
        parameterSets.PPSBuffer = ppsBuffer;
        parameterSets.SPSBufSize = kParameterSetBufferSize;
        parameterSets.PPSBufSize = kParameterSetBufferSize;
        mfxExtBuffer* queryExt[1] = {&parameterSets.Header};
        mfxVideoParam actual;
        std::memset(&actual, 0, sizeof(actual));
        actual.ExtParam = queryExt;
        actual.NumExtParam = 1;
        sts = m_pEncode->GetVideoParam(&actual);
        if (sts < MFX_ERR_NONE) return sts;

        // Writes nothing when the reported lengths make no sense, so a failed
        // start keeps the last good header.
        sts = BuildStreamHeader(parameterSets, kParameterSetBufferSize, m_header, kZavHeaderCapacity, &m_dwHeaderSize);
        if (sts < MFX_ERR_NONE) return sts;

        m_dwBitstreamSize = InitialBitstreamSize(actual.mfx, pictureInfo);

        // What VPP runs with, for the description only: a runtime that
        // cannot say leaves VPP undescribed.
        mfxVideoParam vppActual;
        std::memset(&vppActual, 0, sizeof(vppActual));
        const bool vppReported = m_pVpp->GetVideoParam(&vppActual) >= MFX_ERR_NONE;

        mfxIMPL actualImpl = impl;
        m_session.QueryIMPL(&actualImpl);
        const SessionFacts facts = {actualImpl, m_nAsyncDepth,  &encodeParam, &actual, encodeInit,
                                    &vppParam,  vppReported ? &vppActual : nullptr, vppInit};
        DescribeSession(facts, m_szDescription, sizeof(m_szDescription));
        return MFX_ERR_NONE;
    } catch (const std::bad_alloc&) {
        return MFX_ERR_MEMORY_ALLOC;
    } catch (...) {
        return MFX_ERR_UNKNOWN;
    }
}
