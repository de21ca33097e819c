#include "qhvlib/TouchQueue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// "a" a plain event, "F3"/"T3" the halves of the move with cookie 3 ("F0"/"T0": no cookie).
qhv::Touch Event(const std::string& what) {
    qhv::Touch t;
    t.name = what;
    if (what[0] == 'F' || what[0] == 'T') {
        t.flags = what[0] == 'F' ? qhv::Touch::kMovedFrom : qhv::Touch::kMovedTo;
        t.cookie = static_cast<uint32_t>(std::stoul(what.substr(1)));
    }
    return t;
}

qhv::TouchQueue Queue(const std::vector<std::string>& events) {
    qhv::TouchQueue q;
    for (const std::string& e : events) q.push_back(Event(e));
    return q;
}

} // namespace

// A chunk never ends between the two halves of a move, however the moves of several
// threads interleave; it grows to twice its size at most.
TEST(TouchQueue, ChunksKeepMovesWhole) {
    struct Case {
        const char* what;
        std::vector<std::string> events;
        size_t chunk, expected;
    };
    const Case cases[] = {
        {"plain events", {"a", "b", "c", "d"}, 2, 2},
        {"fewer than a chunk", {"a", "F1", "T1"}, 8, 3},
        {"moves interleaved across the end", {"F1", "F2", "T1", "a", "T2", "b"}, 3, 5},
        {"a move begun last", {"a", "b", "F1", "c", "T1", "d"}, 3, 5},
        {"halves without a cookie, adjacent", {"a", "b", "F0", "T0", "c"}, 3, 4},
        {"a move whose other half never comes", {"F1", "a", "b", "c", "d", "e", "f"}, 2, 4},
        {"a second half whose first was taken before", {"T1", "a", "b"}, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qhv::TouchQueue q = Queue(c.events);
        EXPECT_EQ(q.ChunkLength(c.chunk), c.expected);
    }
}

// Events come out in order whatever was taken and put back.
TEST(TouchQueue, TakesFromTheFrontAndPutsBack) {
    qhv::TouchQueue q = Queue({"a", "b", "c", "d", "e", "f"});
    std::vector<qhv::Touch> out;
    q.TakeFront(2, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].name, "a");
    EXPECT_EQ(out[1].name, "b");
    std::vector<qhv::Touch> back{out[1]};
    q.PutFront(back);
    EXPECT_TRUE(back.empty());
    q.TakeFront(3, out); // the room in front is reused now
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].name, "b");
    EXPECT_EQ(out[2].name, "d");
    q.push_back(Event("g"));
    q.Release();
    ASSERT_EQ(q.size(), 3u);
    EXPECT_EQ(q[0].name, "e");
    EXPECT_EQ(q.back().name, "g");
    q.TakeFront(3, out);
    EXPECT_TRUE(q.empty());
    EXPECT_EQ(out.back().name, "g");
}
