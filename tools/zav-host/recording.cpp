#include "recording.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>

#include "annexb.h"
#include "decode_times.h"
#include "host_platform.h"
#include "stream_writer.h"

namespace zavhost {
namespace {

void ShowProgress(long done, long total) {
    const int width = 40;
    if (total > 0) {
        // For 45 of 300 frames, 40 * 45 / 300 fills 6 places, 34 blanks follow, and the figure
        // shown is 15%.
        const int filled = static_cast<int>(width * done / total);
        std::printf("\r[%.*s%*s] %3ld%% %ld/%ld", filled, "########################################",
                    width - filled, "", done * 100 / total, done, total);
    } else {
        std::printf("\r%ld frames", done);
    }
    std::fflush(stdout);
}

StreamTiming TimingOf(const RecordingSetup& setup) {
    StreamTiming timing;
    timing.frameRate = Known(setup.rate) ? setup.rate : Rational{setup.fps, 1};
    timing.timeBase = Known(setup.timeBase) ? setup.timeBase : Rational{timing.frameRate.den, timing.frameRate.num};
    timing.frameTicks = TicksPerFrame(timing.frameRate, timing.timeBase);
    return timing;
}

class Session {
public:
    Session(const PluginModule& plugin, const RecordingSetup& setup, RecordingResult* result)
        : m_api(plugin.Api()), m_plugin(plugin), m_setup(setup), m_result(result), m_timing(TimingOf(setup)),
          m_returned(m_timing.timeBase),
          m_times(m_timing.frameTicks, [this](TimedPacket& p) { return !m_writer || m_writer->Write(p, &m_result->error); }) {}

    bool Run(FrameSource& source) {
        if (!m_setup.output.empty() && !(m_writer = MakeStreamWriter(m_setup.output, &m_result->error))) return false;
        ENCODER_START_PARAMS params{};
        params.dwSrcWidth = static_cast<uint32_t>(m_setup.srcWidth);
        params.dwSrcHeight = static_cast<uint32_t>(m_setup.srcHeight);
        params.dwDstWidth = static_cast<uint32_t>(m_setup.dstWidth);
        params.dwDstHeight = static_cast<uint32_t>(m_setup.dstHeight);
        params.dwFrameRate = static_cast<uint32_t>(m_setup.fps);
        m_result->startResult = m_api.StartEncoding(0, &params);
        m_result->startStatus = m_plugin.Stat(1);
        if (m_result->startResult != S_OK)
            return Fail("StartEncoding failed for " + std::to_string(m_setup.srcWidth) + "x" +
                        std::to_string(m_setup.srcHeight) + " to " + std::to_string(m_setup.dstWidth) + "x" +
                        std::to_string(m_setup.dstHeight) + " at " + std::to_string(m_setup.fps) +
                        " fps: " + m_result->startStatus);
        m_started = m_result->started = true;
        const uint8_t* header = m_api.GetHeader(0);
        const uint32_t headerSize = m_api.GetHeaderSize(0);
        if (!header || headerSize == 0) return Fail("the plug-in gave no stream header");
        // The header names the size of each NAL unit's length; the writers
        // judge the rest of it.
        AvcConfig config;
        std::string unused;
        if (ParseAvcConfig(header, headerSize, &config, &unused)) m_lengthSize = config.lengthSize;
        if (m_writer && !m_writer->Open(m_setup.output, m_setup.dstWidth, m_setup.dstHeight, m_timing, header,
                                        headerSize, &m_result->error))
            return false;
        if (!m_setup.log.empty()) {
            // Binary, so that the log has the same bytes on every system.
            m_log.open(FsPath(m_setup.log), std::ios::binary);
            if (!m_log) return Fail("cannot write " + m_setup.log);
        }

        std::vector<std::uint8_t> bgr;
        std::vector<std::uint8_t> dib;
        std::int64_t ticks = 0;
        const auto start = std::chrono::steady_clock::now();
        for (long i = 0; m_setup.frames < 0 || i < m_setup.frames; ++i) {
            if (!source.Next(&bgr, &ticks)) break;
            PackDib(bgr, m_setup.srcWidth, m_setup.srcHeight, m_setup.bytesPerPixel, &dib);
            ENCODER_INPUT_FRAME frame{};
            const std::int64_t us = TicksToMicroseconds(ticks, m_timing.timeBase);
            frame.qwTimestamp = static_cast<uint64_t>(us);
            m_returned.Sent(us, ticks);
            frame.dwFourCC = m_setup.bytesPerPixel == 3 ? ZAV_FOURCC_RGB3 : ZAV_FOURCC_RGB4;
            frame.dwWidth = m_setup.srcWidth;
            frame.dwHeight = m_setup.srcHeight;
            frame.lpData = dib.data();
            if (m_log) m_log << "in " << frame.qwTimestamp << '\n';
            if (m_api.Encode(0, &frame) != S_OK) return Fail("Encode failed: " + m_plugin.Stat(1));
            ++m_result->framesIn;
            if (!Collect()) return false;
            if (m_setup.progress && (i % 5 == 0)) ShowProgress(i + 1, m_setup.frames);
        }
        m_started = false;
        if (m_api.StopEncoding(0) != S_OK) return Fail("StopEncoding failed: " + m_plugin.Stat(1));
        if (!Collect() || !m_times.Finish() || (m_writer && !m_writer->Close(&m_result->error))) return false;
        if (m_log.is_open() && !m_log.flush()) return Fail("cannot write " + m_setup.log);
        m_result->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (m_setup.progress) {
            ShowProgress(m_result->framesIn, m_result->framesIn);
            std::printf("\n");
        }
        return true;
    }

    ~Session() {
        // After a failure the session may still be open: end it and hand
        // back whatever it queued, so that nothing is left behind.
        if (m_started) m_api.StopEncoding(0);
        ENCODER_OUTPUT_FRAME out{};
        while (m_api.GetFrame(0, &out) == S_OK) m_api.ReleaseFrame(0, &out);
    }

private:
    bool Fail(const std::string& message) {
        // The first error wins, so a later, more general message cannot hide the cause.
        if (m_result->error.empty()) m_result->error = message;
        return false;
    }

    // GetFrame/ReleaseFrame until no frame waits.
    bool Collect() {
        for (;;) {
            ENCODER_OUTPUT_FRAME out{};
            const HRESULT hr = m_api.GetFrame(0, &out);
            if (hr == S_FALSE) return true;
            if (hr != S_OK) return Fail("GetFrame failed");
            TimedPacket packet;
            packet.data.assign(out.lpData, out.lpData + out.dwDataSize);
            const auto us = static_cast<std::int64_t>(out.qwTimestamp);
            // The container gets the source's ticks of the frame, not the
            // plug-in's time rounded through its clock.
            packet.pts = m_returned.Ticks(us);
            const std::int64_t exact = TicksToMicroseconds(packet.pts, m_timing.timeBase);
            if (m_result->firstUs < 0 || exact < m_result->firstUs) m_result->firstUs = exact;
            m_result->lastUs = std::max(m_result->lastUs, exact);
            packet.key = out.bKeyFrame != 0;
            if (m_api.ReleaseFrame(0, &out) != S_OK) return Fail("ReleaseFrame failed");
            if (DropEmptyLastUnit(&packet.data, m_lengthSize)) ++m_result->emptyUnits;
            ++m_result->framesOut;
            m_result->keyFrames += packet.key ? 1 : 0;
            m_result->bytes += packet.data.size();
            // The payload's size is also the frame's size in an elementary
            // stream: a start code is as long as a length prefix.
            if (m_log) m_log << "out " << us << ' ' << (packet.key ? 1 : 0) << ' ' << packet.data.size() << '\n';
            if (!m_times.Add(std::move(packet))) return false;
        }
    }

    const PluginApi& m_api;
    const PluginModule& m_plugin;
    const RecordingSetup& m_setup;
    RecordingResult* m_result;
    StreamTiming m_timing;
    ReturnedTimes m_returned;
    std::unique_ptr<StreamWriter> m_writer;
    DecodeTimes m_times;
    std::ofstream m_log;
    bool m_started = false;
    // The length prefix size assumed when the header cannot be parsed.
    int m_lengthSize = 4;
};

}  // namespace

RecordingResult Record(const PluginModule& plugin, FrameSource& source, const RecordingSetup& setup) {
    RecordingResult result;
    {
        // The inner scope ends the session, and drains the plug-in's queue, before the result is
        // returned. Run's own return value is not needed: callers look at result.error.
        Session session(plugin, setup, &result);
        session.Run(source);
    }
    return result;
}

}  // namespace zavhost
