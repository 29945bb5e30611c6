#include "mediation/core/trace.h"

#include <nlohmann/json.hpp>

#include "kinet/numbers.h"

namespace Vendrix::Core::Trace {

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

std::string MediationErrorMessage(MediationError error) {
    if (error == MediationError::MayBeTriggeredFromBackground)
        return "The time to return to the foreground is too short and Trigger fails";
    return MediationErrorName(error);
}

namespace {
std::string CodeText(std::int32_t code, const std::string& message) {
    return Kinet::Numbers::ToString(code) + ":<" + message + ">";
}
}  // namespace

SimpleErrorClient::SimpleErrorClient(MediationError error)
    : _errorCode(static_cast<std::int32_t>(error)), _errorMsg(MediationErrorMessage(error)) {}

std::string SimpleErrorClient::ToString() const { return CodeText(_errorCode, _errorMsg); }

const SimpleErrorClient& SimpleErrorClient::DestroyedErrorClient() {
    static const SimpleErrorClient instance(-1, "destroyed");
    return instance;
}

const SimpleErrorClient& SimpleErrorClient::AdClientCreateFailureErrorClient() {
    static const SimpleErrorClient instance(-1, "ad client create failure");
    return instance;
}

ShowNotRewardedErrorClient::ShowNotRewardedErrorClient(MediationError error)
    : _errorCode(static_cast<std::int32_t>(error)), _errorMsg(MediationErrorMessage(error)) {}

std::string ShowNotRewardedErrorClient::ToString() const { return CodeText(_errorCode, _errorMsg); }

AdErrorClient::AdErrorClient(const IAdErrorClient& other) : code(other.GetCode()), message(other.GetMessage()) {
    if (const auto* network = dynamic_cast<const AdErrorClient*>(&other)) {
        mediated_network_code = network->mediated_network_code;
        mediated_network_message = network->mediated_network_message;
    }
}

AdErrorClient AdErrorClient::FromPayload(const std::optional<std::string>& json) {
    AdErrorClient error;
    nlohmann::json document;
    if (json) document = nlohmann::json::parse(*json, nullptr, false);
    if (!json || document.is_discarded() || !document.is_object()) {
        error.code = -1;
        error.message = "malformed error payload";
        return error;
    }
    // A key of the wrong kind is read like a missing one.
    if (auto it = document.find("code"); it != document.end() && it->is_number_integer()) {
        const auto value = it->get<std::int64_t>();
        if (value >= INT32_MIN && value <= INT32_MAX) error.code = static_cast<std::int32_t>(value);
    }
    if (auto it = document.find("message"); it != document.end() && it->is_string()) error.message = it->get<std::string>();
    if (auto it = document.find("mediated_network_code"); it != document.end() && it->is_string())
        error.mediated_network_code = it->get<std::string>();
    if (auto it = document.find("mediated_network_message"); it != document.end() && it->is_string())
        error.mediated_network_message = it->get<std::string>();
    return error;
}

std::optional<std::int32_t> AdErrorClient::GetMediatedNetworkCode() const {
    if (mediated_network_code.empty()) return std::nullopt;
    return Kinet::Numbers::ParseInt(mediated_network_code);
}

std::string AdErrorClient::ToString() const {
    const auto mediated = GetMediatedNetworkCode();
    return "code: " + Kinet::Numbers::ToString(code) + ", message: " + message.value_or("") +
           ", mediated_network_code: " + (mediated ? Kinet::Numbers::ToString(*mediated) : std::string()) +
           ", mediated_network_message: " + mediated_network_message;
}

std::shared_ptr<SessionResult> SessionResult::WithSuccess(std::shared_ptr<IMediationAd> result,
                                                          std::shared_ptr<Model::RequestParameter> req) {
    auto out = std::make_shared<SessionResult>();
    out->Success = true;
    out->_ad = std::move(result);
    out->ReqParam = std::move(req);
    return out;
}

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

std::shared_ptr<GroupResult> GroupResult::WithFailed(MediationError error) {
    return WithFailed(std::make_shared<SimpleErrorClient>(error));
}

std::shared_ptr<GroupResult> GroupResult::WithFailed(std::shared_ptr<IAdErrorClient> error) {
    auto out = std::make_shared<GroupResult>();
    out->_error = std::move(error);
    return out;
}

}  // namespace Vendrix::Core::Trace
