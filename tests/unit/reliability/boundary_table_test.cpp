// Bad input at every export: null records, wrong indices, unknown formats,
// sizes that are zero, negative or too large, missing pixels, small text
// buffers, overlong settings paths and frame handles that are not the
// host's. Each answers its documented result; records and buffers sit
// between guard bytes, and the reserved bytes of each record must survive.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fake_clock/fake_clock.h"
#include "fake_mfx/fake_mfx.h"
#include "plugin/module_state.h"
#include "plugin/status_names.h"
#include "plugin_host.h"
#include "zav/zav.h"

namespace reliability {
namespace {

// Four of these bytes in a row read as 0xA5A5A5A5, which is the value the reserved fields are
// compared with below.
constexpr uint8_t kGuard = 0xA5;
constexpr size_t kGuardSize = 64;

// A record with guard bytes on both sides, all of it preset to the guard
// pattern, so that reserved fields and neighbours can be checked afterwards.
template <typename T>
struct Guarded {
    uint8_t before[kGuardSize];
    T record;
    uint8_t after[kGuardSize];
    // One memset covers the guards and the record, so T must be a plain record without
    // constructors of its own. Fields a test does not set hold 0xA5 bytes and not zero, pointers
    // included, so each helper fills in what the export is going to read.
    Guarded() { std::memset(static_cast<void*>(this), kGuard, sizeof(*this)); }
    bool GuardsIntact() const {
        for (size_t i = 0; i < kGuardSize; ++i)
            if (before[i] != kGuard || after[i] != kGuard) return false;
        return true;
    }
};

// A text buffer of `size` bytes followed by guard bytes.
struct TextBuffer {
    // The vector is longer than the announced size by the guard bytes. Even for size 0 it is
    // therefore not empty: data() can be passed as a buffer and bytes[0] can be checked.
    explicit TextBuffer(uint32_t n) : size(n), bytes(n + kGuardSize, kGuard) {}
    bool GuardsIntact() const {
        for (size_t i = size; i < bytes.size(); ++i)
            if (static_cast<uint8_t>(bytes[i]) != kGuard) return false;
        return true;
    }
    // A buffer of size 0 has no room for a terminator and counts as terminated. Otherwise the zero
    // byte has to lie within the announced size, not among the bytes behind it.
    bool Terminated() const { return size == 0 || std::memchr(bytes.data(), 0, size) != nullptr; }
    uint32_t size;
    std::vector<char> bytes;
};

// How far the plug-in is brought up before a case runs: no encoder, an encoder without a session,
// or a running session.
enum class State { NoInit, Init, Started };

// Index 0 is the one encoder there is, so these are its two neighbours and the two ends of the
// range.
constexpr int32_t kWrongIndices[] = {1, -1, INT32_MIN, INT32_MAX};
// The size of the session that Enter starts. The frame cases are chosen around it: 33 x 16 is one
// pixel too wide, 32 x 17 one row too tall.
constexpr uint32_t kWidth = 32;
constexpr uint32_t kHeight = 16;

class Boundary : public ::testing::Test {
public:
    // Init is left to Enter, because many cases need the plug-in without an encoder. With an
    // encode delay of 0 the tests can expect the frame of each accepted Encode from the very next
    // fetch.
    void SetUp() override {
        fake_mfx::Reset();
        fake_mfx::GetScript().encodeDelay = 0;
        host_.WriteSettings(1);
    }
    void TearDown() override {
        Uninit();
        // Uninit must also close a session that a test left running, so none may be open in the
        // fake at this point.
        EXPECT_EQ(0, fake_mfx::GetState().openSessions);
    }
    // Goes back to no encoder first, so the state does not depend on the case before it and Init
    // can answer S_OK where a repeated call would answer S_FALSE. A failed ASSERT returns from
    // this function only; a caller that goes on to other cases has to check HasFatalFailure.
    void Enter(State state) {
        Uninit();
        if (state == State::NoInit) return;
        ASSERT_EQ(S_OK, Init(host_.ConfigPath().c_str()));
        if (state == State::Started) {
            ASSERT_EQ(S_OK, host_.Start(kWidth, kHeight));
        }
    }
    // A frame with exactly the rows it claims, or none.
    // Pixels::Exact gives exactly the rows the frame claims; Pixels::Tiny
    // only 16 bytes, for sizes too large to build, which must be refused
    // before anything is read.
    enum class Pixels { Exact, None, Tiny };
    // Hands Encode a frame whose buffer has no spare bytes, so that a sanitizer build can report a
    // read past the last row.
    static HRESULT EncodeSized(uint32_t fourCC, int32_t w, int32_t h, Pixels kind = Pixels::Exact) {
        const size_t bpp = fourCC == ZAV_FOURCC_RGB3 ? 3 : 4;
        // Rows are padded to a multiple of 4 bytes: 31 pixels of RGB3 take 93 bytes and are padded
        // to 96, so 15 rows need 1440. The width is widened to size_t before multiplying, since
        // INT32_MAX * 4 does not fit 32 bits. Zero and negative sizes give no bytes at all.
        const size_t row = w > 0 ? ((static_cast<size_t>(w) * bpp + 3) & ~size_t{3}) : 0;
        const size_t exact = h > 0 && w > 0 ? row * static_cast<size_t>(h) : 0;
        // Tiny leaves out the computed size, which for INT32_MAX x 1 RGB4 would be about 8 GB.
        std::vector<uint8_t> pixels(kind == Pixels::Tiny ? 16 : exact, 0x40);
        const bool withPixels = kind != Pixels::None;
        Guarded<ENCODER_INPUT_FRAME> frame;
        frame.record.qwTimestamp = 1000;
        frame.record.dwFourCC = fourCC;
        frame.record.dwWidth = w;
        frame.record.dwHeight = h;
        // A frame without rows or columns is passed with a null pointer, so the cases of zero and
        // negative size also show that null is accepted when there is nothing to read.
        frame.record.lpData = withPixels && !pixels.empty() ? pixels.data() : nullptr;
        const HRESULT hr = Encode(0, &frame.record);
        EXPECT_TRUE(frame.GuardsIntact());
        return hr;
    }
    PluginHost host_;
};

// Turns an export that does not return an HRESULT into one that does, so it fits the case table.
// S_OK here means that the export gave no header, as it should for these calls.
HRESULT HeaderIsNull(int32_t index) { return GetHeader(index) == nullptr ? S_OK : E_FAIL; }
HRESULT HeaderSizeIsZero(int32_t index) { return GetHeaderSize(index) == 0 ? S_OK : E_FAIL; }

// The reserved fields are compared whether or not the call succeeds, so neither a filled record
// nor a refused one may touch them.
HRESULT CapsInto(int32_t index) {
    Guarded<ENCODER_CAPS> caps;
    const HRESULT hr = GetEncoderCaps(index, &caps.record);
    EXPECT_TRUE(caps.GuardsIntact());
    EXPECT_EQ(0xA5A5A5A5u, caps.record.dwReserved0);
    EXPECT_EQ(0xA5A5A5A5u, caps.record.dwReserved1[0]);
    EXPECT_EQ(0xA5A5A5A5u, caps.record.dwReserved1[1]);
    return hr;
}

// Used for both accepted and refused requests: the guards must hold in either case, a success must
// leave a terminated text, and a refusal must leave the buffer as it was.
HRESULT StatInto(int32_t index, uint32_t type, uint32_t size) {
    TextBuffer text(size);
    Guarded<ENCODER_STAT> stat;
    stat.record.dwType = type;
    stat.record.lpBuffer = text.bytes.data();
    stat.record.dwBufferSize = size;
    const HRESULT hr = GetEncoderStat(index, &stat.record);
    EXPECT_TRUE(stat.GuardsIntact());
    EXPECT_TRUE(text.GuardsIntact()) << "wrote past dwBufferSize " << size;
    if (hr == S_OK) {
        EXPECT_TRUE(text.Terminated()) << "no terminator within " << size << " bytes";
    }
    // With size 0 the first byte is already a guard byte, so it must be untouched even though the
    // call answers S_OK.
    if (hr != S_OK || size == 0) {
        EXPECT_EQ(static_cast<char>(kGuard), text.bytes[0]) << "wrote on refusal";
    }
    return hr;
}

// Sets only the sizes and the frame rate; the rest of the record keeps the guard pattern and must
// not affect the result.
HRESULT StartWith(int32_t index, uint32_t srcW, uint32_t srcH, uint32_t dstW, uint32_t dstH, uint32_t fps) {
    Guarded<ENCODER_START_PARAMS> params;
    params.record.dwSrcWidth = srcW;
    params.record.dwSrcHeight = srcH;
    params.record.dwDstWidth = dstW;
    params.record.dwDstHeight = dstH;
    params.record.dwFrameRate = fps;
    const HRESULT hr = StartEncoding(index, &params.record);
    EXPECT_TRUE(params.GuardsIntact());
    return hr;
}

HRESULT GetFrameInto(int32_t index) {
    Guarded<ENCODER_OUTPUT_FRAME> out;
    const HRESULT hr = GetFrame(index, &out.record);
    EXPECT_TRUE(out.GuardsIntact());
    EXPECT_EQ(0xA5A5A5A5u, out.record.dwReserved0);
    // The frame belongs to the host once GetFrame succeeds, so it is given back here. The index is
    // 0 because a success can only have come from that encoder.
    if (hr == S_OK) ReleaseFrame(0, &out.record);
    return hr;
}

// Only the handle is set. The other fields keep the guard pattern, including a pixel pointer that
// must not be followed.
HRESULT ReleaseHandle(int32_t index, void* handle) {
    Guarded<ENCODER_OUTPUT_FRAME> out;
    out.record.hFrame = handle;
    const HRESULT hr = ReleaseFrame(index, &out.record);
    EXPECT_TRUE(out.GuardsIntact());
    return hr;
}

struct ExportCase {
    const char* name;
    State state;
    // A std::function rather than a plain function pointer, because the cases made in loops
    // capture their index, type or size.
    std::function<HRESULT()> call;
    HRESULT expected;
};

std::vector<ExportCase> ExportCases() {
    // Static because the cases run after this function has returned, and because a lambda can use
    // a static without capturing it. Its address is readable memory that GetFrame did not hand
    // out.
    static int foreign = 0;
    // Cases with two faults pin down the order of the checks. A missing Init is reported ahead of
    // a null record, and a null record or handle ahead of a wrong index. GetEncoderCaps works
    // without Init, so there a null record is the first thing it can refuse.
    std::vector<ExportCase> cases = {
        {"Uninit without Init", State::NoInit, [] { return Uninit(); }, S_FALSE},
        {"GetEncodersNum without Init", State::NoInit, [] { return GetEncodersNum() == 1 ? S_OK : E_FAIL; }, S_OK},
        {"GetEncoderCaps without Init", State::NoInit, [] { return CapsInto(0); }, S_OK},
        {"GetEncoderCaps null record, wrong index", State::NoInit, [] { return GetEncoderCaps(7, nullptr); }, E_POINTER},
        {"GetEncoderStat without Init, null record", State::NoInit, [] { return GetEncoderStat(0, nullptr); }, E_UNEXPECTED},
        {"GetEncoderStat without Init", State::NoInit, [] { return StatInto(0, 1, ZAV_TEXT_SIZE); }, E_UNEXPECTED},
        {"StartEncoding without Init, null record", State::NoInit, [] { return StartEncoding(0, nullptr); }, E_UNEXPECTED},
        {"StartEncoding without Init", State::NoInit, [] { return StartWith(0, 16, 16, 16, 16, 30); }, E_UNEXPECTED},
        {"Encode without Init, null record", State::NoInit, [] { return Encode(0, nullptr); }, E_UNEXPECTED},
        {"StopEncoding without Init", State::NoInit, [] { return StopEncoding(0); }, E_UNEXPECTED},
        {"GetFrame without Init, null record", State::NoInit, [] { return GetFrame(0, nullptr); }, E_UNEXPECTED},
        {"ReleaseFrame without Init, null record", State::NoInit, [] { return ReleaseFrame(0, nullptr); }, E_UNEXPECTED},
        {"ReleaseFrame without Init, foreign handle", State::NoInit, [] { return ReleaseHandle(0, &foreign); }, E_UNEXPECTED},
        {"GetHeader without Init", State::NoInit, [] { return HeaderIsNull(0); }, S_OK},
        {"GetHeaderSize without Init", State::NoInit, [] { return HeaderSizeIsZero(0); }, S_OK},

        {"GetEncoderCaps null record", State::Init, [] { return GetEncoderCaps(0, nullptr); }, E_POINTER},
        {"GetEncoderStat null record, wrong index", State::Init, [] { return GetEncoderStat(3, nullptr); }, E_POINTER},
        {"GetEncoderStat null buffer", State::Init,
         [] {
             // The type and size are valid here, so the null buffer is the only thing left to
             // refuse.
             Guarded<ENCODER_STAT> stat;
             stat.record.dwType = 1;
             stat.record.lpBuffer = nullptr;
             stat.record.dwBufferSize = ZAV_TEXT_SIZE;
             return GetEncoderStat(0, &stat.record);
         },
         E_POINTER},
        {"GetEncoderStat type 2", State::Init, [] { return StatInto(0, 2, ZAV_TEXT_SIZE); }, E_INVALIDARG},
        {"GetEncoderStat type 0xFFFFFFFF", State::Init, [] { return StatInto(0, 0xFFFFFFFFu, ZAV_TEXT_SIZE); }, E_INVALIDARG},
        {"StartEncoding null record, wrong index", State::Init, [] { return StartEncoding(9, nullptr); }, E_POINTER},
        {"Encode null record, wrong index", State::Init, [] { return Encode(9, nullptr); }, E_POINTER},
        {"GetFrame null record, wrong index", State::Init, [] { return GetFrame(9, nullptr); }, E_POINTER},
        {"ReleaseFrame null record", State::Init, [] { return ReleaseFrame(0, nullptr); }, E_POINTER},
        {"ReleaseFrame null handle, wrong index", State::Init, [] { return ReleaseHandle(9, nullptr); }, E_POINTER},
        {"ReleaseFrame foreign handle", State::Init, [] { return ReleaseHandle(0, &foreign); }, E_INVALIDARG},
        {"GetFrame on an empty queue", State::Init, [] { return GetFrameInto(0); }, S_FALSE},
        {"StopEncoding without a session", State::Init, [] { return StopEncoding(0); }, E_FAIL},
    };
    // Each text the plug-in gives fits or is cut, never overrun.
    for (uint32_t type : {0u, 1u})
        for (uint32_t size : {0u, 1u, 2u, 5u, 13u, static_cast<uint32_t>(ZAV_TEXT_SIZE)})
            cases.push_back({"GetEncoderStat small buffer", State::Started,
                             [type, size] { return StatInto(0, type, size); }, S_OK});
    // Each of these calls is valid apart from its index, so E_INVALIDARG can only be about the
    // index. Those that need a session to get any further run in the Started state.
    for (int32_t index : kWrongIndices) {
        cases.push_back({"GetEncoderCaps wrong index", State::Init, [index] { return CapsInto(index); }, E_INVALIDARG});
        cases.push_back({"GetEncoderStat wrong index", State::Init, [index] { return StatInto(index, 1, ZAV_TEXT_SIZE); },
                         E_INVALIDARG});
        cases.push_back({"StartEncoding wrong index", State::Init, [index] { return StartWith(index, 16, 16, 16, 16, 30); },
                         E_INVALIDARG});
        cases.push_back({"Encode wrong index", State::Started,
                         [index] {
                             // The pixels are made inside the lambda, so they live until Encode
                             // returns.
                             std::vector<uint8_t> pixels(kWidth * kHeight * 4);
                             ENCODER_INPUT_FRAME f{};
                             f.dwFourCC = ZAV_FOURCC_RGB4;
                             f.dwWidth = kWidth;
                             f.dwHeight = kHeight;
                             f.lpData = pixels.data();
                             return Encode(index, &f);
                         },
                         E_INVALIDARG});
        cases.push_back({"StopEncoding wrong index", State::Started, [index] { return StopEncoding(index); }, E_INVALIDARG});
        cases.push_back({"GetFrame wrong index", State::Started, [index] { return GetFrameInto(index); }, E_INVALIDARG});
        cases.push_back({"ReleaseFrame wrong index", State::Init, [index] { return ReleaseHandle(index, &foreign); },
                         E_INVALIDARG});
        cases.push_back({"GetHeader wrong index", State::Started, [index] { return HeaderIsNull(index); }, S_OK});
        cases.push_back({"GetHeaderSize wrong index", State::Started, [index] { return HeaderSizeIsZero(index); }, S_OK});
        cases.push_back({"Configure wrong index", State::NoInit, [index] { return Configure(index); }, E_INVALIDARG});
    }
    return cases;
}

TEST_F(Boundary, EveryExportAnswersItsResultForBadArguments) {
    for (const ExportCase& c : ExportCases()) {
        SCOPED_TRACE(c.name);
        Enter(c.state);
        // Enter may have failed to reach the state, and the results of this and later cases would
        // then say nothing.
        if (HasFatalFailure()) return;
        // Read after Enter, because starting a session sets the last status itself.
        const int32_t before = g_nLastStatus;
        EXPECT_EQ(c.expected, c.call());
        // Argument errors change no state, the last status included.
        if (c.expected == E_POINTER || c.expected == E_INVALIDARG || c.expected == E_UNEXPECTED) {
            EXPECT_EQ(before, g_nLastStatus);
        }
    }
}

// One frame given to a running session, with the result of Encode and the name of the status it
// leaves behind.
struct FrameCase {
    const char* name;
    uint32_t fourCC;
    int32_t width, height;
    Boundary::Pixels pixels;
    HRESULT expected;
    const char* statusName;  // the last status when the encoder was reached
};

// The last status ahead of each case: a refusal before the encoder runs
// leaves it as it was.
constexpr mfxStatus kStatusBefore = MFX_ERR_UNDEFINED_BEHAVIOR;

// The session is 32 x 16; frames may be smaller, never larger.
const FrameCase kFrameCases[] = {
    {"full size RGB4", ZAV_FOURCC_RGB4, 32, 16, Boundary::Pixels::Exact, S_OK, "MFX_ERR_NONE"},
    {"smaller RGB3 of odd width", ZAV_FOURCC_RGB3, 31, 15, Boundary::Pixels::Exact, S_OK, "MFX_ERR_NONE"},
    {"width 1 RGB3", ZAV_FOURCC_RGB3, 1, 16, Boundary::Pixels::Exact, S_OK, "MFX_ERR_NONE"},
    {"width 0", ZAV_FOURCC_RGB4, 0, 16, Boundary::Pixels::Exact, S_OK, "MFX_ERR_NONE"},
    {"height 0", ZAV_FOURCC_RGB3, 32, 0, Boundary::Pixels::Exact, S_OK, "MFX_ERR_NONE"},
    {"negative width", ZAV_FOURCC_RGB3, -1, 16, Boundary::Pixels::Exact, S_OK, "MFX_ERR_NONE"},
    {"negative height", ZAV_FOURCC_RGB4, 32, -16, Boundary::Pixels::Exact, S_OK, "MFX_ERR_NONE"},
    {"most negative width", ZAV_FOURCC_RGB4, INT32_MIN, 16, Boundary::Pixels::Exact, S_OK, "MFX_ERR_NONE"},
    {"most negative height", ZAV_FOURCC_RGB3, 32, INT32_MIN, Boundary::Pixels::Exact, S_OK, "MFX_ERR_NONE"},
    {"null pixels and no rows", ZAV_FOURCC_RGB4, 32, 0, Boundary::Pixels::None, S_OK, "MFX_ERR_NONE"},
    {"null pixels", ZAV_FOURCC_RGB4, 32, 16, Boundary::Pixels::None, E_POINTER, "MFX_ERR_UNDEFINED_BEHAVIOR"},
    {"null pixels RGB3", ZAV_FOURCC_RGB3, 1, 1, Boundary::Pixels::None, E_POINTER, "MFX_ERR_UNDEFINED_BEHAVIOR"},
    {"one pixel wider", ZAV_FOURCC_RGB4, 33, 16, Boundary::Pixels::Exact, E_FAIL, "MFX_ERR_INCOMPATIBLE_VIDEO_PARAM"},
    {"one row taller", ZAV_FOURCC_RGB3, 32, 17, Boundary::Pixels::Exact, E_FAIL, "MFX_ERR_INCOMPATIBLE_VIDEO_PARAM"},
    {"width beyond any surface", ZAV_FOURCC_RGB4, INT32_MAX, 1, Boundary::Pixels::Tiny, E_FAIL, "MFX_ERR_INCOMPATIBLE_VIDEO_PARAM"},
    {"height beyond any surface", ZAV_FOURCC_RGB3, 1, INT32_MAX, Boundary::Pixels::Tiny, E_FAIL, "MFX_ERR_INCOMPATIBLE_VIDEO_PARAM"},
};

TEST_F(Boundary, EncodeTakesOnlyFramesThatFitTheSession) {
    // All the cases share one session. The refused frames come last in the table, so the S_OK from
    // StopEncoding at the end also shows that the refusals left the session usable.
    Enter(State::Started);
    for (const FrameCase& c : kFrameCases) {
        SCOPED_TRACE(c.name);
        // Set before each case, so a status left by the case before cannot be taken for this
        // one's. For null pixels, which are refused ahead of the encoder, this same value has to
        // be read back.
        g_nLastStatus = kStatusBefore;
        EXPECT_EQ(c.expected, EncodeSized(c.fourCC, c.width, c.height, c.pixels));
        EXPECT_EQ(c.statusName, PluginHost::Stat(1));
        std::vector<HostFrame> frames;
        host_.FetchAll(&frames);
        // Fetching after every case keeps the queue empty, so a frame found here belongs to this
        // case. Frames without any pixels count as accepted and give one as well.
        EXPECT_EQ(c.expected == S_OK ? 1u : 0u, frames.size());
    }
    EXPECT_EQ(S_OK, StopEncoding(0));
}

TEST_F(Boundary, EncodeRefusesUnknownFormatsWithoutTouchingTheLastStatus) {
    Enter(State::Started);
    // The list holds other formats, 0, all bits set, and the known RGB4 code in lower case, which
    // shows that the code is compared exactly.
    for (uint32_t fourCC : {ZAV_FOURCC('N', 'V', '1', '2'), 0u, ZAV_FOURCC('R', 'G', 'B', '2'),
                            ZAV_FOURCC('r', 'g', 'b', '4'), ZAV_FOURCC_AVC, 0xFFFFFFFFu}) {
        SCOPED_TRACE(fourCC);
        // Neither success nor a size error gives this status in the cases above, so any write by
        // Encode would show.
        g_nLastStatus = MFX_ERR_ABORTED;
        EXPECT_EQ(E_INVALIDARG, EncodeSized(fourCC, kWidth, kHeight));
        EXPECT_EQ(MFX_ERR_ABORTED, g_nLastStatus);
    }
}

// One start followed by one frame. The two results are separate because a start may succeed with a
// surface too small for the announced frame, and it is then Encode that has to refuse.
struct StartCase {
    const char* name;
    uint32_t srcW, srcH, dstW, dstH, fps;
    HRESULT start;   // with the fake SDK, which accepts any size
    HRESULT encode;  // a frame of the announced source size (cut to 16 bits)
};

// Sizes at and past what the SDK's 16-bit frame fields hold. A size whose
// rounding wraps to 0 must not give an empty surface that a frame is then
// copied into; a size past 16 bits leaves a smaller surface, and a frame of
// the announced size must then be refused, not written past it.
const StartCase kStartCases[] = {
    {"zero sizes", 0, 0, 0, 0, 30, E_FAIL, E_FAIL},
    {"one pixel", 1, 1, 1, 1, 30, S_OK, S_OK},
    {"zero frame rate", 32, 16, 32, 16, 0, S_OK, S_OK},
    {"largest frame rate", 32, 16, 32, 16, 0xFFFFFFFFu, S_OK, S_OK},
    {"widest that rounds within 16 bits", 65504, 2, 64, 2, 30, S_OK, S_OK},
    {"width whose rounding wraps 16 bits", 65521, 2, 64, 2, 30, E_FAIL, E_FAIL},
    {"width 65535", 65535, 2, 64, 2, 30, E_FAIL, E_FAIL},
    {"width past 16 bits", 0x10010, 2, 64, 2, 30, S_OK, E_FAIL},
    {"height past 16 bits", 2, 0x10010, 2, 64, 30, S_OK, E_FAIL},
    {"largest width", 0xFFFFFFFFu, 2, 64, 2, 30, E_FAIL, E_FAIL},
    {"negative width, as a signed host reads it", 0x80000000u, 2, 64, 2, 30, E_FAIL, E_FAIL},
    {"negative height, as a signed host reads it", 2, 0xFFFFFFF0u, 2, 64, 30, E_FAIL, E_FAIL},
    {"largest destination", 32, 16, 0xFFFFFFFFu, 0xFFFFFFFFu, 30, E_FAIL, E_FAIL},
};

TEST_F(Boundary, StartWithExtremeSizesNeverLeadsToAnOverrun) {
    FakeRetryClock clock;  // an Encode without a session retries its surface search
    Enter(State::Init);
    for (const StartCase& c : kStartCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.start, StartWith(0, c.srcW, c.srcH, c.dstW, c.dstH, c.fps));
        const auto w = static_cast<int32_t>(std::min<uint32_t>(c.srcW, 65535));
        const auto h = static_cast<int32_t>(std::min<uint32_t>(c.srcH, 65535));
        EXPECT_EQ(c.encode, EncodeSized(ZAV_FOURCC_RGB4, w, h));
        std::vector<HostFrame> frames;
        host_.FetchAll(&frames);
        EXPECT_EQ(c.encode == S_OK ? 1u : 0u, frames.size());
        StopEncoding(0);
    }
}

TEST_F(Boundary, InitRefusesPathsThatDoNotFit) {
    const std::string folder = std::filesystem::path(host_.ConfigPath()).parent_path().string() + "/";
    // Pads the folder with 'p' to exactly the wanted length. The subtraction is unsigned and would
    // wrap for a folder longer than that, so the check below has to pass before the first use.
    auto pathOf = [&](size_t length) { return folder + std::string(length - folder.size(), 'p'); };
    ASSERT_LT(folder.size(), 200u);

    // Without an encoder: a refused path creates none and keeps the old path.
    Enter(State::NoInit);
    // A std::string copy, so the comparison still has the old path if Init changes the buffer.
    const std::string before = g_szConfigPath;
    EXPECT_EQ(E_INVALIDARG, Init(pathOf(260).c_str()));
    EXPECT_EQ(E_INVALIDARG, Init(pathOf(1000).c_str()));
    EXPECT_EQ(before, g_szConfigPath);
    // E_UNEXPECTED is the answer without an encoder, which shows that the refused calls made none.
    EXPECT_EQ(E_UNEXPECTED, StopEncoding(0));

    // 259 characters is the longest path accepted, 260 bytes with the terminator. S_OK rather than
    // S_FALSE again shows that no encoder existed before this call.
    EXPECT_EQ(S_OK, Init(pathOf(259).c_str()));
    EXPECT_EQ(pathOf(259), g_szConfigPath);
    // The same refusal with an encoder present must keep the path that was accepted just before.
    EXPECT_EQ(E_INVALIDARG, Init(pathOf(260).c_str()));
    EXPECT_EQ(pathOf(259), g_szConfigPath);
    // The encoder exists by now, so a path that fits is answered with S_FALSE but still replaces
    // the old one.
    EXPECT_EQ(S_FALSE, Init(host_.ConfigPath().c_str()));
    EXPECT_EQ(host_.ConfigPath(), g_szConfigPath);
}

TEST_F(Boundary, ReleaseFrameFreesOnlyWhatTheHostHolds) {
    Enter(State::Started);
    ASSERT_EQ(S_OK, EncodeSized(ZAV_FOURCC_RGB4, kWidth, kHeight));
    ASSERT_EQ(S_OK, EncodeSized(ZAV_FOURCC_RGB4, kWidth, kHeight));
    Guarded<ENCODER_OUTPUT_FRAME> first, second;
    ASSERT_EQ(S_OK, GetFrame(0, &first.record));
    ASSERT_EQ(S_OK, GetFrame(0, &second.record));
    // Copied before the release, which clears the handle in the record it is given. The copy is
    // how a host might still hold a handle that is no longer its own.
    const ENCODER_OUTPUT_FRAME staleCopy = first.record;

    EXPECT_EQ(S_OK, ReleaseFrame(0, &first.record));
    EXPECT_EQ(nullptr, first.record.hFrame);
    EXPECT_EQ(E_POINTER, ReleaseFrame(0, &first.record)) << "second release of the same record";
    // A second copy is passed in, so that the first stays as the reference for checking that a
    // refused record was not changed.
    ENCODER_OUTPUT_FRAME stale = staleCopy;
    EXPECT_EQ(E_INVALIDARG, ReleaseFrame(0, &stale)) << "a copy of a released record";
    EXPECT_EQ(staleCopy.hFrame, stale.hFrame) << "a refused release changes nothing";
    // Inside a frame's memory but not its handle.
    ENCODER_OUTPUT_FRAME inner = second.record;
    // The address is real and belongs to a frame the host holds, so this shows that only the exact
    // handle is accepted.
    inner.hFrame = second.record.lpData;
    EXPECT_EQ(E_INVALIDARG, ReleaseFrame(0, &inner));
    // The frame still held is intact and releases normally.
    EXPECT_EQ(8u, second.record.dwDataSize);
    // Reads the payload after the three refusals, so a refusal that freed this frame anyway would
    // show here in a sanitizer build.
    EXPECT_GE(FakeFrameIndex(second.record.lpData, second.record.dwDataSize), 0);
    EXPECT_EQ(S_OK, ReleaseFrame(0, &second.record));
    EXPECT_TRUE(first.GuardsIntact());
    EXPECT_TRUE(second.GuardsIntact());
}

}  // namespace
}  // namespace reliability
