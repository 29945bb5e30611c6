// The remembered interface casts give what dynamic_cast gives, for every dynamic type
// and every base subobject a pointer can designate, on the first call and on later ones.
#include <gtest/gtest.h>

#include <thread>

#include "mediation/core/role_cast.h"

namespace {

using Vendrix::Core::Utils::RoleCast;
using Vendrix::Core::Utils::RolePointer;

// The three role structs are polymorphic because dynamic_cast needs a polymorphic source, and
// unrelated, so a cast between two of them must go through the whole object.
struct Client {
    virtual ~Client() = default;
    int client = 1;
};
struct Proxy {
    virtual ~Proxy() = default;
    int proxy = 2;
};
struct Bidding {
    virtual ~Bidding() = default;
    int bidding = 3;
};
struct Both : Client, Proxy {};
struct All : Client, Proxy, Bidding {};
struct OnlyClient : Client {};
// Two Client subobjects: a cast to Proxy works from either, a cast to Client from the
// whole object is ambiguous.
struct Left : Client {};
// Twice holds two Client subobjects but one Proxy, so the way from Client to Proxy depends on
// which Client the pointer designates, not on the dynamic type alone.
struct Right : Client, Proxy {};
struct Twice : Left, Right {};

template <typename To, typename From>
void ExpectSame(From* from, const char* what) {
    // The first round may have to work the cast out; the later two must get the same answer once
    // it can be remembered, null answers included.
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(RoleCast<To>(from), dynamic_cast<To*>(from)) << what << ", round " << round;
    }
}

TEST(RoleCast, MatchesDynamicCast) {
    Both both;
    All all;
    OnlyClient only;
    Twice twice;
    ExpectSame<Proxy>(static_cast<Client*>(&both), "client to proxy");
    ExpectSame<Bidding>(static_cast<Client*>(&both), "no bidding");
    ExpectSame<Both>(static_cast<Proxy*>(&both), "down from proxy");
    ExpectSame<Proxy>(static_cast<Client*>(&all), "client to proxy, three bases");
    ExpectSame<Bidding>(static_cast<Proxy*>(&all), "proxy to bidding");
    ExpectSame<Client>(static_cast<Bidding*>(&all), "bidding to client");
    ExpectSame<Proxy>(static_cast<Client*>(&only), "a type without the role");
    ExpectSame<Proxy>(static_cast<Client*>(static_cast<Left*>(&twice)), "left client to proxy");
    ExpectSame<Proxy>(static_cast<Client*>(static_cast<Right*>(&twice)), "right client to proxy");
    ExpectSame<Left>(static_cast<Client*>(static_cast<Right*>(&twice)), "right client to left");
    ExpectSame<Client>(static_cast<Proxy*>(&twice), "ambiguous client");
    // The null pointer has no dynamic type to look up, so it must come back null without being
    // read.
    EXPECT_EQ(RoleCast<Proxy>(static_cast<Client*>(nullptr)), nullptr);
}

TEST(RoleCast, ObjectsOfOneTypeEachGetTheirOwnSubobject) {
    Both first;
    // Both objects have the same dynamic type, so a remembered cast must be applied to the address
    // passed in, not return the first object's pointer.
    Both second;
    auto* a = RoleCast<Proxy>(static_cast<Client*>(&first));
    auto* b = RoleCast<Proxy>(static_cast<Client*>(&second));
    EXPECT_EQ(a, static_cast<Proxy*>(&first));
    EXPECT_EQ(b, static_cast<Proxy*>(&second));
    EXPECT_EQ(b->proxy, 2);
}

TEST(RoleCast, SharedFormSharesOwnershipAndWorksOnEveryThread) {
    std::shared_ptr<Client> client = std::make_shared<All>();
    auto proxy = RolePointer<Proxy>(client);
    ASSERT_NE(proxy, nullptr);
    // The two owners are client and proxy on one control block; a separate block would give 1.
    EXPECT_EQ(proxy.use_count(), 2);
    EXPECT_EQ(RolePointer<Proxy>(std::shared_ptr<Client>(std::make_shared<OnlyClient>())), nullptr);
    Bidding* seen = nullptr;
    // The join comes before seen is read, so the two threads never touch it at once.
    std::thread([&] { seen = RoleCast<Bidding>(client.get()); }).join();
    EXPECT_EQ(seen, dynamic_cast<Bidding*>(client.get()));
}

}  // namespace
