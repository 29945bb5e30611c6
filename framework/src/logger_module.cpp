/*
 * Starts the logging module from its settings and describes those settings for drawing. OnInit
 * configures the builder, installs a printer for the framework's loggers and ends by reporting
 * Initialized. From then on, messages from LogUtils pass through InternalPrinterProvider, which
 * turns flag levels into ordered priorities and hands them to Log::Write.
 */
#include "framework/logger_module.h"

#include "debugconsole/logcache/log_cache.h"

namespace Terravel::IO {

namespace GS = Terravel::GameServices;

std::string LoggerSettings::ToString() const {
    auto flag = [](bool b) { return b ? "True" : "False"; };
    std::string text;
    text.append(" Enable: ").append(flag(Enable)).append("\n");
    // LogLevel is a plain number here, used as a priority threshold, and not the flag enumeration
    // of the same name.
    text.append("LogLevel: ").append(std::to_string(LogLevel)).append("\n");
    text.append(" MaxCacheSize: ").append(std::to_string(MaxCacheSize)).append("\n");
    text.append(" IsAsyncMode: ").append(flag(IsAsyncMode));
    return text;
}

std::vector<GS::Annotation::MemberMarks> LoggerSettings::Marks() {
    using namespace GS::Annotation;
    auto builder = [](std::string member, std::string define) {
        MemberMarks marks;
        marks.Member = std::move(member);
        marks.Define = DefineAttribute{std::move(define)};
        marks.ForceGeneration = ForceGenerationAttribute{false};
        return marks;
    };
    auto drawn = [](std::string member, std::string display) {
        MemberMarks marks;
        marks.Member = std::move(member);
        marks.AutoDraw = AutoDrawAttribute{std::move(display), 1};
        return marks;
    };
    std::vector<MemberMarks> marks{builder("AndroidBuilder", "PLATFORM_ANDROID"),
                                   builder("AppleBuilder", "PLATFORM_IOS"),
                                   builder("EditorBuilder", "EDITOR")};
    MemberMarks enable = drawn("Enable", "启用日志模块");
    // The category title is given on this entry alone; the other drawn members only repeat the
    // number 1.
    enable.Category = CategoryAttribute{"基础配置", 1};
    marks.push_back(enable);
    MemberMarks level = drawn("LogLevel", "默认日志优先级");
    level.HelpBox = HelpBoxAttribute{"只有大于该优先级的日志，才会被输出"};  // values 0 to 8
    marks.push_back(level);
    marks.push_back(drawn("MaxCacheSize", "日志缓存条数"));
    marks.push_back(drawn("IsAsyncMode", "是否采用异步模式"));
    return marks;
}

void InternalPrinterProvider::Println(std::string_view tag, std::string_view message,
                                      GS::LogLevel level) {
    const auto has = [level](GS::LogLevel flag) {
        return (static_cast<std::int32_t>(level) & static_cast<std::int32_t>(flag)) != 0;
    };
    std::int32_t priority = Priority::Verbose;
    // The highest flag wins: Warn with Error is 12, which matches Error first. All is -1, has
    // every bit set and so becomes Assert, while None matches nothing and stays Verbose.
    if (has(GS::LogLevel::Fatal)) {
        priority = Priority::Assert;
    } else if (has(GS::LogLevel::Error)) {
        priority = Priority::Error;
    } else if (has(GS::LogLevel::Warn)) {
        priority = Priority::Warn;
    } else if (has(GS::LogLevel::Info)) {
        priority = Priority::Info;
    } else if (has(GS::LogLevel::Debug)) {
        priority = Priority::Debug;
    }
    // The text is taken as it is: no format arguments, so braces in it stay.
    Log::Write(priority, tag, message, {});
}

void LoggerModule::OnInit() {
    auto settings = LoggerSettings::LoadSettings();
    if (settings->Enable) {
        if (settings->AndroidBuilder) {
            // Mode and priority must be set before the install, which builds the printer from
            // them.
            settings->AndroidBuilder->SetAsyncLogMode(settings->IsAsyncMode)
                .SetLogPriority(settings->LogLevel);
            settings->AndroidBuilder->InstallAsDefault();
        }
        GS::LogUtils::InstallDefaultPrinter(std::make_shared<InternalPrinterProvider>());
        JXB::Box::LogCache::SetMaxCacheSize(settings->MaxCacheSize);
    } else {
        // With the module off no printer is installed, and the current default printer only gets
        // its threshold set to 8.
        Log::SetDefaultLogLevel(8);
    }
    // Reported even when logging is disabled, because extensions that wait for this module start
    // only once it is Initialized.
    SetStatus(GS::Status::Initialized);
}

}  // namespace Terravel::IO
