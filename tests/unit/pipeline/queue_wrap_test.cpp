// The encoder's queues are rings: once the head has moved on and the items
// wrap round the end of the storage, a queue that grows must keep every item
// and their order. Seen on the ring itself against a plain model, on the
// output queue with a host that fetches only every few frames, and on the
// task queue of a deep async depth.
#include <deque>
#include <memory>
#include <vector>

#include "encoder/zav_encoder.h"
#include "encoder/zav_queue.h"
#include "pipeline_fixture.h"

namespace {

using fake_mfx::Fn;

TEST(QueueRing, KeepsOrderWhenItGrowsFromEveryHeadPosition) {
    // For each head position: move the head there, fill the ring so that
    // it wraps, then grow it twice over while taking an item now and then.
    for (int head : {0, 1, 7, 15, 16, 17, 31, 40}) {
        SCOPED_TRACE(testing::Message() << "head at " << head);
        CZavQueue<int> queue;
        std::deque<int> model;
        int next = 0;
        auto add = [&] {
            ASSERT_TRUE(queue.AddTail(next));
            model.push_back(next++);
        };
        auto take = [&] {
            ASSERT_FALSE(queue.IsEmpty());
            EXPECT_EQ(model.front(), queue.RemoveHead());
            model.pop_front();
        };
        for (int i = 0; i < head; ++i) ASSERT_NO_FATAL_FAILURE(add());
        for (int i = 0; i < head; ++i) ASSERT_NO_FATAL_FAILURE(take());
        for (int i = 0; i < 100; ++i) {
            ASSERT_NO_FATAL_FAILURE(add());
            if (i % 5 == 4) {
                ASSERT_NO_FATAL_FAILURE(take());
            }
            ASSERT_EQ(model.size(), queue.GetCount());
        }
        // Room reserved ahead of need changes nothing either.
        ASSERT_TRUE(queue.Reserve(queue.GetCount() + 200));
        while (!model.empty()) ASSERT_NO_FATAL_FAILURE(take());
        EXPECT_TRUE(queue.IsEmpty());
    }
}

// A host that calls GetFrame once every four frames: the output queue
// wraps and grows several times during the recording.
TEST_F(PipelineTest, OutputQueueKeepsEveryFrameInOrderForAHostThatFetchesSeldom) {
    constexpr int kFrames = 150;
    ASSERT_EQ(S_OK, Start());
    std::vector<DeliveredFrame> frames;
    for (int i = 0; i < kFrames; ++i) {
        ASSERT_EQ(S_OK, EncodeRgb4(16, 16, 1000u * static_cast<uint64_t>(i + 1)));
        if (i % 4 != 3) continue;
        ENCODER_OUTPUT_FRAME out{};
        ASSERT_EQ(S_OK, GetFrame(0, &out));
        frames.push_back({out.qwTimestamp, out.bKeyFrame != 0,
                          std::vector<uint8_t>(out.lpData, out.lpData + out.dwDataSize)});
        ASSERT_EQ(S_OK, ReleaseFrame(0, &out));
    }
    ASSERT_EQ(S_OK, StopEncoding(0));
    for (DeliveredFrame& f : FetchAll()) frames.push_back(f);

    ASSERT_EQ(static_cast<size_t>(kFrames), frames.size());
    for (int i = 0; i < kFrames; ++i) {
        EXPECT_EQ(1000u * static_cast<uint64_t>(i + 1), frames[i].timestamp) << "frame " << i;
        std::vector<uint8_t> payload = fake_mfx::DefaultFrameBytes(i);
        payload[3] = 0x04;  // the start code as the unit's length
        EXPECT_EQ(payload, frames[i].payload) << "frame " << i;
    }
}

// An async depth deeper than the ring's first storage: tasks queued after
// some completed wrap round, and the queue grows twice while wrapped.
TEST(TaskQueue, KeepsEveryTaskInOrderWhenItGrowsWrapped) {
    constexpr int32_t kDepth = 60;
    fake_mfx::Reset();
    // The async depth is set by a start; one whose session cannot open keeps
    // it, which is all the task queue needs.
    fake_mfx::GetScript().Push(Fn::Init, MFX_ERR_UNSUPPORTED);
    CZavEncoder encoder;
    ASSERT_NE(encoder.StartEncoder(64, 64, 64, 64, 30, 0, 4, 5000, 0, 0, kDepth), MFX_ERR_NONE);

    std::deque<CZavEncoderTask*> model;
    auto check = [&](CZavEncoderTask* returned) {
        if (returned == nullptr) return;
        ASSERT_FALSE(model.empty()) << "a task came back twice or from nowhere";
        EXPECT_EQ(model.front(), returned);
        delete returned;
        model.pop_front();
    };
    auto push = [&] {
        auto* task = new CZavEncoderTask();
        model.push_back(task);
        check(encoder.PushTask(task));
    };
    auto drainOne = [&] {
        CZavEncoderTask* returned = encoder.PushTask(nullptr);
        ASSERT_NE(returned, nullptr);
        check(returned);
    };
    // The head moves to 11, then the queue fills past 16 and 32 while
    // wrapped, and past the depth, where each push completes the oldest.
    for (int i = 0; i < 11; ++i) ASSERT_NO_FATAL_FAILURE(push());
    for (int i = 0; i < 11; ++i) ASSERT_NO_FATAL_FAILURE(drainOne());
    for (int i = 0; i < 80; ++i) {
        ASSERT_NO_FATAL_FAILURE(push());
        if (i % 7 == 6) {
            ASSERT_NO_FATAL_FAILURE(drainOne());
        }
    }
    while (!model.empty()) ASSERT_NO_FATAL_FAILURE(drainOne());
    EXPECT_EQ(encoder.PushTask(nullptr), nullptr);
}

}  // namespace
