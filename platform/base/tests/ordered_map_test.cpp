/*
 * Drives OrderedMap through overwrites, erases, lookups and default insertions, comparing its
 * iteration order with a plain vector that records the expected keys. The Keys helper turns a map
 * into such a list by walking it from first to last. A second test checks that sorting by value
 * returns a new map and keeps ties in insertion order.
 */
#include "kinet/ordered_map.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Kinet::OrderedMap;

namespace {

template <typename K, typename V>
std::vector<K> Keys(const OrderedMap<K, V>& map) {
    std::vector<K> keys;
    for (const auto& [k, v] : map) keys.push_back(k);
    return keys;
}

}  // namespace

// Small maps are searched linearly and large ones through a hash index: both must
// keep insertion order through overwrites, erases and default insertions.
TEST(OrderedMap, OrderHoldsOnBothSidesOfTheIndexThreshold) {
    for (int n : {5, 40}) {
        OrderedMap<int, std::string> map;
        std::vector<int> want;
        for (int i = 0; i < n; ++i) {
            // 7 shares no factor with 5 or 40, so the n keys are distinct: for n = 5 they run 0,
            // 2, 4, 1, 3.
            const int key = (i * 7) % n;  // not in sorted order
            map.Set(key, "v" + std::to_string(i));
            want.push_back(key);
        }
        map.Set(want[2], "replaced");
        EXPECT_EQ(Keys(map), want) << n;
        EXPECT_EQ(map.Get(want[2]), "replaced");
        EXPECT_EQ(map.At(2).second, "replaced");

        ASSERT_TRUE(map.Erase(want[1]));
        EXPECT_FALSE(map.Erase(want[1]));
        want.erase(want.begin() + 1);
        EXPECT_EQ(Keys(map), want) << n;
        // The erase shifts the later entries one place, so each remaining key must still be found
        // at its new position.
        for (std::size_t i = 0; i < want.size(); ++i) EXPECT_TRUE(map.Contains(want[i])) << n << " " << i;
        EXPECT_EQ(map.Find(n + 1), nullptr);
        EXPECT_THROW(map.Get(n + 1), std::out_of_range);

        // An absent key starts as an empty string at the end of the order, while a present one is
        // changed in place.
        map[n + 1] += "new";
        map[want[0]] += "!";
        want.push_back(n + 1);
        EXPECT_EQ(Keys(map), want) << n;
        EXPECT_EQ(map.Get(n + 1), "new");
        EXPECT_EQ(map.Get(want[0]).back(), '!');
    }
}

TEST(OrderedMap, StableSortKeepsInsertionOrderAmongEqualValues) {
    OrderedMap<std::string, int> map;
    map.Set("c", 2);
    map.Set("a", 1);
    map.Set("d", 2);
    map.Set("b", 1);
    const auto sorted = map.StableSortedByValue([](int x, int y) { return x < y; });
    EXPECT_EQ(Keys(sorted), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(Keys(map), (std::vector<std::string>{"c", "a", "d", "b"}));  // the source is untouched
    EXPECT_EQ(sorted.Get("d"), 2);
}
