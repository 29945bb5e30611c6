/*
 * Tests the experiment model and the weighted draw in memory, without starting the module. Two
 * small builders make local and remote configurations, and the tests change public fields directly
 * to reach each state. The draws share one global random generator, so the tests that depend on
 * drawn values seed it first and do not depend on the order in which they run.
 */
#include <gtest/gtest.h>

#include <array>
#include <stdexcept>

#include "analytics/experiment/experiment.h"
#include "kinet/random.h"

namespace {

namespace TE = Terravel::Experiment;
using G = ExperimentGroup;

// The number of weights sets the allowed groups: two weights allow A and B, which are 1 and 2.
TE::LocalExperiment local(std::vector<std::int32_t> weights) {
    TE::LocalExpConfig config;
    config.id = 5;
    config.experimentName = "e";
    config.weights = std::move(weights);
    return TE::LocalExperiment(config);
}

// All three sources hold different groups, and the strongest is removed step by step, so each
// answer can come from one source only.
TEST(ExperimentModel, LocalGroupPrecedenceDistributeThenForceThenOrigin) {
    auto e = local({1, 1, 1});
    e.group = G::B;
    e.forceGroup = G::C;
    e.DistributeGroup = G::A;
    EXPECT_EQ(e.Group(), G::A);
    EXPECT_EQ(e.Source(), TE::GroupSource::DistributeGroup);
    e.DistributeGroup = G::Invalidate;
    EXPECT_EQ(e.Group(), G::C);
    EXPECT_EQ(e.Source(), TE::GroupSource::ForceGroup);
    EXPECT_TRUE(e.SetForceGroup(G::Invalidate));
    EXPECT_EQ(e.Group(), G::B);
    EXPECT_EQ(e.Source(), TE::GroupSource::OriginGroup);
}

TEST(ExperimentModel, SetForceGroupRules) {
    auto e = local({1, 1});
    // The return value tells whether something changed; a new experiment has no forced group, so
    // clearing it is no change.
    EXPECT_FALSE(e.SetForceGroup(G::Invalidate));
    EXPECT_TRUE(e.SetForceGroup(G::B));
    EXPECT_FALSE(e.SetForceGroup(G::B));
    // C is group 3 and there are two weights. The refused call must leave the earlier B in place.
    EXPECT_THROW(e.SetForceGroup(G::C), std::invalid_argument);
    EXPECT_EQ(e.ForceGroup(), G::B);
}

// Weights in the same proportion do not conflict, as with {1, 2} and {2, 4}, while another number
// of groups does, even with equal weights. The large rows fit 32 bits one by one, but twice
// 2000000000 does not.
TEST(ExperimentModel, IsConflictTable) {
    struct Case {
        std::vector<std::int32_t> stored, other;
        bool conflict;
    };
    const Case cases[] = {
        {{1, 1}, {50, 50}, false},
        {{1, 2}, {2, 4}, false},
        {{1, 1}, {1, 2}, true},
        {{1, 1, 1}, {1, 1}, true},
        {{2, 4}, {3, 4}, false},
        {{0, 100}, {0, 50}, true},
        {{0, 0}, {0, 0}, false},
        {{0, 1}, {1, 1}, true},
        {{}, {}, false},
        // The ratio times a weight needs 64 bits.
        {{2000000000, 2000000000}, {1000000000, 1000000000}, false},
        {{1000000000, 1000000000}, {2000000000, 2000000000}, false},
        {{1, 2000000000}, {2, 2000000000}, true},
    };
    for (const auto& c : cases) {
        const auto e = local(c.stored);
        EXPECT_EQ(e.IsConflict(c.other), c.conflict) << ::testing::PrintToString(c.stored) << " vs "
                                                     << ::testing::PrintToString(c.other);
    }
}

// Unlike forcing, distributing an invalid group is refused without an exception. Invalidate is
// refused too, so B stays.
TEST(ExperimentModel, DistributeGroupOutsideTheRangeIsRefused) {
    auto e = local({1, 1});
    e.DistributeGroupTo(G::C);
    EXPECT_EQ(e.DistributeGroup, G::Invalidate);
    e.DistributeGroupTo(G::B);
    EXPECT_EQ(e.DistributeGroup, G::B);
    e.DistributeGroupTo(G::Invalidate);
    EXPECT_EQ(e.DistributeGroup, G::B);
}

TE::RemoteExpConfig remoteConfig(int variants) {
    TE::RemoteExpConfig config;
    config.id = 11;
    config.experimentName = "inter_ads_cd";
    // Groups count from 1 and values from 0, so group B carries the value "1".
    for (int i = 0; i < variants; ++i)
        config.variantInfos.push_back({static_cast<G>(i + 1), {{"inter_ads_cd", std::to_string(i)}}});
    return config;
}

TEST(ExperimentModel, CorrectDropsGroupsBeyondTheVariants) {
    TE::RemoteExperiment e(remoteConfig(2));
    e.group = G::C;
    // True means that something was dropped: C is group 3 and there are two variants. With both
    // fields at B nothing changes, until Sync leaves one variant and B falls out of range.
    EXPECT_TRUE(e.Correct());
    EXPECT_EQ(e.group, G::Invalidate);
    e.group = G::B;
    e.forceGroup = G::B;
    EXPECT_FALSE(e.Correct());
    e.Sync(remoteConfig(1));
    EXPECT_TRUE(e.Correct());
    EXPECT_EQ(e.forceGroup, G::Invalidate);
}

TEST(ExperimentModel, EntriesDescOfTheCurrentVariant) {
    TE::RemoteExperiment e(remoteConfig(3));
    EXPECT_EQ(e.GetEntriesDesc(), "");
    e.group = G::B;
    EXPECT_EQ(e.GetEntriesDesc(), "inter_ads_cd=1\n");
}

TEST(ExperimentModel, Checks) {
    auto good = remoteConfig(3);
    EXPECT_TRUE(TE::Check(good));
    // Each bad configuration is a copy of the good one with a single change, so a failure points
    // to one rule. Here the second variant has two arguments and the others one.
    auto uneven = good;
    uneven.variantInfos[1].arguments.push_back({"k", "v"});
    EXPECT_FALSE(TE::Check(uneven));
    auto invalid = good;
    invalid.variantInfos[0].group = G::Invalidate;
    EXPECT_FALSE(TE::Check(invalid));
    auto badId = good;
    badId.id = 1000;
    EXPECT_FALSE(TE::Check(badId));
    TE::LocalExpConfig l;
    l.id = 1;
    l.experimentName = " ";
    l.weights = {1};
    EXPECT_FALSE(TE::Check(l));
    l.experimentName = "x";
    EXPECT_TRUE(TE::Check(l));
    l.weights.clear();
    EXPECT_FALSE(TE::Check(l));
    EXPECT_EQ(TE::ToString(TE::LocalExpConfig{1, "x", {1, 3}, ExperimentObject::OnlyNewUser,
                                              GroupConflictStrategy::RegroupNewUser}),
              "weights: 1:3, targetObject: OnlyNewUser, strategy: RegroupNewUser");
}

// Records hold Invalidate as 0, B as 2 and C as 3, so renumbering the groups would change the
// meaning of files already written. The remote record leaves out the variants, and the local one
// the distributed group.
TEST(ExperimentModel, StoredFormsHoldGroupsAsNumbers) {
    auto e = local({50, 50});
    e.group = G::B;
    const nlohmann::json j = e;
    EXPECT_EQ(j, nlohmann::json::parse(R"({"id":5,"experimentName":"e","forceGroup":0,"group":2,"weights":[50,50]})"));
    EXPECT_EQ(j.get<TE::LocalExperiment>().group, G::B);
    TE::RemoteExperiment r(remoteConfig(3));
    r.group = G::C;
    EXPECT_EQ(nlohmann::json(r),
              nlohmann::json::parse(R"({"id":11,"experimentName":"inter_ads_cd","forceGroup":0,"group":3})"));
    const auto d = nlohmann::json::parse(
                       R"({"configs":[{"experimentName":"e","enable":true,"distributeGroup":2,"distributeObject":1}]})")
                       .get<TE::DistributionConfig>();
    ASSERT_EQ(d.configs.size(), 1u);
    EXPECT_EQ(d.configs[0].distributeGroup, G::B);
    EXPECT_EQ(d.configs[0].distributeObject, TE::DistributeObject::NewUser);
}

// For a share of one half the standard deviation over 100000 draws is about 0.0016, so the
// tolerance of 0.01 is some six times that. Two weights of 2000000000 add up to more than 32 bits
// can hold.
TEST(ExperimentDraw, SharesWithinOnePercentOverManyDraws) {
    struct Case {
        std::vector<std::int32_t> weights;
        std::vector<double> shares;
    };
    const Case cases[] = {
        {{50, 50}, {0.5, 0.5}},
        {{1, 3}, {0.25, 0.75}},
        {{0, 1}, {0.0, 1.0}},
        {{2000000000, 2000000000}, {0.5, 0.5}},
        {{-5, 1}, {0.0, 1.0}},  // a negative weight counts as 0
    };
    constexpr int kDraws = 100000;
    for (const auto& c : cases) {
        Kinet::Random::InitState(42);
        std::vector<int> counts(c.weights.size(), 0);
        for (int i = 0; i < kDraws; ++i) {
            const int g = static_cast<int>(TE::LocalExperimentHelper::Regroup(c.weights));
            // Groups start at 1, hence the index g - 1 below. These assertions stop the test
            // before a wrong group could write outside the counts.
            ASSERT_GE(g, 1);
            ASSERT_LE(g, static_cast<int>(c.weights.size()));
            ++counts[static_cast<std::size_t>(g - 1)];
        }
        for (std::size_t i = 0; i < counts.size(); ++i)
            EXPECT_NEAR(counts[i] / double(kDraws), c.shares[i], 0.01) << ::testing::PrintToString(c.weights);
    }
}

TEST(ExperimentDraw, TheSameSeedGivesTheSameGroups) {
    // Twenty draws are compared, as a single one among three equal groups would agree by chance
    // one time in three.
    std::array<G, 20> first{}, second{};
    Kinet::Random::InitState(7);
    for (auto& g : first) g = TE::LocalExperimentHelper::Regroup({1, 1, 1});
    Kinet::Random::InitState(7);
    for (auto& g : second) g = TE::LocalExperimentHelper::Regroup({1, 1, 1});
    EXPECT_EQ(first, second);
}

// The two failures differ in type: no groups at all is a bad argument, while weights that add up
// to zero leave no group to pick.
TEST(ExperimentDraw, EmptyOrAllZeroWeightsFail) {
    EXPECT_THROW(TE::LocalExperimentHelper::Regroup({}), std::invalid_argument);
    EXPECT_THROW(TE::LocalExperimentHelper::Regroup({0, 0}), std::out_of_range);
}

// The lower bound is included and the upper one is not, and the upper one lies beyond 32 bits.
// Equal bounds return that bound.
TEST(RandomRange64, StaysInItsRange) {
    Kinet::RandomSource source(3);
    for (int i = 0; i < 1000; ++i) {
        const auto v = source.Range64(-5, 4000000000LL);
        ASSERT_GE(v, -5);
        ASSERT_LT(v, 4000000000LL);
    }
    EXPECT_EQ(source.Range64(9, 9), 9);
}

}  // namespace
