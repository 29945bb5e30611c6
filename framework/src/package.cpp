/*
 * Drives a package from Idle through Initializing to success or failure. Init claims the start and
 * runs OnInit, which reports its result through SetStatus at once or later, and PostInitialized
 * then lets a module's extensions wait for that result. The status lives in a shared atomic, so
 * waiting coroutines can watch it without holding the package. Services use the same status lines
 * and the same refusal of Idle through the helpers at the end.
 */
#include "framework/package.h"

#include <stdexcept>

#include "framework/game_context.h"
#include "framework/sync_context.h"
#include "kinet/console.h"

namespace Terravel::GameServices {
namespace {

constexpr const char* kIdleRefused = "The Idle state is not allowed to be set externally.";

bool IsTerminal(Status s) { return s == Status::Initialized || s == Status::InitializeFailed; }

[[noreturn]] void ThrowStatusOutOfRange(Status status) {
    throw std::out_of_range("Specified argument was out of the range of valid values. (Parameter 'status')\n"
                            "Actual value was " +
                            std::to_string(static_cast<int>(status)) + ".");
}

// The line each stored status writes, or nothing for a value outside the enumeration.
bool StatusLine(Status status, std::string_view& message, LogLevel& level) {
    switch (status) {
        case Status::Initializing: message = "Initializing...."; level = LogLevel::Info; return true;
        case Status::Initialized: message = "Initialize success."; level = LogLevel::Info; return true;
        case Status::InitializeFailed: message = "Initialize failed."; level = LogLevel::Error; return true;
        // Idle has no line either. The setters turn it away before asking, so for them a false
        // result means a value outside the enumeration.
        case Status::Idle: break;
    }
    return false;
}

// Extensions start once the module has: at once when it already has, otherwise when
// its init task completes. Nothing here holds the module itself.
Kinet::FireAndForget StartExtensions(std::vector<std::shared_ptr<IPackageExtension>> extensions, SharedStatus status,
                                  std::shared_ptr<ILogger> logger, std::string moduleName) {
    // Parameters are taken by value because the coroutine can go on after PostInitialized has
    // returned, when references into the caller would dangle.
    if (status->load() == Status::Initializing) co_await AwaitTerminal(status);
    if (status->load() == Status::Initialized) {
        for (const auto& extension : extensions) GameContext::InitAuto(extension);
        co_return;
    }
    if (!logger) co_return;
    for (const auto& extension : extensions) {
        logger->Log("Extension [" + ClassNameOf(*extension) +
                        "] failed to initialize automatically .because the [" + moduleName +
                        "] it depends on failed to initialize.",
                    LogLevel::Error);
    }
}

}  // namespace

const char* ToString(Status status) {
    switch (status) {
        case Status::Idle: return "Idle";
        case Status::Initializing: return "Initializing";
        case Status::Initialized: return "Initialized";
        case Status::InitializeFailed: return "InitializeFailed";
    }
    return "Unknown";
}

AbstractPackage::AbstractPackage() : status_(std::make_shared<std::atomic<Status>>(Status::Idle)) {}

// Returns at once for a finished status and otherwise waits until the condition holds. The shared
// pointer parameter keeps the status alive throughout the wait.
Kinet::Task<InitResult> AwaitTerminal(SharedStatus status) {
    if (!IsTerminal(status->load())) {
        auto wait = WaitUntilExtension::GetAwaiter(Kinet::WaitUntil([status] { return IsTerminal(status->load()); }));
        co_await *wait;
    }
    co_return status->load() == Status::Initialized ? InitResult::Success : InitResult::Failure;
}

Kinet::Task<InitResult> AbstractPackage::InitTask() { return AwaitTerminal(status_); }

void AbstractPackage::Init() {
    // Test and set in one step, so that two starts can never both pass.
    Status expected = status_->load();
    do {
        // InitializeFailed is not turned away, so a failed package can be started again. When two
        // threads both read Idle, one exchange succeeds; the other fails, reloads Initializing
        // into expected and returns here.
        if (expected == Status::Initializing || expected == Status::Initialized) return;
    } while (!status_->compare_exchange_weak(expected, Status::Initializing));
    // Announced directly, since the exchange has already stored the status.
    Announce(Status::Initializing);
    try {
        // May return with the status still Initializing if its work continues elsewhere; the
        // package must then call SetStatus later, and its extensions wait until it does.
        OnInit();
    } catch (const std::exception& e) {
        Kinet::Debug::LogException(e);
        SetStatus(Status::InitializeFailed);
    } catch (...) {
        Kinet::Debug::LogException(std::string_view("Unknown exception in " + ClassNameOf(*this) + ".Init"));
        SetStatus(Status::InitializeFailed);
    }
    // Runs after a failure as well, so that the extensions are reported as not started.
    PostInitialized();
}

void AbstractPackage::SetStatus(Status status) {
    if (status == Status::Idle) {
        if (auto logger = Logger()) logger->Log(kIdleRefused, LogLevel::Warn);
        return;
    }
    std::string_view message;
    LogLevel level{};
    // Checked before the store, so an invalid value throws and leaves the old status in place.
    if (!StatusLine(status, message, level)) ThrowStatusOutOfRange(status);
    // Stored before the announcement, so code in OnStatusChanged already reads the new status.
    status_->store(status);
    Announce(status);
}

void AbstractPackage::Announce(Status status) {
    std::string_view message;
    LogLevel level{};
    if (StatusLine(status, message, level)) {
        if (auto logger = Logger()) logger->Log(message, level);
    }
    OnStatusChanged(status);
}

void PackageModule::PostInitialized() {
    auto extensions = GameContext::GetPackageExtensions(*this);
    if (extensions.empty()) return;
    StartExtensions(std::move(extensions), StatusState(), Logger(), ClassNameOf(*this));
}

namespace detail {

void ServiceSetStatus(std::atomic<Status>& current, Status status,
                      const std::function<void(std::string_view, LogLevel)>& log) {
    // A repeated status is dropped without a log line, unlike in AbstractPackage::SetStatus:
    // setting Initialized twice writes one success message.
    if (status == current.load()) return;
    if (status == Status::Idle) {
        log(kIdleRefused, LogLevel::Warn);
        return;
    }
    std::string_view message;
    LogLevel level{};
    if (!StatusLine(status, message, level)) ThrowStatusOutOfRange(status);
    current.store(status);
    log(message, level);
}

void ServiceLog(const std::shared_ptr<ILogger>& moduleLogger, const std::string& serviceTag, std::string_view message,
                LogLevel level) {
    if (!moduleLogger) return;
    // With the tag "Pay" and the message "ready" the module's logger receives "|Pay:ready".
    moduleLogger->Log("|" + serviceTag + ":" + std::string(message), level);
}

}  // namespace detail
}  // namespace Terravel::GameServices
