/*
 * Passes crash keys and user ids to Crashlytics, holding each one until Firebase has finished
 * initializing. A key travels through the module's event to the service's subscription and on into
 * a coroutine, while a user id skips the event and goes straight to the service. The coroutines
 * hold the module weakly, so a module destroyed during the wait drops its pending values. OnInit
 * creates the service and its subscription, which is why the setters start an idle module before
 * they use either.
 */
#include "analytics/analysis/crash.h"

#include "analytics/analysis/platform_loggers.h"
#include "analytics/core/firebase_util.h"
#include "kinet/sdk/firebase.h"

namespace Kordane::Analysis {
namespace {

using Core::Utils::FirebaseUtil;
namespace Sdk = Kinet::Sdk::Firebase;

// "{0,-20} : {1} => {2}"
std::string keyLine(std::string tag, const std::string& key, const std::string& detail) {
    // Short tags are padded to 20 columns so that the log lines up: "CRASH_KEY_SET" has 13
    // characters and gets 7 spaces. A longer tag is kept whole.
    if (tag.size() < 20) tag.append(20 - tag.size(), ' ');
    return tag + " : " + key + " => " + detail;
}

void crashLog(const std::shared_ptr<GS::ILogger>& logger, const std::string& message, GS::LogLevel level) {
    if (logger && GS::Passes(level, logger->Mask())) logger->Log("|[Crashlytics]:" + message, level);
}

// The strings are taken by value because the coroutine may outlive the caller's references while
// it waits for the gate.
Kinet::FireAndForget setKeyAfterGate(std::weak_ptr<CrashModule> module, std::string key, std::string value) {
    const auto result = co_await FirebaseUtil::Instance().Initialize();
    auto alive = module.lock();
    if (!alive) co_return;
    if (result != GS::InitResult::Success) {
        crashLog(alive->Logger(), keyLine("CRASH_KEY_NO_SET", key, "Firebase init failed."), GS::LogLevel::Warn);
        co_return;
    }
    Sdk::FirebaseCrashlytics::SetCustomKey(key, value);
    crashLog(alive->Logger(), keyLine("CRASH_KEY_SET", key, value), GS::LogLevel::Info);
}

Kinet::FireAndForget setUserIdAfterGate(std::weak_ptr<CrashModule> module, std::string identifier) {
    const auto result = co_await FirebaseUtil::Instance().Initialize();
    auto alive = module.lock();
    if (!alive) co_return;
    if (result != GS::InitResult::Success) {
        crashLog(alive->Logger(), "CRASH_USER_ID_NO_SET : " + identifier + " => Firebase init failed.",
                 GS::LogLevel::Warn);
        co_return;
    }
    crashLog(alive->Logger(), "CRASH_USER_ID_SET : " + identifier, GS::LogLevel::Info);
    Sdk::FirebaseCrashlytics::SetUserId(identifier);
}

}  // namespace

CrashModule::CrashModule() : logger_(Core::Utils::PlatformLoggers::FirebaseLogger()) {}

void CrashModule::OnInit() {
    auto service = std::make_shared<Service::FirebaseCrashService>(*this);
    // Stored before Init because the subscribed handler finds the service through the module, not
    // through a capture.
    crashService_ = service;
    service->Init();
    SetStatus(GS::Status::Initialized);
}

void CrashModule::SetCrashKey(const std::string& key, const std::string& value) {
    if (CurrentStatus() == GS::Status::Idle) Init();
    if (onSetCrashKey_.Count() > 0) onSetCrashKey_.Raise(*this, CrashKey(key, value));
}

void CrashModule::SetUserId(const std::string& identifier) {
    if (CurrentStatus() == GS::Status::Idle) Init();
    if (crashService_) crashService_->OnSetUserId(identifier);
}

ICrash::CrashKeyEvent::Token CrashModule::AddOnSetCrashKey(CrashKeyEvent::Handler handler) {
    return onSetCrashKey_.Subscribe(std::move(handler));
}

void CrashModule::RemoveOnSetCrashKey(CrashKeyEvent::Token token) { onSetCrashKey_.Unsubscribe(token); }

namespace Service {

void FirebaseCrashService::OnInitializing(CrashModule& module) {
    // The handler is stored in the module's own event, so a strong capture would be a cycle that
    // keeps the module alive. The module must be owned by a shared_ptr: otherwise the weak pointer
    // is empty and keys are dropped.
    subscription_ = module.AddOnSetCrashKey(
        [weak = module.weak_from_this()](CrashModule& sender, const CrashKey& key) {
            auto alive = weak.lock();
            if (alive && alive->CrashService()) alive->CrashService()->OnSetCrashKey(sender, key);
        });
    SetStatus(GS::Status::Initialized);
}

void FirebaseCrashService::OnSetCrashKey(CrashModule& sender, const CrashKey& key) {
    setKeyAfterGate(sender.weak_from_this(), key.Key, key.Value);
}

void FirebaseCrashService::OnSetUserId(const std::string& identifier) {
    setUserIdAfterGate(MainModule().weak_from_this(), identifier);
}

void FirebaseCrashService::Log(std::string_view message, GS::LogLevel level) {
    crashLog(MainModule().Logger(), std::string(message), level);
}

}  // namespace Service
}  // namespace Kordane::Analysis
