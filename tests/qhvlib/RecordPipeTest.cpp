#include "qhvlib/RecordPipe.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Yields a while between batches: the side that does gets behind the other, so the other
// waits on it again and again.
void Dawdle(bool slow) {
    if (slow)
        for (int i = 0; i < 20; ++i) std::this_thread::yield();
}

} // namespace

// Every batch shipped is taken once, in the order it was shipped, whichever side is the
// slower one (a waiting side woken too late or not at all would hang here), and the
// reporting side learns the end after the last one.
TEST(RecordPipe, HandsOverEveryBatchInOrderAtAnyPace) {
    constexpr size_t kShipped = 3000;
    const struct { bool slowFiller, slowTaker; } paces[] = {{false, false}, {true, false}, {false, true}};
    for (const auto pace : paces) {
        qhv::RecordPipe pipe;
        std::mutex mutex;
        std::vector<const qhv::RecordPipe::Batch*> shipped;
        std::thread filler([&] {
            for (size_t i = 0; i < kShipped; ++i) {
                qhv::RecordPipe::Batch* batch = pipe.Fill();
                ASSERT_NE(batch, nullptr);
                if (i + 1 == kShipped) batch->SetEnds();
                {
                    std::lock_guard lock(mutex);
                    shipped.push_back(batch);
                }
                pipe.Ship(batch);
                Dawdle(pace.slowFiller);
            }
            pipe.Finish();
        });
        size_t taken = 0;
        bool inOrder = true, endedLast = false;
        while (qhv::RecordPipe::Batch* batch = pipe.Take()) {
            {
                std::lock_guard lock(mutex);
                inOrder = inOrder && taken < shipped.size() && shipped[taken] == batch;
            }
            ++taken;
            endedLast = batch->ends() && taken == kShipped;
            pipe.Give(batch);
            Dawdle(pace.slowTaker);
        }
        filler.join();
        EXPECT_EQ(taken, kShipped) << pace.slowFiller << pace.slowTaker;
        EXPECT_TRUE(inOrder) << pace.slowFiller << pace.slowTaker;
        EXPECT_TRUE(endedLast) << pace.slowFiller << pace.slowTaker;
    }
}

// A reporting side that stops taking frees a filler that waits for an empty batch, with
// some of the batches given back and some not.
TEST(RecordPipe, CloseFreesAFillerThatWaits) {
    for (const size_t given : {size_t(0), size_t(1), size_t(2)}) {
        qhv::RecordPipe pipe;
        std::thread filler([&] {
            while (qhv::RecordPipe::Batch* batch = pipe.Fill()) pipe.Ship(batch);
            pipe.Finish();
        });
        // Every batch full, then the filler waits for one to come back.
        for (size_t i = 0; i < given; ++i) pipe.Give(pipe.Take());
        pipe.Close();
        filler.join();
        SUCCEED() << given;
    }
}
