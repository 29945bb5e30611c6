/*
 * Sends tagged messages through two routes. Logger filters by its mask and goes through LogUtils
 * to the installed printer, or to the console printer when none is installed, while
 * GameServiceLogger filters by its own mask and writes straight to the console printer. The
 * printer slot and the default framework logger are process-wide atomics, so they can be swapped
 * while other threads read them.
 */
#include "framework/logger.h"

#include <atomic>
#include <vector>

#include "framework/game_context.h"
#include "framework/settings.h"
#include "framework/testing.h"
#include "kinet/application.h"
#include "kinet/console.h"

namespace Terravel::GameServices {
namespace {

// Written once at start-up on the main thread and read from any thread.
std::atomic<std::shared_ptr<IPrinter>>& installedPrinter() {
    static auto* printer = new std::atomic<std::shared_ptr<IPrinter>>();
    return *printer;
}

LogLevel ReadGameServiceMask() {
    // The editor would ask the generated provider first; none exists for these
    // settings, so both paths end in the store's object.
    return GameServiceSettings::LoadSettings()->LogLevel;
}

}  // namespace

void Logger::Log(std::string_view message, LogLevel level) {
    if (!Passes(level, mask_)) return;
    LogUtils::Log(tag_, message, level);
}

// The mask is read from the settings when the logger is built, and the colour markup goes into the
// tag only in the editor.
GameServiceLogger::GameServiceLogger()
    : tag_(GameContext::IsEditor() ? "<color=#FF7F00>[Game-Services]</color>" : "[Game-Services]"),
      mask_(ReadGameServiceMask()) {}

namespace {
// Used until the very end of the process, so the slot is never destroyed.
std::atomic<std::shared_ptr<GameServiceLogger>>& defaultSlot() {
    static auto* slot = new std::atomic<std::shared_ptr<GameServiceLogger>>();
    return *slot;
}
}  // namespace

// The reference outlives the temporary pointer because the slot still holds the logger, and a
// reset moves it to a retired list instead of freeing it.
GameServiceLogger& GameServiceLogger::Default() { return *DefaultPtr(); }

std::shared_ptr<GameServiceLogger> GameServiceLogger::DefaultPtr() {
    auto logger = defaultSlot().load();
    if (logger) return logger;
    std::shared_ptr<GameServiceLogger> created(new GameServiceLogger());
    // Two threads may both build a logger, but only one exchange succeeds. The failed exchange
    // writes the winner's pointer into logger, so the loser returns that one and drops its own.
    if (defaultSlot().compare_exchange_strong(logger, created)) return created;
    return logger;
}

void GameServiceLogger::Log(std::string_view message, LogLevel level) {
    if (!Passes(level, mask_)) return;
    DefaultPrinter::Println(tag_, message, level);
}

void DefaultPrinter::Println(std::string_view tag, std::string_view message, LogLevel level) {
    // Tested from the severest down: the first match picks the console type, and a level that
    // passes neither test goes out as a plain log.
    if (Passes(level, LogLevel::Error | LogLevel::Fatal)) {
        Kinet::Debug::Log(Kinet::LogType::Error, tag, message);
    } else if (Passes(level, LogLevel::Warn)) {
        Kinet::Debug::Log(Kinet::LogType::Warning, tag, message);
    } else {
        Kinet::Debug::Log(Kinet::LogType::Log, tag, message);
    }
}

void LogUtils::InstallDefaultPrinter(std::shared_ptr<IPrinter> printer) { installedPrinter().store(std::move(printer)); }

std::shared_ptr<IPrinter> LogUtils::InstalledPrinter() { return installedPrinter().load(); }

void LogUtils::Log(std::string_view tag, std::string_view message, LogLevel level) {
    // Loaded once and held for the whole call, so a printer replaced meanwhile stays alive until
    // its Println returns.
    if (auto printer = installedPrinter().load()) {
        printer->Println(tag, message, level);
    } else {
        DefaultPrinter::Println(tag, message, level);
    }
}

std::shared_ptr<ILogger> LogUtils::Provide(std::string_view name, LogLevel mask) {
    std::string tag = GameContext::IsEditor() ? "<color=#B0E2FF>[" + std::string(name) + "]</color>"
                                              : "[" + std::string(name) + "]";
    return std::make_shared<Logger>(std::move(tag), mask);
}

std::string LogUtils::ServiceTagWrapper(std::string_view tag) {
    // Outside the editor the tag stays bare, without the brackets that Provide adds: "Store"
    // remains "Store".
    if (!GameContext::IsEditor()) return std::string(tag);
    return "<color=#2E8B57>[" + std::string(tag) + "]</color>";
}

namespace Testing {
void ResetGameServiceLogger() {
    // Earlier loggers stay alive: a test's objects may still hold them.
    static auto* retired = new std::vector<std::shared_ptr<GameServiceLogger>>();
    if (auto old = defaultSlot().exchange(nullptr)) retired->push_back(std::move(old));
}
void UninstallPrinter() { installedPrinter().store(nullptr); }
}  // namespace Testing

}  // namespace Terravel::GameServices
