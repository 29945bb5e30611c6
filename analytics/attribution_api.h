/*
 * Callers report plain events, purchases, revenue and ad impressions through four Track calls, and
 * read the campaign either by awaiting it or at once. The first three kinds have a value class
 * with fixed fields and a text form, while ad revenue travels as a shared pointer to an interface
 * that the reporting side implements. Every Track call has a matching handler type, an Add method
 * that returns a token and a Remove method that takes the token back.
 */
#pragma once
// The attribution package's interface and its records, declared here so that packages
// below it (the user-value reporter) reach it through the interface; analytics/attribution
// implements it.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "framework/package_api.h"
#include "kinet/event.h"
#include "kinet/format.h"
#include "kinet/numbers.h"
#include "kinet/task.h"

namespace Kordane::Analysis {

namespace GS = Terravel::GameServices;

// The const fields make an object copyable but not assignable, and moving one still copies its
// strings.
class EventToken {
public:
    // Token comes first here, whereas Transaction and RevenueEvent take the event name first. Both
    // are strings, so the compiler accepts a swapped pair.
    EventToken(std::string token, std::string eventName) : Token(std::move(token)), EventName(std::move(eventName)) {}
    const std::string Token;
    const std::string EventName;
    // The literal is split after \x8C because a hex escape swallows every hex digit that follows
    // it, and the E of EventName is one. The three escaped bytes form a single non-ASCII UTF-8
    // character, so a parser looking for a plain comma finds none.
    std::string ToString() const { return "[Token:" + Token + "\xEF\xBC\x8C" "EventName:" + EventName + "]"; }
};

class Transaction {
public:
    Transaction(std::string eventName, std::string eventToken, std::string transactionId, double revenue,
                std::string currency)
        : EventName(std::move(eventName)),
          EventToken(std::move(eventToken)),
          TransactionId(std::move(transactionId)),
          Revenue(revenue),
          Currency(std::move(currency)) {}
    const std::string EventName;
    const std::string EventToken;
    const std::string TransactionId;
    const double Revenue;
    const std::string Currency;
    std::string ToString() const {
        // Arguments follow the placeholder numbers, with the transaction id first, not the order
        // of the constructor.
        return Kinet::Format("{{TransactionId:{0},EventName:{1} EventToken:{2}, Revenue:{3}, Currency:{4}}}",
                             TransactionId, EventName, EventToken, Kinet::Numbers::ToString(Revenue), Currency);
    }
};

class RevenueEvent {
public:
    RevenueEvent(std::string eventName, std::string eventToken, double value, std::string currency)
        : EventName(std::move(eventName)), EventToken(std::move(eventToken)), Value(value), Currency(std::move(currency)) {}
    const std::string EventName;
    const std::string EventToken;
    const double Value;
    const std::string Currency;
    std::string ToString() const {
        // Labels are arguments too, so placeholders alternate between label and value. Token t1
        // and name buy give "EventToken: t1, EventName: buy,Value: " and so on, with no space
        // before Value.
        return Kinet::Format("{0}: {1}, {2}: {3},{4}: {5}, {6}: {7}", "EventToken", EventToken, "EventName",
                             EventName, "Value", Kinet::Numbers::ToString(Value), "Currency", Currency);
    }
};

// One paid impression's revenue, as the attribution package takes it.
class IAdRevenue {
public:
    virtual ~IAdRevenue() = default;
    virtual std::string Source() const = 0;  // the ad-revenue source name the attribution SDK knows
    virtual double RevenueAmount() const = 0;
    virtual std::string RevenueCurrency() const = 0;
    virtual std::string RevenueNetworkName() const = 0;
    virtual std::string RevenueUnit() const = 0;
    virtual std::string Placement() const = 0;
};

// Inheritance from IAPI is virtual so that an implementation reaching IAPI through a second
// interface still has one IAPI base. Ad-revenue handlers get a shared pointer they may keep; the
// other handlers get a reference and should copy what they need after the call.
class IAttribution : public virtual GS::IAPI {
public:
    using TrackEventHandler = std::function<void(IAttribution& sender, const EventToken&)>;
    using TrackTransactionHandler = std::function<void(IAttribution& sender, const Transaction&)>;
    using TrackRevenueHandler = std::function<void(IAttribution& sender, const RevenueEvent&)>;
    using TrackAdRevenueHandler = std::function<void(IAttribution& sender, const std::shared_ptr<const IAdRevenue>&)>;
    using Token = std::uint64_t;

    // Fire and forget: delivered on the main thread once the package has started.
    virtual void TrackEvent(const std::string& eventToken, const std::string& eventName) = 0;
    // The event name precedes the token here, the reverse of TrackEvent.
    virtual void TrackTransaction(const std::string& eventName, const std::string& eventToken,
                                  const std::string& transactionId, double revenue, const std::string& currency) = 0;
    virtual void TrackRevenue(const std::string& eventName, const std::string& eventToken, double revenue,
                              const std::string& currency) = 0;
    // Delivery may come later than the call, so the record is held by shared ownership, and const
    // keeps receivers from changing it.
    virtual void TrackAdRevenue(std::shared_ptr<const IAdRevenue> adRevenue) = 0;
    // The best campaign, waiting up to 5 s of unscaled time for the platforms to answer.
    virtual Kinet::Task<std::optional<std::string>> GetCampaign() = 0;
    // The best campaign known now; never waits.
    virtual std::optional<std::string> GetCampaignDirectly() const = 0;

    // A std::function cannot be compared with another, so removal goes by the returned token. The
    // four kinds share one integer type, so a token handed to the wrong Remove still compiles.
    // Remove a handler before anything it captures by reference dies.
    virtual Token AddOnTrackEvent(TrackEventHandler handler) = 0;
    virtual void RemoveOnTrackEvent(Token token) = 0;
    virtual Token AddOnTrackTransaction(TrackTransactionHandler handler) = 0;
    virtual void RemoveOnTrackTransaction(Token token) = 0;
    virtual Token AddOnTrackRevenueEvent(TrackRevenueHandler handler) = 0;
    virtual void RemoveOnTrackRevenueEvent(Token token) = 0;
    virtual Token AddOnTrackAdjustAdRevenue(TrackAdRevenueHandler handler) = 0;
    virtual void RemoveOnTrackAdjustAdRevenue(Token token) = 0;
};

}  // namespace Kordane::Analysis
