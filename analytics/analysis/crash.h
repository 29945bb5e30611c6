/*
 * Callers reach crash reporting through ICrash, which CrashModule implements while holding an
 * ICrashService that faces the SDK. Crash keys have an event whose handlers receive the module and
 * the key; a user id is a plain string with no event. The service's key method takes the same two
 * arguments as that event's handlers, so one signature serves both routes.
 */
#pragma once
// Crash keys: custom keys and a user id attached to crash reports through Firebase
// Crashlytics, each passed on once the Firebase readiness gate has answered Success.
#include <memory>
#include <optional>
#include <string>

#include "framework/package.h"
#include "kinet/event.h"

namespace Kordane::Analysis {

namespace GS = Terravel::GameServices;

class CrashKey {
public:
    CrashKey(std::string key, std::string value) : Key(std::move(key)), Value(std::move(value)) {}
    std::string Key;
    std::string Value;
};

// Declared ahead because the event type in ICrash names the module by reference before its class
// is defined.
class CrashModule;

class ICrash {
public:
    using CrashKeyEvent = Kinet::Event<CrashModule&, const CrashKey&>;
    virtual ~ICrash() = default;
    virtual void SetCrashKey(const std::string& key, const std::string& value) = 0;
    virtual void SetUserId(const std::string& identifier) = 0;
    // Keep the returned token: removal takes the token, not the handler.
    virtual CrashKeyEvent::Token AddOnSetCrashKey(CrashKeyEvent::Handler handler) = 0;
    virtual void RemoveOnSetCrashKey(CrashKeyEvent::Token token) = 0;
};

class ICrashService {
public:
    virtual ~ICrashService() = default;
    virtual void OnSetCrashKey(CrashModule& sender, const CrashKey& key) = 0;
    virtual void OnSetUserId(const std::string& identifier) = 0;
};

// Shared ownership is a precondition for shared_from_this, which throws std::bad_weak_ptr on an
// instance no shared_ptr owns.
class CrashModule final : public GS::Benchmark::PackageExtension,
                          public ICrash,
                          public std::enable_shared_from_this<CrashModule> {
public:
    CrashModule();
    std::string Id() const override { return "CrashModule"; }
    std::optional<std::string> PackageId() const override { return std::nullopt; }
    std::shared_ptr<GS::ILogger> Logger() const override { return logger_; }
    // Returns a reference to the module's own pointer; copy it to keep the service alive beyond
    // the module.
    const std::shared_ptr<ICrashService>& CrashService() const { return crashService_; }

    void SetCrashKey(const std::string& key, const std::string& value) override;
    void SetUserId(const std::string& identifier) override;
    CrashKeyEvent::Token AddOnSetCrashKey(CrashKeyEvent::Handler handler) override;
    void RemoveOnSetCrashKey(CrashKeyEvent::Token token) override;

protected:
    void OnInit() override;

private:
    std::shared_ptr<GS::ILogger> logger_;
    std::shared_ptr<ICrashService> crashService_;
    CrashKeyEvent onSetCrashKey_;
};

namespace Service {
class FirebaseCrashService final : public GS::PackageService<CrashModule>, public ICrashService {
public:
    explicit FirebaseCrashService(CrashModule& module) : PackageService(module) {}
    bool Enable() const override { return true; }
    void OnSetCrashKey(CrashModule& sender, const CrashKey& key) override;
    void OnSetUserId(const std::string& identifier) override;

protected:
    void OnInitializing(CrashModule& module) override;
    void Log(std::string_view message, GS::LogLevel level) override;

private:
    // Empty while no crash-key subscription is recorded, so a token must be checked for before it
    // is used to unsubscribe.
    std::optional<ICrash::CrashKeyEvent::Token> subscription_;
};
}  // namespace Service

}  // namespace Kordane::Analysis
