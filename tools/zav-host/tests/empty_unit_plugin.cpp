// A plug-in module whose every frame ends in an empty NAL unit, as the real
// packaging makes one when the encoder's output ends in a start code. The
// host must record such frames, leave the empty unit out and count it.
// Strict about the calling order: a call out of order answers as the real
// plug-in does (E_UNEXPECTED without Init, E_FAIL without a session).
#include <zav/zav.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <vector>

#ifdef _WIN32
#define EXPORT extern "C" __declspec(dllexport)
#else
#define EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

struct Frame {
    std::vector<uint8_t> payload;
    uint64_t timestamp;
};

bool g_init = false;
bool g_started = false;
// What the host asked for, shown in the description so that its cases can
// check the sizes, the rate and the last time stamp handed in.
ENCODER_START_PARAMS g_params = {};
uint64_t g_lastTimestamp = 0;
char g_description[160] = "empty-unit test plug-in";
std::deque<Frame*> g_queue;
std::vector<Frame*> g_handedOut;

// An avcC record: Baseline 3.0, 4-byte lengths, one SPS and one PPS.
const uint8_t kHeader[] = {1, 0x42, 0xC0, 0x1E, 0xFF, 0xE1, 0, 4, 0x67, 0x42, 0xC0, 0x1E, 1, 0, 2, 0x68, 0xCE};

void ClearQueue() {
    for (Frame* f : g_queue) delete f;
    g_queue.clear();
}

}  // namespace

EXPORT HRESULT ZAV_API Init(const char*) {
    const bool again = g_init;
    g_init = true;
    return again ? S_FALSE : S_OK;
}

EXPORT HRESULT ZAV_API Uninit() {
    if (!g_init) return S_FALSE;
    ClearQueue();
    g_init = g_started = false;
    return S_OK;
}

EXPORT int32_t ZAV_API GetEncodersNum() { return 1; }

EXPORT HRESULT ZAV_API GetEncoderCaps(int32_t index, ENCODER_CAPS* caps) {
    if (!caps) return E_POINTER;
    if (index != 0) return E_INVALIDARG;
    caps->dwFlags = 13;
    return S_OK;
}

EXPORT HRESULT ZAV_API GetEncoderStat(int32_t index, ENCODER_STAT* stat) {
    if (!g_init) return E_UNEXPECTED;
    if (!stat || !stat->lpBuffer) return E_POINTER;
    if (index != 0) return E_INVALIDARG;
    const char* text = stat->dwType == 0 ? g_description : "MFX_ERR_NONE";
    if (stat->dwType > 1) return E_INVALIDARG;
    if (stat->dwBufferSize == 0) return E_INVALIDARG;
    std::strncpy(stat->lpBuffer, text, stat->dwBufferSize - 1);
    stat->lpBuffer[stat->dwBufferSize - 1] = 0;
    return S_OK;
}

EXPORT HRESULT ZAV_API StartEncoding(int32_t index, const ENCODER_START_PARAMS* params) {
    if (!g_init) return E_UNEXPECTED;
    if (!params) return E_POINTER;
    if (index != 0) return E_INVALIDARG;
    g_params = *params;
    g_started = true;
    return S_OK;
}

EXPORT HRESULT ZAV_API Encode(int32_t index, const ENCODER_INPUT_FRAME* in) {
    if (!g_init) return E_UNEXPECTED;
    if (!in) return E_POINTER;
    if (index != 0) return E_INVALIDARG;
    if (!g_started) return E_FAIL;
    // 00 00 00 01 65 88 00 00 00 01 packaged: one slice, then an empty unit.
    g_queue.push_back(new Frame{{0, 0, 0, 3, 0x65, 0x88, 0x84, 0, 0, 0, 0}, in->qwTimestamp});
    g_lastTimestamp = in->qwTimestamp;
    std::snprintf(g_description, sizeof(g_description),
                  "empty-unit test plug-in, asked for %ux%u to %ux%u at %u fps, last frame at %lu us",
                  static_cast<unsigned>(g_params.dwSrcWidth), static_cast<unsigned>(g_params.dwSrcHeight),
                  static_cast<unsigned>(g_params.dwDstWidth), static_cast<unsigned>(g_params.dwDstHeight),
                  static_cast<unsigned>(g_params.dwFrameRate), static_cast<unsigned long>(g_lastTimestamp));
    return S_OK;
}

EXPORT HRESULT ZAV_API StopEncoding(int32_t index) {
    if (!g_init) return E_UNEXPECTED;
    if (index != 0) return E_INVALIDARG;
    if (!g_started) return E_FAIL;
    g_started = false;
    return S_OK;
}

EXPORT HRESULT ZAV_API GetFrame(int32_t index, ENCODER_OUTPUT_FRAME* out) {
    if (!g_init) return E_UNEXPECTED;
    if (!out) return E_POINTER;
    if (index != 0) return E_INVALIDARG;
    out->bKeyFrame = 0;
    if (g_queue.empty()) {
        out->qwTimestamp = 0;
        out->lpData = nullptr;
        out->dwDataSize = 0;
        out->hFrame = nullptr;
        return S_FALSE;
    }
    Frame* f = g_queue.front();
    g_queue.pop_front();
    g_handedOut.push_back(f);
    out->bKeyFrame = 1;
    out->qwTimestamp = f->timestamp;
    out->lpData = f->payload.data();
    out->dwDataSize = static_cast<uint32_t>(f->payload.size());
    out->hFrame = f;
    return S_OK;
}

EXPORT HRESULT ZAV_API ReleaseFrame(int32_t index, ENCODER_OUTPUT_FRAME* out) {
    if (!g_init) return E_UNEXPECTED;
    if (!out || !out->hFrame) return E_POINTER;
    if (index != 0) return E_INVALIDARG;
    for (auto it = g_handedOut.begin(); it != g_handedOut.end(); ++it) {
        if (*it == out->hFrame) {
            delete *it;
            g_handedOut.erase(it);
            out->lpData = nullptr;
            out->dwDataSize = 0;
            out->hFrame = nullptr;
            return S_OK;
        }
    }
    return E_POINTER;
}

EXPORT const uint8_t* ZAV_API GetHeader(int32_t index) { return g_init && index == 0 ? kHeader : nullptr; }

EXPORT uint32_t ZAV_API GetHeaderSize(int32_t index) { return g_init && index == 0 ? sizeof(kHeader) : 0; }

EXPORT HRESULT ZAV_API Configure(int32_t index) { return index == 0 ? S_OK : E_INVALIDARG; }
