#pragma once
// The decision logic's extension point and the bidding win-rate optimisation of the CS
// modes: Meta bids hold their creative until the leading bid is known to win.
#include <cstdint>
#include <memory>
#include <vector>

#include "kinet/routine.h"
#include "mediation/engine/decision.h"

namespace Vendrix::Core::Engine {

class ILogicExt {
public:
    virtual ~ILogicExt() = default;
    virtual void OnSingleAdRequest(const std::shared_ptr<BaseRequest>& request) = 0;
    virtual void OnSingleAdBiddingSuccess(const AdPtr& ad) = 0;
    virtual void OnSingleAdBiddingFailure(const std::shared_ptr<BaseRequest>& request, const ErrorPtr& error) = 0;
    virtual void OnSingleAdLoaded(const AdPtr& ad) = 0;
    virtual void OnSingleAdFailToLoad(const std::shared_ptr<BaseRequest>& request, const ErrorPtr& error) = 0;
    // The load is decided; nothing of the extension may act on it any more.
    virtual void OnLogicDecided() {}
};

class FunctionSwitch {
public:
    // Mode 1026 or 1028 with at least one Meta unit in the load.
    static bool IsBiddingWinRateOptimizationOn(int mode, const std::vector<AdParamPtr>& units);
};

class LogicExt final : public ILogicExt {
public:
    // Built at the logic's start, after the floor is known.
    static std::shared_ptr<LogicExt> Create(const BaseLogic& logic);
    void OnSingleAdRequest(const std::shared_ptr<BaseRequest>& request) override;
    void OnSingleAdBiddingSuccess(const AdPtr& ad) override;
    void OnSingleAdBiddingFailure(const std::shared_ptr<BaseRequest>& request, const ErrorPtr& error) override;
    void OnSingleAdLoaded(const AdPtr& ad) override;
    void OnSingleAdFailToLoad(const std::shared_ptr<BaseRequest>& request, const ErrorPtr& error) override;
    void OnLogicDecided() override;
    const std::vector<std::shared_ptr<ILogicExt>>& Extensions() const { return _logicExtImpls; }

private:
    std::vector<std::shared_ptr<ILogicExt>> _logicExtImpls;
};

class BiddingWinRateOptimization final : public ILogicExt,
                                         public std::enable_shared_from_this<BiddingWinRateOptimization> {
public:
    enum class TimeSpan : std::int32_t { TIME_SPAN_0_3 = 0, TIME_SPAN_3_7 = 1, TIME_SPAN_7_MAX = 2 };

    class BiddingAdDelegate {
    public:
        explicit BiddingAdDelegate(AdPtr ad) : MediationAd(std::move(ad)) {}
        AdPtr MediationAd;
        bool IsInterceptAdCreativeRequest() const { return MediationAd && MediationAd->IsInterceptAdCreativeRequest(); }
        void TryNotifyLoadAdCreative(Bidding::RequestFacebookCreativeReason reason);
        void TryNotifyNotLoadAdCreative();
        bool IsNotified() const { return _isNotified; }

    private:
        bool _isNotified = false;
    };

    BiddingWinRateOptimization(ReqParamPtr reqParam, const std::vector<AdParamPtr>& units);
    ~BiddingWinRateOptimization() override;
    // Starts the 3 s and 7 s checkpoints on the library's component (unscaled time).
    void StartCheckpoints();

    void OnSingleAdRequest(const std::shared_ptr<BaseRequest>& request) override;
    void OnSingleAdBiddingSuccess(const AdPtr& ad) override;
    void OnSingleAdBiddingFailure(const std::shared_ptr<BaseRequest>& request, const ErrorPtr& error) override;
    void OnSingleAdLoaded(const AdPtr& ad) override;
    void OnSingleAdFailToLoad(const std::shared_ptr<BaseRequest>& request, const ErrorPtr& error) override;
    void OnLogicDecided() override;

    TimeSpan Phase() const { return _timeSpan; }
    int BiddingCount() const { return _biddingCount; }
    bool CheckpointsRunning() const { return _checkpoints.IsValid() && !_ended; }
    void TryNotifyWhetherToLoadAdCreative();

private:
    static Kinet::Routine Checkpoints(std::weak_ptr<BiddingWinRateOptimization> weak);
    void EnterPhase(TimeSpan phase);
    void RemoveRequesting(const AdParamPtr& unit);

    ReqParamPtr _reqParam;
    TimeSpan _timeSpan = TimeSpan::TIME_SPAN_0_3;
    std::vector<BiddingAdDelegate> _successBiddingAds;
    int _biddingCount = 0;
    std::vector<AdPtr> _successComparedAdList;
    std::vector<AdParamPtr> _requestingComparedAdParameterList;
    Kinet::RoutineHandle _checkpoints;
    bool _ended = false;
};

}  // namespace Vendrix::Core::Engine
