#pragma once
// The family core's logger: tag "K_CORE", mask from CoreSetting when it is made.
#include <memory>
#include <string>

#include "framework/logger.h"

namespace Kordane::Core::Log {

namespace GS = Terravel::GameServices;

class CoreLogger final : public GS::ILogger {
public:
    static constexpr const char* kTag = "K_CORE";
    CoreLogger();
    GS::LogLevel Mask() const override { return logger_.Mask(); }
    void Log(std::string_view message, GS::LogLevel level) override;
    std::string Tag() const { return kTag; }

private:
    GS::Logger logger_;
};

}  // namespace Kordane::Core::Log
