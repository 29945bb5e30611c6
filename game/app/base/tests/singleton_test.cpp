#include "game/app/base/singleton.h"

#include <gtest/gtest.h>

namespace {

class Counter : public Singleton<Counter> {
public:
    void Init() override { ++inits; }
    int inits = 0;
    int value = 0;
};

TEST(Singleton, CreatesOnFirstUseWithoutInitAndRenewsAfterDeinit) {
    Counter& first = Counter::Instance();
    EXPECT_EQ(&first, &Counter::Instance());
    EXPECT_EQ(first.inits, 0);
    first.Init();
    first.value = 7;

    first.Deinit();
    Counter& second = Counter::Instance();
    EXPECT_NE(&first, &second);
    EXPECT_EQ(second.inits, 0);
    EXPECT_EQ(second.value, 0);
    EXPECT_EQ(first.value, 7);  // an old reference stays usable

    first.Deinit();  // a stale object's Deinit leaves the current one alone
    EXPECT_EQ(&second, &Counter::Instance());
}

}  // namespace
