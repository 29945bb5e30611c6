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

namespace {
// Reads the payload's four top-level members as it goes, without building a document: the
// payload comes with every no-fill, on the plugin's thread, while the game waits for it.
class ErrorPayloadReader final : public nlohmann::json::json_sax_t {
public:
    explicit ErrorPayloadReader(AdErrorClient& error) : error_(error) {}
    bool IsObject() const { return isObject_; }

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t value) override {
        if (AtTop(Member::Code)) code_ = value >= INT32_MIN && value <= INT32_MAX ? std::optional<std::int32_t>(static_cast<std::int32_t>(value)) : std::nullopt;
        return true;
    }
    bool number_unsigned(number_unsigned_t value) override {
        if (AtTop(Member::Code)) code_ = value <= INT32_MAX ? std::optional<std::int32_t>(static_cast<std::int32_t>(value)) : std::nullopt;
        return true;
    }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t& value) override {
        if (depth_ == 1) {
            if (member_ == Member::Message) message_ = std::move(value);
            else if (member_ == Member::NetworkCode) networkCode_ = std::move(value);
            else if (member_ == Member::NetworkMessage) networkMessage_ = std::move(value);
        }
        return true;
    }
    bool binary(binary_t&) override { return true; }
    // The parser stops at anything after the top-level value, so an object begun at the
    // top is that value.
    bool start_object(std::size_t) override {
        if (depth_ == 0) isObject_ = true;
        ++depth_;
        return true;
    }
    bool key(string_t& name) override {
        if (depth_ != 1) return true;
        member_ = name == "code"                       ? Member::Code
                  : name == "message"                  ? Member::Message
                  : name == "mediated_network_code"    ? Member::NetworkCode
                  : name == "mediated_network_message" ? Member::NetworkMessage
                                                       : Member::Other;
        // A later member of the same name replaces the earlier one, whatever its kind.
        if (member_ == Member::Code) code_.reset();
        else if (member_ == Member::Message) message_.reset();
        else if (member_ == Member::NetworkCode) networkCode_.reset();
        else if (member_ == Member::NetworkMessage) networkMessage_.reset();
        return true;
    }
    bool end_object() override {
        --depth_;
        if (depth_ == 0) Commit();
        return true;
    }
    bool start_array(std::size_t) override {
        ++depth_;
        return true;
    }
    bool end_array() override {
        --depth_;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception&) override { return false; }

private:
    enum class Member { None, Code, Message, NetworkCode, NetworkMessage, Other };
    bool AtTop(Member member) const { return depth_ == 1 && member_ == member; }
    void Commit() {
        if (code_) error_.code = *code_;
        if (message_) error_.message = std::move(*message_);
        if (networkCode_) error_.mediated_network_code = std::move(*networkCode_);
        if (networkMessage_) error_.mediated_network_message = std::move(*networkMessage_);
    }

    AdErrorClient& error_;
    int depth_ = 0;
    bool isObject_ = false;
    Member member_ = Member::None;
    std::optional<std::int32_t> code_;
    std::optional<std::string> message_, networkCode_, networkMessage_;
};
}  // namespace

AdErrorClient AdErrorClient::FromPayload(const std::optional<std::string>& json) {
    if (json) {
        AdErrorClient error;
        ErrorPayloadReader reader(error);
        if (nlohmann::json::sax_parse(*json, &reader) && reader.IsObject()) return error;
    }
    AdErrorClient malformed;
    malformed.code = -1;
    malformed.message = "malformed error payload";
    return malformed;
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
