/*
 * Turns mediation failures into error objects and text, and wraps an outcome as either an ad or an
 * error. An enum value becomes a name, then a message, then the code and message of an error
 * client. A network's JSON payload takes another path through FromPayload, which answers
 * unreadable input with an error object of its own instead of throwing. SessionResult and
 * GroupResult carry the ad or error onward by shared pointer, and a session result also keeps its
 * request.
 */
#include "mediation/core/trace.h"

#include "kinet/numbers.h"
#include "mediation/core/json_members.h"

namespace Vendrix::Core::Trace {

// The switch has no default, so a compiler can warn about an enumerator without a case. A value
// that matches no case leaves the switch and is rendered as its decimal number.
std::string MediationErrorName(MediationError error) {
    switch (error) {
        case MediationError::NotInitMediation: return "NotInitMediation";
        case MediationError::NoMatchedController: return "NoMatchedController";
        case MediationError::ByAllPlatformFailed: return "ByAllPlatformFailed";
        case MediationError::ByStopLoadInvalidated: return "ByStopLoadInvalidated";
        case MediationError::ByEmptyGroup: return "ByEmptyGroup";
        case MediationError::ByEmptyAdConfig: return "ByEmptyAdConfig";
        case MediationError::ByNoCacheWhenTrigger: return "ByNoCacheWhenTrigger";
        case MediationError::ByCancelRequested: return "ByCancelRequested";
        case MediationError::ByTimeout: return "ByTimeout";
        case MediationError::ByPlatformLoadFailed: return "ByPlatformLoadFailed";
        case MediationError::ByCancelWithUser: return "ByCancelWithUser";
        case MediationError::MayBeTriggeredFromBackground: return "MayBeTriggeredFromBackground";
        case MediationError::BySdkNotInitializedBecauseOfUmp: return "BySdkNotInitializedBecauseOfUmp";
        case MediationError::BySdkNotInitializeComplete: return "BySdkNotInitializeComplete";
        case MediationError::DelayOrMissingCloseCallback: return "DelayOrMissingCloseCallback";
    }
    return Kinet::Numbers::ToString(static_cast<int>(error));
}

// The name doubles as the message for all errors but one, so renaming a string above also changes
// the text that error clients carry.
std::string MediationErrorMessage(MediationError error) {
    if (error == MediationError::MayBeTriggeredFromBackground)
        return "The time to return to the foreground is too short and Trigger fails";
    return MediationErrorName(error);
}

namespace {
// Shared by both ToString methods below: code 7 with message "ByTimeout" gives 7:<ByTimeout>.
std::string CodeText(std::int32_t code, const std::string& message) {
    return Kinet::Numbers::ToString(code) + ":<" + message + ">";
}
}  // namespace

// The numeric enum value is the reported code, so renumbering the enum changes what receivers of
// GetCode see.
SimpleErrorClient::SimpleErrorClient(MediationError error)
    : _errorCode(static_cast<std::int32_t>(error)), _errorMsg(MediationErrorMessage(error)) {}

std::string SimpleErrorClient::ToString() const { return CodeText(_errorCode, _errorMsg); }

const SimpleErrorClient& SimpleErrorClient::DestroyedErrorClient() {
    // Built on the first call, with initialization guarded by the language against concurrent
    // callers, and kept until the program ends. Callers get a reference and must not delete it.
    static const SimpleErrorClient instance(-1, "destroyed");
    return instance;
}

// Uses the same code, -1, as the destroyed error; the message is what tells the two apart.
const SimpleErrorClient& SimpleErrorClient::AdClientCreateFailureErrorClient() {
    static const SimpleErrorClient instance(-1, "ad client create failure");
    return instance;
}

ShowNotRewardedErrorClient::ShowNotRewardedErrorClient(MediationError error)
    : _errorCode(static_cast<std::int32_t>(error)), _errorMsg(MediationErrorMessage(error)) {}

std::string ShowNotRewardedErrorClient::ToString() const { return CodeText(_errorCode, _errorMsg); }

// The interface yields only code and message. The cast finds out whether the source also holds
// network details; for another kind of error those two fields keep their defaults.
AdErrorClient::AdErrorClient(const IAdErrorClient& other) : code(other.GetCode()), message(other.GetMessage()) {
    if (const auto* network = dynamic_cast<const AdErrorClient*>(&other)) {
        mediated_network_code = network->mediated_network_code;
        mediated_network_message = network->mediated_network_message;
    }
}

namespace {
// Narrows a JSON number to 32 bits and gives no value instead of wrapping. 3000000000 exceeds
// INT32_MAX, so it yields nullopt, as do text and other kinds.
std::optional<std::int32_t> CodeOf(const Utils::JsonMember& value) {
    using Kind = Utils::JsonMember::Kind;
    // The range test must come before the cast, which would otherwise change an oversized number
    // silently.
    if (value.kind == Kind::Integer && value.integer >= INT32_MIN && value.integer <= INT32_MAX) return static_cast<std::int32_t>(value.integer);
    if (value.kind == Kind::Unsigned && value.natural <= INT32_MAX) return static_cast<std::int32_t>(value.natural);
    return std::nullopt;
}
}  // namespace

// The payload comes with every no-fill, on the plugin's thread:
// its four members are read without building a document.
AdErrorClient AdErrorClient::FromPayload(const std::optional<std::string>& json) {
    if (json) {
        // Members are gathered in locals first, because the reader may report failure after some
        // callbacks have run. Nothing half-read then reaches the returned error.
        std::optional<std::int32_t> code;
        std::optional<std::string> message, networkCode, networkMessage;
        // A later member of the same name replaces the earlier one, whatever its kind.
        const bool ok = Utils::JsonRead::Object == Utils::ReadTopLevelMembers(*json, [&](std::string_view key, Utils::JsonMember& value) {
            // Assigning the optional directly lets a bad value erase a good one: code 3 followed
            // by a second code given as text ends with no code.
            if (key == "code") code = CodeOf(value);
            else if (key == "message") message = value.TakeText();
            else if (key == "mediated_network_code") networkCode = value.TakeText();
            else if (key == "mediated_network_message") networkMessage = value.TakeText();
        });
        // An object lacking some or all of the four names still counts as well formed; the missing
        // fields keep the defaults of AdErrorClient.
        if (ok) {
            AdErrorClient error;
            if (code) error.code = *code;
            if (message) error.message = std::move(*message);
            if (networkCode) error.mediated_network_code = std::move(*networkCode);
            if (networkMessage) error.mediated_network_message = std::move(*networkMessage);
            return error;
        }
    }
    // Reached both when there is no payload and when the text does not read as an object.
    AdErrorClient malformed;
    malformed.code = -1;
    malformed.message = "malformed error payload";
    return malformed;
}

std::optional<std::int32_t> AdErrorClient::GetMediatedNetworkCode() const {
    // Empty text means the network gave no code, which is kept distinct from a code of 0.
    if (mediated_network_code.empty()) return std::nullopt;
    return Kinet::Numbers::ParseInt(mediated_network_code);
}

// The four labels are printed even when values are absent. Code 3 with message "no fill" and no
// network details leaves nothing after the two network labels.
std::string AdErrorClient::ToString() const {
    const auto mediated = GetMediatedNetworkCode();
    return "code: " + Kinet::Numbers::ToString(code) + ", message: " + message.value_or("") +
           ", mediated_network_code: " + (mediated ? Kinet::Numbers::ToString(*mediated) : std::string()) +
           ", mediated_network_message: " + mediated_network_message;
}

// Success follows from the choice of factory, not from the pointer: a null ad would still be
// marked as a success.
std::shared_ptr<SessionResult> SessionResult::WithSuccess(std::shared_ptr<IMediationAd> result,
                                                          std::shared_ptr<Model::RequestParameter> req) {
    auto out = std::make_shared<SessionResult>();
    out->Success = true;
    out->_ad = std::move(result);
    out->ReqParam = std::move(req);
    return out;
}

// Success and the ad stay at their defaults here, so a receiver should look at Success before
// using the ad. The request is attached on failure too.
std::shared_ptr<SessionResult> SessionResult::WithFailed(MediationError error, std::shared_ptr<Model::RequestParameter> req) {
    auto out = std::make_shared<SessionResult>();
    out->_error = std::make_shared<SimpleErrorClient>(error);
    out->ReqParam = std::move(req);
    return out;
}

std::shared_ptr<GroupResult> GroupResult::WithSuccess(std::shared_ptr<IMediationAd> ad) {
    auto out = std::make_shared<GroupResult>();
    out->Ok = true;
    out->_ad = std::move(ad);
    return out;
}

// Wraps the enum in a SimpleErrorClient and hands it to the overload below, so both failure forms
// fill the result in one place.
std::shared_ptr<GroupResult> GroupResult::WithFailed(MediationError error) {
    return WithFailed(std::make_shared<SimpleErrorClient>(error));
}

// Stores the given error as it is, without a copy, so details such as the network code survive; a
// null pointer is stored as null.
std::shared_ptr<GroupResult> GroupResult::WithFailed(std::shared_ptr<IAdErrorClient> error) {
    auto out = std::make_shared<GroupResult>();
    out->_error = std::move(error);
    return out;
}

}  // namespace Vendrix::Core::Trace
