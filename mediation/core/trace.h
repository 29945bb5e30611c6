#pragma once
// Error codes, error records and the results of load sessions and group requests.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace Vendrix::Core {
class IMediationAd;
namespace Model {
class RequestParameter;
}
}  // namespace Vendrix::Core

namespace Vendrix::Core::Trace {

enum class MediationError : std::int32_t {
    NotInitMediation = 10000,
    NoMatchedController = 20000,
    ByAllPlatformFailed = 30000,
    ByStopLoadInvalidated = 30001,
    ByEmptyGroup = 30002,
    ByEmptyAdConfig = 30003,
    ByNoCacheWhenTrigger = 30004,
    ByCancelRequested = 40000,
    ByTimeout = 40001,
    ByPlatformLoadFailed = 40002,
    ByCancelWithUser = 40003,
    MayBeTriggeredFromBackground = 40004,
    BySdkNotInitializedBecauseOfUmp = 40005,
    BySdkNotInitializeComplete = 40006,
    DelayOrMissingCloseCallback = 50000,
};
// The member's name; the decimal digits for a value that is not a member.
std::string MediationErrorName(MediationError error);
// The message of an error built from its code alone (40004 has its own sentence).
std::string MediationErrorMessage(MediationError error);

class IAdErrorClient {
public:
    virtual ~IAdErrorClient() = default;
    virtual std::int32_t GetCode() const = 0;
    // None for a network error without a message.
    virtual std::optional<std::string> GetMessage() const = 0;
    virtual std::string ToString() const = 0;
};

class SimpleErrorClient final : public IAdErrorClient {
public:
    explicit SimpleErrorClient(MediationError error);
    SimpleErrorClient(std::int32_t errorCode, std::string message) : _errorCode(errorCode), _errorMsg(std::move(message)) {}
    std::int32_t GetCode() const override { return _errorCode; }
    std::optional<std::string> GetMessage() const override { return _errorMsg; }
    std::string ToString() const override;

    static const SimpleErrorClient& DestroyedErrorClient();
    static const SimpleErrorClient& AdClientCreateFailureErrorClient();

private:
    std::int32_t _errorCode;
    std::string _errorMsg;
};

class ShowNotRewardedErrorClient final : public IAdErrorClient {
public:
    explicit ShowNotRewardedErrorClient(MediationError error);
    ShowNotRewardedErrorClient(std::int32_t errorCode, std::string message) : _errorCode(errorCode), _errorMsg(std::move(message)) {}
    std::int32_t GetCode() const override { return _errorCode; }
    std::optional<std::string> GetMessage() const override { return _errorMsg; }
    std::string ToString() const override;

private:
    std::int32_t _errorCode;
    std::string _errorMsg;
};

// An error an ad network reported through the plugin.
class AdErrorClient final : public IAdErrorClient {
public:
    AdErrorClient() = default;
    // From another error record (an AdErrorClient keeps its mediated fields).
    explicit AdErrorClient(const IAdErrorClient& other);
    // From the plugin's JSON payload. A null, non-JSON or non-object payload gives
    // (-1, "malformed error payload"), so that the client callback still answers.
    static AdErrorClient FromPayload(const std::optional<std::string>& json);

    std::int32_t GetCode() const override { return code; }
    std::optional<std::string> GetMessage() const override { return message; }
    std::string GetMediatedNetworkMessage() const { return mediated_network_message; }
    std::optional<std::int32_t> GetMediatedNetworkCode() const;
    std::string ToString() const override;

    std::int32_t code = 0;
    std::optional<std::string> message;
    std::string mediated_network_code;
    std::string mediated_network_message;
};

class SessionResult {
public:
    static std::shared_ptr<SessionResult> WithSuccess(std::shared_ptr<IMediationAd> result,
                                                      std::shared_ptr<Model::RequestParameter> req);
    static std::shared_ptr<SessionResult> WithFailed(MediationError error, std::shared_ptr<Model::RequestParameter> req);

    bool Success = false;
    std::shared_ptr<Model::RequestParameter> ReqParam;
    std::shared_ptr<IMediationAd> GetResult() const { return Success ? _ad : nullptr; }
    std::shared_ptr<IAdErrorClient> GetError() const { return Success ? nullptr : _error; }

private:
    std::shared_ptr<IMediationAd> _ad;
    std::shared_ptr<IAdErrorClient> _error;
};

class GroupResult {
public:
    static std::shared_ptr<GroupResult> WithSuccess(std::shared_ptr<IMediationAd> ad);
    static std::shared_ptr<GroupResult> WithFailed(MediationError error);
    static std::shared_ptr<GroupResult> WithFailed(std::shared_ptr<IAdErrorClient> error);

    bool Ok = false;
    std::shared_ptr<IMediationAd> GetResult() const { return Ok ? _ad : nullptr; }
    std::shared_ptr<IAdErrorClient> GetError() const { return Ok ? nullptr : _error; }

private:
    std::shared_ptr<IMediationAd> _ad;
    std::shared_ptr<IAdErrorClient> _error;
};

}  // namespace Vendrix::Core::Trace
