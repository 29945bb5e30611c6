#pragma once
// The logging package as the container sees it: its settings, the module that
// installs the configured printer at start-up, and the bridge that routes the
// framework's tagged loggers into the Log facade.
#include <memory>
#include <string>
#include <vector>

#include "framework/annotations.h"
#include "framework/logger.h"
#include "framework/package.h"
#include "framework/settings.h"
#include "framework/skrivo.h"

namespace Terravel::IO {

class LoggerSettings final : public GameServices::PreferenceSettings<LoggerSettings> {
public:
    std::shared_ptr<LogBuilder> AndroidBuilder;
    std::shared_ptr<LogBuilder> AppleBuilder;
    std::shared_ptr<LogBuilder> EditorBuilder;
    bool Enable = true;
    std::int32_t LogLevel = 0;
    std::int32_t MaxCacheSize = 10000;
    bool IsAsyncMode = false;

    // " Enable: True\nLogLevel: 0\n MaxCacheSize: 10000\n IsAsyncMode: False"
    std::string ToString() const override;
    static std::vector<GameServices::Annotation::MemberMarks> Marks();
    static GameServices::Annotation::SettingsInjectorAttribute SettingsInjector() {
        return {{"Skrivo.IOS", "Skrivo.Android"}};
    }
};

// Framework lines into Skrivo: the highest flag of the level picks the one facade call.
class InternalPrinterProvider final : public GameServices::IPrinter {
public:
    void Println(std::string_view tag, std::string_view message,
                 GameServices::LogLevel level) override;
};

class LoggerModule final : public GameServices::PackageModule {
public:
    std::string Id() const override { return "LoggerModule"; }
    std::shared_ptr<GameServices::ILogger> Logger() const override { return nullptr; }

protected:
    // Installs the configured printer and the framework bridge and sets the captured-log
    // cap; with logging disabled, blocks every facade line. Always succeeds.
    void OnInit() override;
};

}  // namespace Terravel::IO
