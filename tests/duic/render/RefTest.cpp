#include "duic/render/Census.h"
#include "duic/render/RefCounted.h"
#include "duic/render/RenderDevice.h"

#include <gtest/gtest.h>

#include <utility>

namespace duic {
namespace {

struct Probe : RefCounted {
    explicit Probe(int* counter) : deaths(counter) {}
    ~Probe() override { ++*deaths; }
    int* deaths;
};

TEST(RefTest, OwnershipRules) {
    int deaths = 0;
    {
        Ref<Probe> a(new Probe(&deaths)); // adopts the creator's reference
        EXPECT_EQ(a->RefCount(), 1);
        Ref<Probe> b = a;
        EXPECT_EQ(a->RefCount(), 2);
        Ref<Probe> c = std::move(b);
        EXPECT_FALSE(b);
        EXPECT_EQ(c->RefCount(), 2);
        c = c; // self-assignment changes nothing
        EXPECT_EQ(c->RefCount(), 2);
        Ref<RefCounted> base = c; // upcast shares
        EXPECT_EQ(a->RefCount(), 3);
        a = Ref<Probe>(new Probe(&deaths)); // the old target keeps two holders
        EXPECT_EQ(deaths, 0);
        c = nullptr;
        base = nullptr; // last holder of the first object
        EXPECT_EQ(deaths, 1);
    }
    EXPECT_EQ(deaths, 2);
}

} // namespace
} // namespace duic
