#pragma once
// Tagged framework loggers with a level mask, the process-wide printer they
// write through, and the engine-console printer used while none is installed.
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "framework/log_level.h"
#include "framework/package_api.h"
#include "framework/type_name.h"

namespace Terravel::GameServices {

class ILogger {
public:
    virtual ~ILogger() = default;
    virtual LogLevel Mask() const = 0;
    virtual void Log(std::string_view message, LogLevel level) = 0;
};

// An object that names the logger it wants used for itself.
class ILoggerProvider {
public:
    virtual ~ILoggerProvider() = default;
    virtual std::shared_ptr<ILogger> Provider() const = 0;
};

class IPrinter {
public:
    virtual ~IPrinter() = default;
    virtual void Println(std::string_view tag, std::string_view message, LogLevel level) = 0;
};

// Writes through LogUtils (the installed printer, or the engine console).
class Logger final : public ILogger {
public:
    Logger(std::string tag, LogLevel mask) : tag_(std::move(tag)), mask_(mask) {}
    const std::string& Tag() const { return tag_; }
    LogLevel Mask() const override { return mask_; }
    void Log(std::string_view message, LogLevel level) override;

private:
    std::string tag_;
    LogLevel mask_;
};

// The framework's own logger: always the engine console, whatever printer is installed.
class GameServiceLogger final : public ILogger {
public:
    // Created on first use; its mask is read once from GameServiceSettings.
    static GameServiceLogger& Default();
    static std::shared_ptr<GameServiceLogger> DefaultPtr();

    const std::string& Tag() const { return tag_; }
    LogLevel Mask() const override { return mask_; }
    void Log(std::string_view message, LogLevel level) override;

    void Info(std::string_view message) { Log(message, LogLevel::Info); }
    void Warn(std::string_view message) { Log(message, LogLevel::Warn); }
    void Error(std::string_view message) { Log(message, LogLevel::Error); }

private:
    GameServiceLogger();
    std::string tag_;
    LogLevel mask_;
};

// The engine-console printer.
class DefaultPrinter {
public:
    // Error or Fatal: tagged error; else Warn: tagged warning; else tagged plain log.
    static void Println(std::string_view tag, std::string_view message, LogLevel level);
};

class LogUtils {
public:
    // Replaces the installed printer (the logging module installs one at start-up).
    static void InstallDefaultPrinter(std::shared_ptr<IPrinter> printer);
    static std::shared_ptr<IPrinter> InstalledPrinter();

    // The installed printer, or the engine console while none is installed.
    static void Log(std::string_view tag, std::string_view message, LogLevel level);

    // A new logger tagged "[" + name + "]".
    static std::shared_ptr<ILogger> Provide(std::string_view name, LogLevel mask);

    // The logger for an object: the framework's own without a sender, the sender's
    // choice when it provides one, its package id for a package, else its class name.
    template <typename T>
    static std::shared_ptr<ILogger> ProvideLogger(const T* sender, LogLevel mask) {
        if (sender == nullptr) return GameServiceLogger::DefaultPtr();
        if constexpr (std::is_polymorphic_v<T>) {
            if (auto* provider = dynamic_cast<const ILoggerProvider*>(sender)) return provider->Provider();
            if (auto* package = dynamic_cast<const IPackageAPI*>(sender)) return Provide(package->Id(), mask);
            return Provide(SimpleTypeName(typeid(*sender)), mask);
        } else {
            return Provide(SimpleTypeName(typeid(T)), mask);
        }
    }

    // The tag unchanged; inside the editor wrapped in brackets and a colour.
    static std::string ServiceTagWrapper(std::string_view tag);
};

}  // namespace Terravel::GameServices
