// An in-memory VA-API driver: enough of an Intel GPU for Intel's Media SDK
// runtime to run its real encoder and VPP code on. Surfaces and buffers live
// in memory; VPP converts on the CPU; the encoder's output is the runtime's
// own packed headers followed by I_PCM slice data, which decodes to the
// picture exactly. Faults are scripted (fault_script.h).
#include <va/va.h>
#include <va/va_backend.h>
#include <va/va_backend_vpp.h>
#include <va/va_enc_h264.h>
#include <va/va_vpp.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "bit_writer.h"
#include "fault_script.h"
#include "pcm_slice.h"
#include "vpp_convert.h"

namespace zavva {
namespace {

// What the driver says about itself: Intel's driver on a Coffee Lake GT2
// (device 0x3E92, the id the libdrm shim reports).
constexpr int kMaxWidth = 4096;
constexpr int kMaxHeight = 4096;

struct Task {
    unsigned number = 0;
    unsigned queriesLeft = 0;  // status queries before it reads as done
    bool never = false;
    bool hang = false;
    bool busyOnce = false;
};

struct Surface {
    int width = 0, height = 0;
    unsigned fourcc = VA_FOURCC_NV12;
    std::size_t pitch = 0;
    std::size_t chromaOffset = 0;
    std::vector<std::uint8_t> memory;
    std::shared_ptr<Task> task;
};

struct Config {
    VAProfile profile;
    VAEntrypoint entrypoint;
    std::vector<VAConfigAttrib> attribs;
};

struct Buffer {
    VABufferType type = VAEncCodedBufferType;
    unsigned size = 0;
    unsigned elements = 1;
    std::vector<std::uint8_t> data;
    VASurfaceID derivedFrom = VA_INVALID_SURFACE;  // an image's view of a surface
    // Coded buffers: the segment the runtime maps, and its payload.
    VACodedBufferSegment segment{};
    std::vector<std::uint8_t> coded;
    std::shared_ptr<Task> task;
    bool mapped = false;
};

struct Image {
    VAImage image{};
    VASurfaceID derivedFrom = VA_INVALID_SURFACE;
};

struct Context {
    VAConfigID config = VA_INVALID_ID;
    bool encoder = false;
    VASurfaceID target = VA_INVALID_SURFACE;
    bool inPicture = false;
    // Encoder state: the last sequence parameters persist across pictures.
    VAEncSequenceParameterBufferH264 sequence{};
    bool haveSequence = false;
    std::uint32_t hrdBufferBits = 0;  // a coded picture never exceeds the decoder's buffer
    std::vector<VABufferID> rendered;
};

class Driver {
public:
    explicit Driver(FaultScript faults) : m_faults(faults) {}

    std::mutex lock;
    std::map<VAConfigID, Config> configs;
    std::map<VASurfaceID, Surface> surfaces;
    std::map<VAContextID, Context> contexts;
    std::map<VABufferID, Buffer> buffers;
    std::map<VAImageID, Image> images;
    unsigned nextConfig = 0x10000, nextContext = 0x20000, nextSurface = 0x4000000, nextBuffer = 0x8000000,
             nextImage = 0xC000000;

    std::shared_ptr<Task> NewTask(bool encoder) {
        auto task = std::make_shared<Task>();
        task->number = encoder ? ++m_encodeTasks : ++m_vppTasks;
        switch (m_faults.kind) {
        case FaultScript::Kind::Late: task->queriesLeft = m_faults.count; break;
        case FaultScript::Kind::Never: task->never = true; break;
        case FaultScript::Kind::Hang: task->hang = task->number >= m_faults.count; break;
        case FaultScript::Kind::Busy: task->busyOnce = !encoder && task->number == m_faults.count; break;
        default: break;
        }
        return task;
    }
    bool FailsCodedBuffer(unsigned taskNumber) const {
        return m_faults.kind == FaultScript::Kind::Fail && taskNumber >= m_faults.count;
    }

private:
    FaultScript m_faults;
    unsigned m_encodeTasks = 0, m_vppTasks = 0;
};

Driver* Of(VADriverContextP ctx) { return static_cast<Driver*>(ctx->pDriverData); }

#define LOCKED(ctx)              \
    Driver& d = *Of(ctx);        \
    std::lock_guard<std::mutex> guard(d.lock)

const VAProfile kProfiles[] = {VAProfileH264ConstrainedBaseline, VAProfileH264Main, VAProfileH264High,
                               VAProfileNone};

bool IsH264(VAProfile p) {
    return p == VAProfileH264ConstrainedBaseline || p == VAProfileH264Main || p == VAProfileH264High;
}

VAStatus Terminate(VADriverContextP ctx) {
    delete Of(ctx);
    ctx->pDriverData = nullptr;
    return VA_STATUS_SUCCESS;
}

VAStatus QueryConfigProfiles(VADriverContextP, VAProfile* list, int* count) {
    int n = 0;
    for (VAProfile p : kProfiles) list[n++] = p;
    *count = n;
    return VA_STATUS_SUCCESS;
}

VAStatus QueryConfigEntrypoints(VADriverContextP, VAProfile profile, VAEntrypoint* list, int* count) {
    if (IsH264(profile)) {
        list[0] = VAEntrypointEncSlice;
        list[1] = VAEntrypointEncSliceLP;
        *count = 2;
        return VA_STATUS_SUCCESS;
    }
    if (profile == VAProfileNone) {
        list[0] = VAEntrypointVideoProc;
        *count = 1;
        return VA_STATUS_SUCCESS;
    }
    return VA_STATUS_ERROR_UNSUPPORTED_PROFILE;
}

uint32_t EncodeAttribute(VAConfigAttribType type, VAEntrypoint entrypoint) {
    switch (type) {
    case VAConfigAttribRTFormat: return VA_RT_FORMAT_YUV420;
    case VAConfigAttribRateControl:
        return VA_RC_CQP | VA_RC_CBR | VA_RC_VBR | VA_RC_VCM | VA_RC_ICQ | VA_RC_MB | VA_RC_QVBR | VA_RC_AVBR;
    case VAConfigAttribEncPackedHeaders:
        return VA_ENC_PACKED_HEADER_SEQUENCE | VA_ENC_PACKED_HEADER_PICTURE | VA_ENC_PACKED_HEADER_SLICE |
               VA_ENC_PACKED_HEADER_MISC | VA_ENC_PACKED_HEADER_RAW_DATA;
    case VAConfigAttribEncInterlaced: return VA_ENC_INTERLACED_NONE;
    case VAConfigAttribEncMaxRefFrames: return entrypoint == VAEntrypointEncSliceLP ? (3u | (1u << 16)) : (4u | (1u << 16));
    case VAConfigAttribEncMaxSlices: return 150;
    case VAConfigAttribEncSliceStructure: return VA_ENC_SLICE_STRUCTURE_ARBITRARY_MACROBLOCKS;
    case VAConfigAttribMaxPictureWidth: return kMaxWidth;
    case VAConfigAttribMaxPictureHeight: return kMaxHeight;
    case VAConfigAttribEncQuantization: return VA_ENC_QUANTIZATION_TRELLIS_SUPPORTED;
    case VAConfigAttribEncIntraRefresh: return VA_ENC_INTRA_REFRESH_ROLLING_COLUMN | VA_ENC_INTRA_REFRESH_ROLLING_ROW;
    case VAConfigAttribQPBlockSize: return 16;
    default: return VA_ATTRIB_NOT_SUPPORTED;
    }
}

VAStatus GetConfigAttributes(VADriverContextP, VAProfile profile, VAEntrypoint entrypoint, VAConfigAttrib* list,
                             int count) {
    const bool encode = IsH264(profile) && (entrypoint == VAEntrypointEncSlice || entrypoint == VAEntrypointEncSliceLP);
    const bool vpp = profile == VAProfileNone && entrypoint == VAEntrypointVideoProc;
    if (!encode && !vpp) return IsH264(profile) || profile == VAProfileNone ? VA_STATUS_ERROR_UNSUPPORTED_ENTRYPOINT
                                                                           : VA_STATUS_ERROR_UNSUPPORTED_PROFILE;
    for (int i = 0; i < count; ++i) {
        if (encode) {
            list[i].value = EncodeAttribute(list[i].type, entrypoint);
        } else {
            list[i].value = list[i].type == VAConfigAttribRTFormat
                                ? VA_RT_FORMAT_YUV420 | VA_RT_FORMAT_RGB32
                                : VA_ATTRIB_NOT_SUPPORTED;
        }
    }
    return VA_STATUS_SUCCESS;
}

VAStatus CreateConfig(VADriverContextP ctx, VAProfile profile, VAEntrypoint entrypoint, VAConfigAttrib* list, int count,
                      VAConfigID* id) {
    std::vector<VAConfigAttrib> probe(list, list + count);
    const VAStatus sts = GetConfigAttributes(ctx, profile, entrypoint, probe.data(), count);
    if (sts != VA_STATUS_SUCCESS) return sts;
    for (int i = 0; i < count; ++i) {
        // A value the driver does not offer is refused, as a real one does.
        if (probe[i].value == VA_ATTRIB_NOT_SUPPORTED) continue;
        const bool bitmask = list[i].type == VAConfigAttribRTFormat || list[i].type == VAConfigAttribRateControl ||
                             list[i].type == VAConfigAttribEncPackedHeaders;
        if (bitmask && (list[i].value & ~probe[i].value) != 0) return VA_STATUS_ERROR_INVALID_VALUE;
    }
    LOCKED(ctx);
    *id = d.nextConfig++;
    d.configs[*id] = Config{profile, entrypoint, std::vector<VAConfigAttrib>(list, list + count)};
    return VA_STATUS_SUCCESS;
}

VAStatus DestroyConfig(VADriverContextP ctx, VAConfigID id) {
    LOCKED(ctx);
    return d.configs.erase(id) ? VA_STATUS_SUCCESS : VA_STATUS_ERROR_INVALID_CONFIG;
}

VAStatus QueryConfigAttributes(VADriverContextP ctx, VAConfigID id, VAProfile* profile, VAEntrypoint* entrypoint,
                               VAConfigAttrib* list, int* count) {
    LOCKED(ctx);
    auto it = d.configs.find(id);
    if (it == d.configs.end()) return VA_STATUS_ERROR_INVALID_CONFIG;
    *profile = it->second.profile;
    *entrypoint = it->second.entrypoint;
    int n = 0;
    for (const VAConfigAttrib& a : it->second.attribs) list[n++] = a;
    *count = n;
    return VA_STATUS_SUCCESS;
}

std::size_t Align(std::size_t v, std::size_t a) { return (v + a - 1) / a * a; }

VAStatus MakeSurfaces(Driver& d, unsigned rtFormat, unsigned fourcc, unsigned width, unsigned height,
                      VASurfaceID* out, unsigned count) {
    if (width == 0 || height == 0 || width > kMaxWidth || height > kMaxHeight) return VA_STATUS_ERROR_INVALID_PARAMETER;
    if (fourcc == 0) fourcc = rtFormat == VA_RT_FORMAT_RGB32 ? VA_FOURCC_ARGB : VA_FOURCC_NV12;
    const bool rgb = fourcc == VA_FOURCC_ARGB || fourcc == VA_FOURCC_BGRA || fourcc == VA_FOURCC_XRGB;
    if (!rgb && fourcc != VA_FOURCC_NV12) return VA_STATUS_ERROR_UNSUPPORTED_RT_FORMAT;
    if (rtFormat != (rgb ? VA_RT_FORMAT_RGB32 : VA_RT_FORMAT_YUV420)) return VA_STATUS_ERROR_UNSUPPORTED_RT_FORMAT;
    for (unsigned i = 0; i < count; ++i) {
        Surface s;
        s.width = static_cast<int>(width);
        s.height = static_cast<int>(height);
        s.fourcc = fourcc;
        const std::size_t rows = Align(height, 32);
        s.pitch = Align(rgb ? width * 4u : width, 128);
        s.chromaOffset = rgb ? 0 : s.pitch * rows;
        s.memory.assign(rgb ? s.pitch * rows : s.pitch * rows * 3 / 2, 0);
        out[i] = d.nextSurface++;
        d.surfaces[out[i]] = std::move(s);
    }
    return VA_STATUS_SUCCESS;
}

VAStatus CreateSurfaces(VADriverContextP ctx, int width, int height, int format, int count, VASurfaceID* out) {
    if (width <= 0 || height <= 0 || count <= 0) return VA_STATUS_ERROR_INVALID_PARAMETER;
    LOCKED(ctx);
    return MakeSurfaces(d, static_cast<unsigned>(format), 0, static_cast<unsigned>(width),
                        static_cast<unsigned>(height), out, static_cast<unsigned>(count));
}

VAStatus CreateSurfaces2(VADriverContextP ctx, unsigned format, unsigned width, unsigned height, VASurfaceID* out,
                         unsigned count, VASurfaceAttrib* attribs, unsigned attribCount) {
    unsigned fourcc = 0;
    for (unsigned i = 0; i < attribCount; ++i) {
        if (attribs[i].type == VASurfaceAttribPixelFormat && (attribs[i].flags & VA_SURFACE_ATTRIB_SETTABLE))
            fourcc = static_cast<unsigned>(attribs[i].value.value.i);
        if (attribs[i].type == VASurfaceAttribMemoryType &&
            (static_cast<unsigned>(attribs[i].value.value.i) & ~VA_SURFACE_ATTRIB_MEM_TYPE_VA) != 0)
            return VA_STATUS_ERROR_UNSUPPORTED_MEMORY_TYPE;  // no external memory here
    }
    LOCKED(ctx);
    return MakeSurfaces(d, format, fourcc, width, height, out, count);
}

VAStatus DestroySurfaces(VADriverContextP ctx, VASurfaceID* list, int count) {
    LOCKED(ctx);
    for (int i = 0; i < count; ++i)
        if (!d.surfaces.count(list[i])) return VA_STATUS_ERROR_INVALID_SURFACE;
    for (int i = 0; i < count; ++i) d.surfaces.erase(list[i]);
    return VA_STATUS_SUCCESS;
}

VAStatus CreateContext(VADriverContextP ctx, VAConfigID config, int, int, int, VASurfaceID*, int, VAContextID* out) {
    LOCKED(ctx);
    auto it = d.configs.find(config);
    if (it == d.configs.end()) return VA_STATUS_ERROR_INVALID_CONFIG;
    Context c;
    c.config = config;
    c.encoder = it->second.entrypoint != VAEntrypointVideoProc;
    *out = d.nextContext++;
    d.contexts[*out] = c;
    return VA_STATUS_SUCCESS;
}

VAStatus DestroyContext(VADriverContextP ctx, VAContextID id) {
    LOCKED(ctx);
    return d.contexts.erase(id) ? VA_STATUS_SUCCESS : VA_STATUS_ERROR_INVALID_CONTEXT;
}

VAStatus CreateBuffer(VADriverContextP ctx, VAContextID context, VABufferType type, unsigned size, unsigned elements,
                      void* data, VABufferID* out) {
    if (size == 0 || elements == 0 || static_cast<unsigned long long>(size) * elements > (1ull << 30))
        return VA_STATUS_ERROR_INVALID_PARAMETER;
    LOCKED(ctx);
    if (!d.contexts.count(context) && type != VAImageBufferType) return VA_STATUS_ERROR_INVALID_CONTEXT;
    Buffer b;
    b.type = type;
    b.size = size;
    b.elements = elements;
    if (type == VAEncCodedBufferType) {
        b.coded.reserve(size);
    } else {
        b.data.assign(static_cast<std::size_t>(size) * elements, 0);
        if (data) std::memcpy(b.data.data(), data, b.data.size());
    }
    *out = d.nextBuffer++;
    d.buffers[*out] = std::move(b);
    return VA_STATUS_SUCCESS;
}

VAStatus BufferSetNumElements(VADriverContextP ctx, VABufferID id, unsigned elements) {
    LOCKED(ctx);
    auto it = d.buffers.find(id);
    if (it == d.buffers.end()) return VA_STATUS_ERROR_INVALID_BUFFER;
    if (elements == 0 || elements > it->second.elements) return VA_STATUS_ERROR_INVALID_PARAMETER;
    it->second.elements = elements;
    return VA_STATUS_SUCCESS;
}

// Waits for a task as a GPU takes its time: one poll a millisecond.
// Returns false when the task never ends (the caller reports the hang that
// the kernel's hang check would report).
bool AwaitTask(std::unique_lock<std::mutex>& held, const std::shared_ptr<Task>& task) {
    if (!task) return true;
    if (task->never) {
        // The kernel's hang check gives up on a stuck batch after a while.
        held.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        held.lock();
        task->never = false;
        task->hang = true;
        return false;
    }
    while (task->queriesLeft > 0) {
        held.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        held.lock();
        if (task->queriesLeft > 0) --task->queriesLeft;
    }
    return !task->hang;
}

VAStatus MapBuffer(VADriverContextP ctx, VABufferID id, void** out) {
    Driver& d = *Of(ctx);
    std::unique_lock<std::mutex> held(d.lock);
    auto it = d.buffers.find(id);
    if (it == d.buffers.end()) return VA_STATUS_ERROR_INVALID_BUFFER;
    Buffer& b = it->second;
    if (b.derivedFrom != VA_INVALID_SURFACE) {
        auto s = d.surfaces.find(b.derivedFrom);
        if (s == d.surfaces.end()) return VA_STATUS_ERROR_INVALID_SURFACE;
        AwaitTask(held, s->second.task);
        s = d.surfaces.find(b.derivedFrom);
        if (s == d.surfaces.end()) return VA_STATUS_ERROR_INVALID_SURFACE;
        *out = s->second.memory.data();
    } else if (b.type == VAEncCodedBufferType) {
        std::shared_ptr<Task> task = b.task;
        AwaitTask(held, task);
        it = d.buffers.find(id);
        if (it == d.buffers.end()) return VA_STATUS_ERROR_INVALID_BUFFER;
        Buffer& coded = it->second;
        if (task && task->hang) coded.segment.status |= VA_CODED_BUF_STATUS_BAD_BITSTREAM;
        coded.segment.buf = coded.coded.empty() ? nullptr : coded.coded.data();
        coded.segment.size = static_cast<uint32_t>(coded.coded.size());
        coded.segment.next = nullptr;
        *out = &coded.segment;
    } else {
        *out = b.data.data();
    }
    it->second.mapped = true;
    return VA_STATUS_SUCCESS;
}

VAStatus UnmapBuffer(VADriverContextP ctx, VABufferID id) {
    LOCKED(ctx);
    auto it = d.buffers.find(id);
    if (it == d.buffers.end()) return VA_STATUS_ERROR_INVALID_BUFFER;
    if (!it->second.mapped) return VA_STATUS_ERROR_INVALID_BUFFER;
    it->second.mapped = false;
    return VA_STATUS_SUCCESS;
}

VAStatus DestroyBuffer(VADriverContextP ctx, VABufferID id) {
    LOCKED(ctx);
    return d.buffers.erase(id) ? VA_STATUS_SUCCESS : VA_STATUS_ERROR_INVALID_BUFFER;
}

VAStatus BeginPicture(VADriverContextP ctx, VAContextID context, VASurfaceID target) {
    LOCKED(ctx);
    auto c = d.contexts.find(context);
    if (c == d.contexts.end()) return VA_STATUS_ERROR_INVALID_CONTEXT;
    if (!d.surfaces.count(target)) return VA_STATUS_ERROR_INVALID_SURFACE;
    c->second.target = target;
    c->second.inPicture = true;
    c->second.rendered.clear();
    return VA_STATUS_SUCCESS;
}

VAStatus RenderPicture(VADriverContextP ctx, VAContextID context, VABufferID* list, int count) {
    LOCKED(ctx);
    auto c = d.contexts.find(context);
    if (c == d.contexts.end()) return VA_STATUS_ERROR_INVALID_CONTEXT;
    if (!c->second.inPicture) return VA_STATUS_ERROR_OPERATION_FAILED;
    for (int i = 0; i < count; ++i) {
        auto b = d.buffers.find(list[i]);
        if (b == d.buffers.end()) return VA_STATUS_ERROR_INVALID_BUFFER;
        // The pipeline buffer points at regions in the caller's memory,
        // which need not outlive this call: keep copies.
        if (b->second.type == VAProcPipelineParameterBufferType) {
            if (b->second.data.size() < sizeof(VAProcPipelineParameterBuffer)) return VA_STATUS_ERROR_INVALID_BUFFER;
            auto* p = reinterpret_cast<VAProcPipelineParameterBuffer*>(b->second.data.data());
            const std::size_t base = sizeof(VAProcPipelineParameterBuffer);
            b->second.data.resize(base + 2 * sizeof(VARectangle));
            p = reinterpret_cast<VAProcPipelineParameterBuffer*>(b->second.data.data());
            auto* regions = reinterpret_cast<VARectangle*>(b->second.data.data() + base);
            regions[0] = p->surface_region ? *p->surface_region : VARectangle{0, 0, 0, 0};
            regions[1] = p->output_region ? *p->output_region : VARectangle{0, 0, 0, 0};
            p->surface_region = nullptr;
            p->output_region = nullptr;
        }
        c->second.rendered.push_back(list[i]);
    }
    return VA_STATUS_SUCCESS;
}

template <typename T>
const T* As(const Buffer& b) {
    return b.data.size() >= sizeof(T) ? reinterpret_cast<const T*>(b.data.data()) : nullptr;
}

// One coded picture: the packed headers that are not slice headers, in the
// order given, then each slice: its packed header and I_PCM data.
VAStatus EncodePicture(Driver& d, Context& c) {
    const VAEncPictureParameterBufferH264* picture = nullptr;
    std::vector<const VAEncSliceParameterBufferH264*> slices;
    std::vector<std::uint8_t> out;
    std::vector<std::pair<const VAEncPackedHeaderParameterBuffer*, const Buffer*>> sliceHeaders;
    const VAEncPackedHeaderParameterBuffer* pendingHeader = nullptr;
    for (VABufferID id : c.rendered) {
        const Buffer& b = d.buffers.at(id);
        switch (b.type) {
        case VAEncSequenceParameterBufferType:
            if (!As<VAEncSequenceParameterBufferH264>(b)) return VA_STATUS_ERROR_INVALID_BUFFER;
            c.sequence = *As<VAEncSequenceParameterBufferH264>(b);
            c.haveSequence = true;
            break;
        case VAEncPictureParameterBufferType: picture = As<VAEncPictureParameterBufferH264>(b); break;
        case VAEncSliceParameterBufferType:
            for (unsigned i = 0; i < b.elements; ++i) {
                if (b.data.size() < (i + 1) * sizeof(VAEncSliceParameterBufferH264)) return VA_STATUS_ERROR_INVALID_BUFFER;
                slices.push_back(reinterpret_cast<const VAEncSliceParameterBufferH264*>(b.data.data()) + i);
            }
            break;
        case VAEncPackedHeaderParameterBufferType: pendingHeader = As<VAEncPackedHeaderParameterBuffer>(b); break;
        case VAEncPackedHeaderDataBufferType: {
            if (!pendingHeader) return VA_STATUS_ERROR_INVALID_BUFFER;
            const std::size_t bytes = (pendingHeader->bit_length + 7) / 8;
            if (bytes > b.data.size()) return VA_STATUS_ERROR_INVALID_BUFFER;
            if (pendingHeader->type == VAEncPackedHeaderSlice) {
                sliceHeaders.emplace_back(pendingHeader, &b);
            } else {
                out.insert(out.end(), b.data.begin(), b.data.begin() + static_cast<std::ptrdiff_t>(bytes));
            }
            pendingHeader = nullptr;
            break;
        }
        case VAEncMiscParameterBufferType: {
            const auto* misc = As<VAEncMiscParameterBuffer>(b);
            if (misc && misc->type == VAEncMiscParameterTypeHRD &&
                b.data.size() >= sizeof(VAEncMiscParameterBuffer) + sizeof(VAEncMiscParameterHRD))
                c.hrdBufferBits = reinterpret_cast<const VAEncMiscParameterHRD*>(misc->data)->buffer_size;
            break;
        }
        default: break;  // rate control and the like shape nothing else here
        }
    }
    if (!picture || !c.haveSequence || slices.empty()) return VA_STATUS_ERROR_INVALID_PARAMETER;
    if (sliceHeaders.size() != slices.size()) return VA_STATUS_ERROR_INVALID_PARAMETER;
    const Surface& source = d.surfaces.at(c.target);
    PlanarPicture pcm;
    pcm.widthInMbs = c.sequence.picture_width_in_mbs;
    pcm.heightInMbs = c.sequence.picture_height_in_mbs;
    if (pcm.widthInMbs * 16 > source.width || pcm.heightInMbs * 16 > static_cast<int>(Align(source.height, 32)))
        return VA_STATUS_ERROR_INVALID_PARAMETER;
    pcm.luma = source.memory.data();
    pcm.chroma = source.memory.data() + source.chromaOffset;
    pcm.lumaPitch = source.pitch;
    pcm.chromaPitch = source.pitch;

    const std::size_t headersEnd = out.size();
    auto writeSlices = [&](bool flat) -> VAStatus {
    out.resize(headersEnd);
    for (std::size_t i = 0; i < slices.size(); ++i) {
        const VAEncSliceParameterBufferH264& s = *slices[i];
        const auto* header = sliceHeaders[i].first;
        const Buffer& data = *sliceHeaders[i].second;
        // Start code, NAL header byte, then the header's bits.
        std::size_t start = 0;
        while (start < data.data.size() && data.data[start] == 0) ++start;
        if (start < 2 || start + 1 >= data.data.size() || data.data[start] != 1) return VA_STATUS_ERROR_INVALID_BUFFER;
        const std::size_t nalByte = start + 1;
        const std::size_t headerBits = header->bit_length - (nalByte + 1) * 8;
        std::vector<std::uint8_t> headerBytes(data.data.begin() + static_cast<std::ptrdiff_t>(nalByte + 1),
                                              data.data.begin() + static_cast<std::ptrdiff_t>((header->bit_length + 7) / 8));
        std::size_t bits = headerBits;
        if (header->has_emulation_bytes) {
            const std::size_t before = headerBytes.size();
            headerBytes = Unescape(headerBytes.data(), headerBytes.size());
            bits -= (before - headerBytes.size()) * 8;
        }
        BitWriter payload;
        for (std::size_t bit = 0; bit < bits; ++bit) payload.Bit((headerBytes[bit / 8] >> (7 - bit % 8)) & 1u);
        SliceLayout layout;
        const int type = s.slice_type % 5;
        layout.kind = type == 2 ? SliceKind::I : type == 1 ? SliceKind::B : SliceKind::P;
        if (type > 2) return VA_STATUS_ERROR_INVALID_PARAMETER;  // SP and SI are not offered
        layout.cabac = picture->pic_fields.bits.entropy_coding_mode_flag != 0;
        layout.cabacInitIdc = s.cabac_init_idc;
        layout.sliceQp = picture->pic_init_qp + s.slice_qp_delta;
        layout.firstMb = static_cast<int>(s.macroblock_address);
        layout.mbCount = static_cast<int>(s.num_macroblocks);
        try {
            if (flat) {
                WriteFlatSliceData(layout, pcm.widthInMbs, &payload);
            } else {
                WritePcmSliceData(layout, pcm, &payload);
            }
        } catch (const std::exception&) {
            return VA_STATUS_ERROR_INVALID_PARAMETER;
        }
        out.insert(out.end(), {0, 0, 0, 1, data.data[nalByte]});
        AppendEscaped(payload.Bytes(), &out);
    }
    return VA_STATUS_SUCCESS;
    };
    auto codedIt = d.buffers.find(picture->coded_buf);
    if (codedIt == d.buffers.end() || codedIt->second.type != VAEncCodedBufferType) return VA_STATUS_ERROR_INVALID_BUFFER;
    std::size_t budget = codedIt->second.size;
    if (c.hrdBufferBits / 8 > 0 && c.hrdBufferBits / 8 < budget) budget = c.hrdBufferBits / 8;
    VAStatus written = writeSlices(false);
    if (written == VA_STATUS_SUCCESS && out.size() > budget) written = writeSlices(true);
    if (written != VA_STATUS_SUCCESS) return written;

    // What the encoder reconstructs is the source itself.
    auto recon = d.surfaces.find(picture->CurrPic.picture_id);
    if (recon != d.surfaces.end() && recon->first != c.target && recon->second.memory.size() == source.memory.size())
        recon->second.memory = source.memory;

    Buffer& coded = codedIt->second;
    coded.task = d.NewTask(true);
    coded.segment = VACodedBufferSegment{};
    coded.segment.status = static_cast<uint32_t>(picture->pic_init_qp) & VA_CODED_BUF_STATUS_PICTURE_AVE_QP_MASK;
    if (d.FailsCodedBuffer(coded.task->number)) {
        coded.coded.clear();
    } else if (out.size() > coded.size) {
        // A real encoder never writes past its buffer; it reports the
        // overflow instead, as a size that cannot be copied.
        coded.coded.assign(out.begin(), out.begin() + coded.size);
        coded.segment.status |= VA_CODED_BUF_STATUS_SLICE_OVERFLOW_MASK;
    } else {
        coded.coded = std::move(out);
    }
    d.surfaces.at(c.target).task = coded.task;
    return VA_STATUS_SUCCESS;
}

VAStatus ProcessPicture(Driver& d, Context& c) {
    const VAProcPipelineParameterBuffer* p = nullptr;
    const VARectangle* regions = nullptr;
    for (VABufferID id : c.rendered) {
        const Buffer& b = d.buffers.at(id);
        if (b.type == VAProcPipelineParameterBufferType) {
            p = As<VAProcPipelineParameterBuffer>(b);
            regions = reinterpret_cast<const VARectangle*>(b.data.data() + sizeof(VAProcPipelineParameterBuffer));
        }
    }
    if (!p) return VA_STATUS_ERROR_INVALID_PARAMETER;
    if (p->num_filters != 0) return VA_STATUS_ERROR_UNSUPPORTED_FILTER;
    auto in = d.surfaces.find(p->surface);
    Surface& out = d.surfaces.at(c.target);
    if (in == d.surfaces.end()) return VA_STATUS_ERROR_INVALID_SURFACE;
    if (in->second.fourcc == VA_FOURCC_NV12 || out.fourcc != VA_FOURCC_NV12) return VA_STATUS_ERROR_UNSUPPORTED_RT_FORMAT;
    auto rect = [](const VARectangle& r, const Surface& s) {
        return r.width == 0 ? Rect{0, 0, s.width, s.height} : Rect{r.x, r.y, r.width, r.height};
    };
    RgbPicture rgb{in->second.memory.data(), in->second.pitch, in->second.width, in->second.height};
    Nv12Target nv12{out.memory.data(), out.memory.data() + out.chromaOffset, out.pitch, out.pitch, out.width, out.height};
    const Matrix matrix = p->output_color_standard == VAProcColorStandardBT709 ? Matrix::Bt709 : Matrix::Bt601;
    if (p->output_color_properties.color_range == VA_SOURCE_RANGE_FULL) return VA_STATUS_ERROR_INVALID_PARAMETER;
    if (!ConvertRgbToNv12(rgb, rect(regions[0], in->second), nv12, rect(regions[1], out), matrix))
        return VA_STATUS_ERROR_INVALID_PARAMETER;
    out.task = d.NewTask(false);
    return VA_STATUS_SUCCESS;
}

VAStatus EndPicture(VADriverContextP ctx, VAContextID context) {
    LOCKED(ctx);
    auto c = d.contexts.find(context);
    if (c == d.contexts.end()) return VA_STATUS_ERROR_INVALID_CONTEXT;
    if (!c->second.inPicture) return VA_STATUS_ERROR_OPERATION_FAILED;
    c->second.inPicture = false;
    const VAStatus sts = c->second.encoder ? EncodePicture(d, c->second) : ProcessPicture(d, c->second);
    // Parameter buffers are consumed by the picture; the runtime destroys them.
    c->second.rendered.clear();
    return sts;
}

VAStatus SyncSurface(VADriverContextP ctx, VASurfaceID id) {
    Driver& d = *Of(ctx);
    std::unique_lock<std::mutex> held(d.lock);
    auto s = d.surfaces.find(id);
    if (s == d.surfaces.end()) return VA_STATUS_ERROR_INVALID_SURFACE;
    std::shared_ptr<Task> task = s->second.task;
    if (task && task->busyOnce) {
        task->busyOnce = false;
        return VA_STATUS_ERROR_SURFACE_BUSY;
    }
    return AwaitTask(held, task) ? VA_STATUS_SUCCESS : VA_STATUS_ERROR_HW_BUSY;
}

VAStatus SyncSurface2(VADriverContextP ctx, VASurfaceID id, uint64_t) { return SyncSurface(ctx, id); }

VAStatus SyncBuffer(VADriverContextP ctx, VABufferID id, uint64_t) {
    Driver& d = *Of(ctx);
    std::unique_lock<std::mutex> held(d.lock);
    auto b = d.buffers.find(id);
    if (b == d.buffers.end()) return VA_STATUS_ERROR_INVALID_BUFFER;
    // A hang shows in the coded buffer's status, not here: that is what
    // Intel's runtime reads, and a failed wait ends it on an assertion.
    AwaitTask(held, b->second.task);
    return VA_STATUS_SUCCESS;
}

VAStatus QuerySurfaceStatus(VADriverContextP ctx, VASurfaceID id, VASurfaceStatus* status) {
    LOCKED(ctx);
    auto s = d.surfaces.find(id);
    if (s == d.surfaces.end()) return VA_STATUS_ERROR_INVALID_SURFACE;
    const auto& task = s->second.task;
    if (task && (task->never || task->queriesLeft > 0)) {
        if (task->queriesLeft > 0) --task->queriesLeft;
        *status = VASurfaceRendering;
    } else {
        *status = VASurfaceReady;
    }
    return task && task->hang ? VA_STATUS_ERROR_HW_BUSY : VA_STATUS_SUCCESS;
}

VAStatus QuerySurfaceError(VADriverContextP, VASurfaceID, VAStatus, void** info) {
    *info = nullptr;
    return VA_STATUS_ERROR_UNIMPLEMENTED;
}

const VAImageFormat kImageFormats[] = {
    {VA_FOURCC_NV12, VA_LSB_FIRST, 12, 0, 0, 0, 0, 0, {}},
    {VA_FOURCC_ARGB, VA_LSB_FIRST, 32, 32, 0x00ff0000, 0x0000ff00, 0x000000ff, 0xff000000, {}},
};

VAStatus QueryImageFormats(VADriverContextP, VAImageFormat* list, int* count) {
    int n = 0;
    for (const VAImageFormat& f : kImageFormats) list[n++] = f;
    *count = n;
    return VA_STATUS_SUCCESS;
}

void DescribeImage(const Surface& s, VAImage* image) {
    image->format = s.fourcc == VA_FOURCC_NV12 ? kImageFormats[0] : kImageFormats[1];
    image->format.fourcc = s.fourcc;
    image->width = static_cast<uint16_t>(s.width);
    image->height = static_cast<uint16_t>(s.height);
    image->data_size = static_cast<uint32_t>(s.memory.size());
    image->num_planes = s.fourcc == VA_FOURCC_NV12 ? 2 : 1;
    image->pitches[0] = image->pitches[1] = static_cast<uint32_t>(s.pitch);
    image->offsets[0] = 0;
    image->offsets[1] = static_cast<uint32_t>(s.chromaOffset);
}

VAStatus DeriveImage(VADriverContextP ctx, VASurfaceID id, VAImage* image) {
    LOCKED(ctx);
    auto s = d.surfaces.find(id);
    if (s == d.surfaces.end()) return VA_STATUS_ERROR_INVALID_SURFACE;
    Image img;
    DescribeImage(s->second, &img.image);
    Buffer b;
    b.type = VAImageBufferType;
    b.size = img.image.data_size;
    b.derivedFrom = id;
    img.image.buf = d.nextBuffer++;
    img.image.image_id = d.nextImage++;
    img.derivedFrom = id;
    d.buffers[img.image.buf] = std::move(b);
    d.images[img.image.image_id] = img;
    *image = img.image;
    return VA_STATUS_SUCCESS;
}

VAStatus CreateImage(VADriverContextP ctx, VAImageFormat* format, int width, int height, VAImage* image) {
    if (width <= 0 || height <= 0 || width > kMaxWidth || height > kMaxHeight) return VA_STATUS_ERROR_INVALID_PARAMETER;
    if (format->fourcc != VA_FOURCC_NV12 && format->fourcc != VA_FOURCC_ARGB) return VA_STATUS_ERROR_INVALID_IMAGE_FORMAT;
    LOCKED(ctx);
    Surface shape;
    shape.width = width;
    shape.height = height;
    shape.fourcc = format->fourcc;
    const bool rgb = format->fourcc != VA_FOURCC_NV12;
    shape.pitch = Align(rgb ? static_cast<std::size_t>(width) * 4 : static_cast<std::size_t>(width), 128);
    const std::size_t rows = Align(static_cast<std::size_t>(height), 32);
    shape.chromaOffset = rgb ? 0 : shape.pitch * rows;
    shape.memory.resize(rgb ? shape.pitch * rows : shape.pitch * rows * 3 / 2);
    Image img;
    DescribeImage(shape, &img.image);
    Buffer b;
    b.type = VAImageBufferType;
    b.size = img.image.data_size;
    b.data.assign(b.size, 0);
    img.image.buf = d.nextBuffer++;
    img.image.image_id = d.nextImage++;
    d.buffers[img.image.buf] = std::move(b);
    d.images[img.image.image_id] = img;
    *image = img.image;
    return VA_STATUS_SUCCESS;
}

VAStatus DestroyImage(VADriverContextP ctx, VAImageID id) {
    LOCKED(ctx);
    auto it = d.images.find(id);
    if (it == d.images.end()) return VA_STATUS_ERROR_INVALID_IMAGE;
    d.buffers.erase(it->second.image.buf);
    d.images.erase(it);
    return VA_STATUS_SUCCESS;
}

// Whole-picture copies between an image of the surface's own layout and
// the surface, which is all the runtime asks.
VAStatus CopyImage(Driver& d, VASurfaceID surface, VAImageID image, bool toSurface) {
    auto s = d.surfaces.find(surface);
    if (s == d.surfaces.end()) return VA_STATUS_ERROR_INVALID_SURFACE;
    auto i = d.images.find(image);
    if (i == d.images.end()) return VA_STATUS_ERROR_INVALID_IMAGE;
    if (i->second.derivedFrom == surface) return VA_STATUS_SUCCESS;
    auto b = d.buffers.find(i->second.image.buf);
    if (b == d.buffers.end()) return VA_STATUS_ERROR_INVALID_BUFFER;
    const VAImage& img = i->second.image;
    if (img.format.fourcc != s->second.fourcc || img.width != s->second.width || img.height != s->second.height ||
        b->second.data.size() != s->second.memory.size())
        return VA_STATUS_ERROR_INVALID_PARAMETER;
    if (toSurface) {
        s->second.memory = b->second.data;
    } else {
        b->second.data = s->second.memory;
    }
    return VA_STATUS_SUCCESS;
}

VAStatus GetImage(VADriverContextP ctx, VASurfaceID surface, int, int, unsigned, unsigned, VAImageID image) {
    LOCKED(ctx);
    return CopyImage(d, surface, image, false);
}

VAStatus PutImage(VADriverContextP ctx, VASurfaceID surface, VAImageID image, int, int, unsigned, unsigned, int, int,
                  unsigned, unsigned) {
    LOCKED(ctx);
    return CopyImage(d, surface, image, true);
}

VAStatus BufferInfo(VADriverContextP ctx, VABufferID id, VABufferType* type, unsigned* size, unsigned* elements) {
    LOCKED(ctx);
    auto it = d.buffers.find(id);
    if (it == d.buffers.end()) return VA_STATUS_ERROR_INVALID_BUFFER;
    *type = it->second.type;
    *size = it->second.size;
    *elements = it->second.elements;
    return VA_STATUS_SUCCESS;
}

VAStatus QuerySurfaceAttributes(VADriverContextP ctx, VAConfigID config, VASurfaceAttrib* list, unsigned* count) {
    LOCKED(ctx);
    auto it = d.configs.find(config);
    if (it == d.configs.end()) return VA_STATUS_ERROR_INVALID_CONFIG;
    std::vector<VASurfaceAttrib> attrs;
    auto add = [&attrs](VASurfaceAttribType type, uint32_t flags, int value) {
        VASurfaceAttrib a{};
        a.type = type;
        a.flags = flags;
        a.value.type = VAGenericValueTypeInteger;
        a.value.value.i = value;
        attrs.push_back(a);
    };
    add(VASurfaceAttribPixelFormat, VA_SURFACE_ATTRIB_GETTABLE | VA_SURFACE_ATTRIB_SETTABLE, VA_FOURCC_NV12);
    if (it->second.entrypoint == VAEntrypointVideoProc)
        add(VASurfaceAttribPixelFormat, VA_SURFACE_ATTRIB_GETTABLE | VA_SURFACE_ATTRIB_SETTABLE, VA_FOURCC_ARGB);
    add(VASurfaceAttribMaxWidth, VA_SURFACE_ATTRIB_GETTABLE, kMaxWidth);
    add(VASurfaceAttribMaxHeight, VA_SURFACE_ATTRIB_GETTABLE, kMaxHeight);
    add(VASurfaceAttribMemoryType, VA_SURFACE_ATTRIB_GETTABLE | VA_SURFACE_ATTRIB_SETTABLE, VA_SURFACE_ATTRIB_MEM_TYPE_VA);
    if (!list) {
        *count = static_cast<unsigned>(attrs.size());
        return VA_STATUS_SUCCESS;
    }
    if (*count < attrs.size()) {
        *count = static_cast<unsigned>(attrs.size());
        return VA_STATUS_ERROR_MAX_NUM_EXCEEDED;
    }
    for (std::size_t i = 0; i < attrs.size(); ++i) list[i] = attrs[i];
    *count = static_cast<unsigned>(attrs.size());
    return VA_STATUS_SUCCESS;
}

// VPP: the filters Intel's driver lists, with its ranges, so that the
// runtime's capability queries get a real answer; a pipeline that asks for
// any filter is refused, since only conversion and scaling are done here.
const VAProcFilterType kFilters[] = {VAProcFilterNoiseReduction, VAProcFilterDeinterlacing, VAProcFilterSharpening,
                                     VAProcFilterColorBalance};

VAStatus QueryVideoProcFilters(VADriverContextP, VAContextID, VAProcFilterType* list, unsigned* count) {
    const unsigned n = sizeof kFilters / sizeof kFilters[0];
    if (*count < n) {
        *count = n;
        return VA_STATUS_ERROR_MAX_NUM_EXCEEDED;
    }
    for (unsigned i = 0; i < n; ++i) list[i] = kFilters[i];
    *count = n;
    return VA_STATUS_SUCCESS;
}

VAStatus QueryVideoProcFilterCaps(VADriverContextP, VAContextID, VAProcFilterType type, void* caps, unsigned* count) {
    switch (type) {
    case VAProcFilterNoiseReduction:
    case VAProcFilterSharpening: {
        if (*count < 1) return VA_STATUS_ERROR_MAX_NUM_EXCEEDED;
        auto* c = static_cast<VAProcFilterCap*>(caps);
        c->range = type == VAProcFilterSharpening ? VAProcFilterValueRange{0, 64, 44, 1, {}}
                                                   : VAProcFilterValueRange{0, 64, 0, 1, {}};
        *count = 1;
        return VA_STATUS_SUCCESS;
    }
    case VAProcFilterDeinterlacing: {
        if (*count < 2) return VA_STATUS_ERROR_MAX_NUM_EXCEEDED;
        auto* c = static_cast<VAProcFilterCapDeinterlacing*>(caps);
        c[0].type = VAProcDeinterlacingBob;
        c[1].type = VAProcDeinterlacingMotionAdaptive;
        *count = 2;
        return VA_STATUS_SUCCESS;
    }
    case VAProcFilterColorBalance: {
        if (*count < 4) return VA_STATUS_ERROR_MAX_NUM_EXCEEDED;
        auto* c = static_cast<VAProcFilterCapColorBalance*>(caps);
        c[0] = {VAProcColorBalanceHue, {-180.0f, 180.0f, 0.0f, 1.0f, {}}, {}};
        c[1] = {VAProcColorBalanceSaturation, {0.0f, 10.0f, 1.0f, 0.1f, {}}, {}};
        c[2] = {VAProcColorBalanceBrightness, {-100.0f, 100.0f, 0.0f, 0.1f, {}}, {}};
        c[3] = {VAProcColorBalanceContrast, {0.0f, 10.0f, 1.0f, 0.1f, {}}, {}};
        *count = 4;
        return VA_STATUS_SUCCESS;
    }
    default:
        *count = 0;
        return VA_STATUS_ERROR_UNSUPPORTED_FILTER;
    }
}

VAStatus QueryVideoProcPipelineCaps(VADriverContextP, VAContextID, VABufferID*, unsigned, VAProcPipelineCaps* caps) {
    caps->pipeline_flags = 0;
    caps->filter_flags = 0;
    caps->num_forward_references = 0;
    caps->num_backward_references = 0;
    caps->input_color_standards = nullptr;
    caps->num_input_color_standards = 0;
    caps->output_color_standards = nullptr;
    caps->num_output_color_standards = 0;
    caps->max_input_width = kMaxWidth;
    caps->max_input_height = kMaxHeight;
    caps->min_input_width = 16;
    caps->min_input_height = 16;
    caps->max_output_width = kMaxWidth;
    caps->max_output_height = kMaxHeight;
    caps->min_output_width = 16;
    caps->min_output_height = 16;
    return VA_STATUS_SUCCESS;
}

template <typename... A>
VAStatus Unimplemented(VADriverContextP, A...) {
    return VA_STATUS_ERROR_UNIMPLEMENTED;
}

}  // namespace
}  // namespace zavva

extern "C" __attribute__((visibility("default"))) VAStatus __vaDriverInit_1_17(VADriverContextP ctx);

extern "C" VAStatus __vaDriverInit_1_17(VADriverContextP ctx) {
    using namespace zavva;
    const char* script = std::getenv("ZAV_VADRV_FAULT");
    FaultScript faults;
    try {
        faults = ParseFaultScript(script ? script : "");
    } catch (const std::exception& e) {
        // No display at all: every start fails, and says why.
        std::fprintf(stderr, "zavmem driver: ZAV_VADRV_FAULT: %s\n", e.what());
        return VA_STATUS_ERROR_INVALID_PARAMETER;
    }
    ctx->pDriverData = new Driver(faults);
    ctx->version_major = VA_MAJOR_VERSION;
    ctx->version_minor = VA_MINOR_VERSION;
    ctx->max_profiles = 4;
    ctx->max_entrypoints = 2;
    ctx->max_attributes = 64;
    ctx->max_image_formats = 2;
    ctx->max_subpic_formats = 1;
    ctx->max_display_attributes = 1;
    ctx->str_vendor = "Zav in-memory driver for Intel Coffee Lake GT2 (0x3E92)";

    VADriverVTable& v = *ctx->vtable;
    v.vaTerminate = Terminate;
    v.vaQueryConfigProfiles = QueryConfigProfiles;
    v.vaQueryConfigEntrypoints = QueryConfigEntrypoints;
    v.vaGetConfigAttributes = GetConfigAttributes;
    v.vaCreateConfig = CreateConfig;
    v.vaDestroyConfig = DestroyConfig;
    v.vaQueryConfigAttributes = QueryConfigAttributes;
    v.vaCreateSurfaces = CreateSurfaces;
    v.vaCreateSurfaces2 = CreateSurfaces2;
    v.vaDestroySurfaces = DestroySurfaces;
    v.vaCreateContext = CreateContext;
    v.vaDestroyContext = DestroyContext;
    v.vaCreateBuffer = CreateBuffer;
    v.vaBufferSetNumElements = BufferSetNumElements;
    v.vaMapBuffer = MapBuffer;
    v.vaUnmapBuffer = UnmapBuffer;
    v.vaDestroyBuffer = DestroyBuffer;
    v.vaBeginPicture = BeginPicture;
    v.vaRenderPicture = RenderPicture;
    v.vaEndPicture = EndPicture;
    v.vaSyncSurface = SyncSurface;
    v.vaSyncSurface2 = SyncSurface2;
    v.vaSyncBuffer = SyncBuffer;
    v.vaQuerySurfaceStatus = QuerySurfaceStatus;
    v.vaQuerySurfaceError = QuerySurfaceError;
    v.vaQueryImageFormats = QueryImageFormats;
    v.vaCreateImage = CreateImage;
    v.vaDeriveImage = DeriveImage;
    v.vaDestroyImage = DestroyImage;
    v.vaGetImage = GetImage;
    v.vaPutImage = PutImage;
    v.vaBufferInfo = BufferInfo;
    v.vaQuerySurfaceAttributes = QuerySurfaceAttributes;
    v.vaPutSurface = Unimplemented;
    v.vaSetImagePalette = Unimplemented;
    v.vaQuerySubpictureFormats = Unimplemented;
    v.vaCreateSubpicture = Unimplemented;
    v.vaDestroySubpicture = Unimplemented;
    v.vaSetSubpictureImage = Unimplemented;
    v.vaSetSubpictureChromakey = Unimplemented;
    v.vaSetSubpictureGlobalAlpha = Unimplemented;
    v.vaAssociateSubpicture = Unimplemented;
    v.vaDeassociateSubpicture = Unimplemented;
    v.vaQueryDisplayAttributes = Unimplemented;
    v.vaGetDisplayAttributes = Unimplemented;
    v.vaSetDisplayAttributes = Unimplemented;
    v.vaLockSurface = Unimplemented;
    v.vaUnlockSurface = Unimplemented;
    v.vaCreateMFContext = Unimplemented;
    v.vaMFAddContext = Unimplemented;
    v.vaMFReleaseContext = Unimplemented;
    v.vaMFSubmit = Unimplemented;
    v.vaQueryProcessingRate = Unimplemented;
    v.vaExportSurfaceHandle = Unimplemented;
    VADriverVTableVPP& vpp = *ctx->vtable_vpp;
    vpp.version = VA_DRIVER_VTABLE_VPP_VERSION;
    vpp.vaQueryVideoProcFilters = QueryVideoProcFilters;
    vpp.vaQueryVideoProcFilterCaps = QueryVideoProcFilterCaps;
    vpp.vaQueryVideoProcPipelineCaps = QueryVideoProcPipelineCaps;
    return VA_STATUS_SUCCESS;
}
