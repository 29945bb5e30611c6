/*
 * Checks four utilities through their public calls: an object pool, a registry of types by name
 * and marker, a random source and a log escaper. The pool, seeded-source and escaper cases build
 * their own state and can run in any order. The registry and the static random generator are
 * shared by the whole process, so what those cases register or seed outlives them.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kinet/console.h"
#include "kinet/object_pool.h"
#include "kinet/random.h"
#include "kinet/type_registry.h"

using namespace Kinet;

namespace {

struct Pooled {
    // Comes first so that Pooled{++made} sets the id and leaves active false.
    int id;
    bool active = false;
};

}  // namespace

TEST(ObjectPool, ReusesUpToTheMaximumIdleAndDestroysTheRest) {
    int made = 0;
    std::vector<int> destroyed;
    ObjectPool<std::shared_ptr<Pooled>> pool(
        [&] { return std::make_shared<Pooled>(Pooled{++made}); },
        [](auto& p) { p->active = true; },   // like activating a pooled object
        [](auto& p) { p->active = false; },  // and stopping it
        [&](auto& p) { destroyed.push_back(p->id); }, true, 5, 5);

    // Holds its own reference to each item, so an item can still be inspected after the pool has
    // taken it back or destroyed it.
    std::vector<std::shared_ptr<Pooled>> out;
    for (int i = 0; i < 6; ++i) out.push_back(pool.Get());
    EXPECT_EQ(made, 6);
    EXPECT_TRUE(out[0]->active);
    EXPECT_EQ(pool.CountActive(), 6u);
    for (auto& p : out) pool.Release(p);  // six come back, five are kept
    EXPECT_EQ(pool.CountInactive(), 5u);
    EXPECT_EQ(destroyed, std::vector<int>{6});
    EXPECT_FALSE(out[0]->active);
    // Six made less the one destroyed; idle items still count.
    EXPECT_EQ(pool.CountAll(), 5u);

    EXPECT_EQ(pool.Get()->id, 5);  // last returned first
    EXPECT_EQ(made, 6);
    // out[0] has been idle since the loop. The throw must leave the pool as it was: five idle less
    // the one just taken is four.
    EXPECT_THROW(pool.Release(out[0]), std::logic_error);  // already idle
    EXPECT_EQ(pool.CountInactive(), 4u);

    pool.Clear();
    // Item 6 from before plus the idle items 1 to 4; item 5 is out and is not touched.
    EXPECT_EQ(destroyed.size(), 5u);
    EXPECT_EQ(pool.CountAll(), 1u);  // the one still handed out
    EXPECT_EQ(pool.CountInactive(), 0u);
    EXPECT_THROW(ObjectPool<int>([] { return 0; }, {}, {}, {}, true, 1, 0), std::invalid_argument);
}

TEST(ObjectPool, WithoutCollectionCheckAnItemCanSitTwice) {
    ObjectPool<int> pool([] { return 7; }, {}, {}, {}, false, 2, 2000);
    // The value never came from Get, and the pool takes it all the same. With the check off, the
    // equal second release is stored as another entry.
    pool.Release(1);
    pool.Release(1);
    EXPECT_EQ(pool.CountInactive(), 2u);
}

namespace Panels {
struct IPanel {
    virtual ~IPanel() = default;
    virtual std::string Title() const = 0;
};
struct LogPanel : IPanel {
    std::string Title() const override { return "log"; }
};
template <typename T>
struct GenericPanel : IPanel {
    std::string Title() const override { return "generic"; }
};
struct NeedsArgs : IPanel {
    // Declaring this constructor removes the implicit default one, so the type cannot be made
    // without arguments.
    explicit NeedsArgs(int) {}
    std::string Title() const override { return "args"; }
};
struct Unregistered {};
}  // namespace Panels

TEST(TypeRegistry, NamesMarkersAndCreation) {
    TypeRegistry::Register<Panels::LogPanel, Panels::IPanel>({"TestPanel"});
    TypeRegistry::Register<Panels::GenericPanel<int>, Panels::IPanel>({"TestPanel", "TestWide"});
    TypeRegistry::Register<Panels::NeedsArgs, Panels::IPanel>({"TestPanel"});
    TypeRegistry::Register<Panels::LogPanel>({"TestOther"});  // again: adds a marker

    EXPECT_EQ(TypeRegistry::NameOf<Panels::LogPanel>(), "LogPanel");
    // The template arguments are dropped, so two instantiations of one template would yield the
    // same name.
    EXPECT_EQ(TypeRegistry::NameOf<Panels::GenericPanel<int>>(), "GenericPanel");
    EXPECT_EQ(TypeRegistry::NameOf<Panels::Unregistered>(), "Unregistered");
    const Panels::LogPanel panel;
    const Panels::IPanel& base = panel;
    // The name follows the object's dynamic type, not the reference's static type IPanel.
    EXPECT_EQ(TypeRegistry::NameOf(base), "LogPanel");

    std::vector<std::string> names;
    for (const auto* info : TypeRegistry::Marked("TestPanel")) names.push_back(info->name);
    // Registration order. Registering LogPanel a second time neither repeats nor moves it here.
    EXPECT_EQ(names, (std::vector<std::string>{"LogPanel", "GenericPanel", "NeedsArgs"}));
    EXPECT_EQ(TypeRegistry::Marked("TestOther").size(), 1u);
    EXPECT_TRUE(TypeRegistry::Marked("TestNone").empty());

    const TypeInfo* log = TypeRegistry::Find("LogPanel");
    ASSERT_NE(log, nullptr);
    // Still works through IPanel although the later registration of LogPanel named no base.
    auto made = log->Create<Panels::IPanel>();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->Title(), "log");
    EXPECT_EQ(log->Create<Panels::LogPanel>()->Title(), "log");
    // The type is found, but creation yields null because it has no default constructor.
    EXPECT_EQ(TypeRegistry::Find("NeedsArgs")->Create<Panels::IPanel>(), nullptr);
    // Asking for a type's name earlier did not register it.
    EXPECT_EQ(TypeRegistry::Find("Unregistered"), nullptr);

    // Two classes cannot share a name: a lookup by name must be unambiguous.
    EXPECT_THROW((TypeRegistry::Register<Panels::Unregistered>({}, "LogPanel")), std::logic_error);
}

TEST(Random, SameSeedSameSequenceAndRangesHold) {
    RandomSource a(42), b(42), c(43);
    bool differs = false;
    for (int i = 0; i < 100; ++i) {
        const auto x = a.NextU32();
        EXPECT_EQ(x, b.NextU32());
        // The non-short-circuit |= draws from c on every round, keeping all three sources in step.
        differs |= x != c.NextU32();
    }
    EXPECT_TRUE(differs);

    RandomSource r(7);
    bool sawMin = false, sawMax = false;
    // Six values are possible, -3 to 2, so 2000 draws all but surely meet both ends, and the fixed
    // seed makes the outcome repeatable.
    for (int i = 0; i < 2000; ++i) {
        const int v = r.Range(-3, 3);  // maximum exclusive
        EXPECT_GE(v, -3);
        EXPECT_LT(v, 3);
        sawMin |= v == -3;
        sawMax |= v == 2;
        const float f = r.Range(1.0f, 2.0f);  // maximum inclusive
        EXPECT_GE(f, 1.0f);
        EXPECT_LE(f, 2.0f);
    }
    EXPECT_TRUE(sawMin && sawMax);
    EXPECT_EQ(r.Range(5, 5), 5);
    // An empty or reversed range gives back its first argument.
    EXPECT_EQ(r.Range(5, 1), 5);
    // The span is 4294967295, which fits an unsigned 32-bit value but overflows int.
    EXPECT_GE(r.Range(INT32_MIN, INT32_MAX), INT32_MIN);

    Random::InitState(99);
    const int first = Random::Range(0, 1000);
    Random::InitState(99);
    EXPECT_EQ(Random::Range(0, 1000), first);
}

TEST(EscapeForLog, ControlCharactersAreShownNotWritten) {
    EXPECT_EQ(Kinet::EscapeForLog("WIFI"), "WIFI");
    // The explicit length 9 carries the embedded NUL; built from the bare literal, the string
    // would end after d.
    EXPECT_EQ(Kinet::EscapeForLog(std::string("a\nb\rc\td\0e", 9)), "a\\nb\\rc\\td\\0e");
    EXPECT_EQ(Kinet::EscapeForLog("\x1b[31mred\x7f"), "\\x1b[31mred\\x7f");
    // Where char is signed these bytes are negative, so a plain comparison with 0x20 would take
    // them for control characters.
    EXPECT_EQ(Kinet::EscapeForLog("\xe4\xb8\xad"), "\xe4\xb8\xad");  // UTF-8 passes unchanged
}
