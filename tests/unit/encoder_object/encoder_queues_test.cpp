// The encoder object's own state and queues: a new object, the async-depth
// rule of the task queue, the free-surface search, and what destruction
// frees (the sanitizer build's leak check sees anything left behind).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "encoder/zav_encoder.h"
#include "fake_mfx/fake_mfx.h"

namespace {

// The async depth is set by a start; a start whose session cannot open
// still keeps it, which is all these tests need of the session.
std::unique_ptr<CZavEncoder> EncoderWithDepth(int32_t depth) {
    fake_mfx::Reset();
    fake_mfx::GetScript().Push(fake_mfx::Fn::Init, MFX_ERR_UNSUPPORTED);
    auto encoder = std::make_unique<CZavEncoder>();
    EXPECT_NE(encoder->StartEncoder(64, 64, 64, 64, 30, 0, 4, 5000, 0, 0, depth), MFX_ERR_NONE);
    return encoder;
}

ZAV_ENCODED_FRAME* NewFrame(uint32_t payloadBytes) {
    auto* frame = new ZAV_ENCODED_FRAME{};
    if (payloadBytes > 0) {
        frame->lpData = new uint8_t[payloadBytes]();
        frame->dwDataSize = payloadBytes;
    }
    return frame;
}

TEST(EncoderObject, NewObjectHasNoFramesHeaderOrDescription) {
    fake_mfx::Reset();
    CZavEncoder encoder;
    EXPECT_EQ(encoder.PopFrame(), nullptr);
    EXPECT_EQ(encoder.GetStreamHeaderSize(), 0u);
    EXPECT_STREQ(encoder.GetDescription(), "");
    const uint8_t* header = encoder.GetStreamHeader();
    for (uint32_t i = 0; i < kZavHeaderCapacity; ++i) {
        ASSERT_EQ(header[i], 0) << "byte " << i;
    }
    EXPECT_EQ(encoder.PushTask(nullptr), nullptr);
}

TEST(EncoderObject, PushTaskFollowsTheAsyncDepth) {
    struct Case {
        int32_t depth;
        // For each push (task index, or -1 for a drain request): the task
        // index expected back, or -1 for null.
        std::vector<std::pair<int, int>> steps;
    };
    const Case cases[] = {
        {4, {{0, -1}, {1, -1}, {2, -1}, {3, 0}, {-1, 1}, {-1, 2}, {-1, 3}, {-1, -1}}},
        {2, {{0, -1}, {1, 0}, {2, 1}, {-1, 2}, {-1, -1}}},
        {1, {{0, 0}, {1, 1}, {-1, -1}}},
        {0, {{0, 0}, {-1, -1}}},
        {-1, {{0, 0}, {1, 1}, {-1, -1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "depth " << c.depth);
        std::unique_ptr<CZavEncoder> encoder = EncoderWithDepth(c.depth);
        std::vector<std::unique_ptr<CZavEncoderTask>> tasks(8);
        for (auto& task : tasks) {
            task = std::make_unique<CZavEncoderTask>();
        }
        for (size_t step = 0; step < c.steps.size(); ++step) {
            auto [pushed, expected] = c.steps[step];
            CZavEncoderTask* argument = pushed < 0 ? nullptr : tasks[static_cast<size_t>(pushed)].get();
            CZavEncoderTask* returned = encoder->PushTask(argument);
            CZavEncoderTask* wanted = expected < 0 ? nullptr : tasks[static_cast<size_t>(expected)].get();
            EXPECT_EQ(returned, wanted) << "step " << step;
        }
    }
}

TEST(EncoderObject, DestructionFreesQueuedTasksAndFrames) {
    std::unique_ptr<CZavEncoder> encoder = EncoderWithDepth(4);
    for (int i = 0; i < 3; ++i) {
        auto* task = new CZavEncoderTask();
        ASSERT_NE(task->AllocBitstream(1024), nullptr);
        ASSERT_EQ(encoder->PushTask(task), nullptr);
    }
    encoder->AddTail(NewFrame(16));
    encoder->AddTail(NewFrame(0));
    encoder.reset();
}

TEST(EncoderObject, FramesLeaveTheOutputQueueOldestFirstAndTheRestAreFreed) {
    fake_mfx::Reset();
    CZavEncoder encoder;
    ZAV_ENCODED_FRAME* first = NewFrame(4);
    ZAV_ENCODED_FRAME* second = NewFrame(8);
    encoder.AddTail(first);
    encoder.AddTail(second);
    EXPECT_EQ(encoder.PopFrame(), first);
    encoder.AddTail(NewFrame(2));
    // FreeAllFrames frees what is still queued (the leak check sees it
    // otherwise); the popped frame is its holder's to free.
    encoder.FreeAllFrames();
    EXPECT_EQ(encoder.PopFrame(), nullptr);
    FreeEncodedFrame(first);
}

TEST(EncoderObject, FindFreeSurfaceReturnsTheFirstUnlocked) {
    struct Case {
        std::vector<mfxU16> locked;
        mfxU16 count;
        int32_t expected;
    };
    const Case cases[] = {
        {{1, 0, 0}, 3, 1}, {{0, 1}, 2, 0}, {{1, 1, 1}, 3, -1}, {{0}, 0, -1}, {{1, 1, 0}, 2, -1}, {{3, 0}, 2, 1},
    };
    for (const Case& c : cases) {
        std::vector<mfxFrameSurface1> surfaces(c.locked.size());
        std::vector<mfxFrameSurface1*> pool;
        for (size_t i = 0; i < surfaces.size(); ++i) {
            std::memset(&surfaces[i], 0, sizeof(surfaces[i]));
            surfaces[i].Data.Locked = c.locked[i];
            pool.push_back(&surfaces[i]);
        }
        EXPECT_EQ(CZavEncoder::FindFreeSurface(pool.data(), c.count), c.expected)
            << testing::PrintToString(c.locked) << " count " << c.count;
    }
    EXPECT_EQ(CZavEncoder::FindFreeSurface(nullptr, 3), -1);
}

TEST(EncodedFrame, FreeAcceptsNullAndFramesWithoutPayload) {
    FreeEncodedFrame(nullptr);
    FreeEncodedFrame(NewFrame(0));
    FreeEncodedFrame(NewFrame(32));
}

}  // namespace
