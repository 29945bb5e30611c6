/*
 * Checks which log lines get through, where they go and which tag they carry. A logger passes a
 * line if its level shares a bit with the mask. A tagged logger then writes to the installed
 * printer, or to the console if there is none, while the framework logger keeps to the console.
 * Printer, settings and framework logger are process-wide, so the tests that touch them build on
 * FrameworkTest and its resets.
 */
#include "framework/logger.h"

#include <gtest/gtest.h>

#include "framework/settings.h"
#include "framework_fixture.h"

namespace Terravel::GameServices {
namespace {

using TestSupport::FrameworkTest;

TEST(LogLevelText, NamesFlagsAndFallsBackToTheNumber) {
    // 30 is 2 + 4 + 8 + 16, every level but Debug, which is 1. One unknown bit turns the whole
    // text into the number: 34 is 32 + 2 and gives "34", although 2 alone is Info.
    const std::vector<std::pair<int, std::string>> cases = {
        {30, "Info, Warn, Error, Fatal"},
        {-1, "All"},
        {0, "None"},
        {-2, "-2"},
        {1, "Debug"},
        {31, "Debug, Info, Warn, Error, Fatal"},
        {10, "Info, Error"},
        {32, "32"},
        {34, "34"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(ToString(static_cast<LogLevel>(value)), text) << value;
    }
}

TEST(LogLevelMask, ALineNeedsACommonBit) {
    // Info is 2, and 2 & 30 is not zero; Debug is 1, and 1 & 30 is zero. None has no bits, so even
    // the mask All rejects it.
    EXPECT_TRUE(Passes(LogLevel::Info, static_cast<LogLevel>(30)));
    EXPECT_FALSE(Passes(LogLevel::Debug, static_cast<LogLevel>(30)));
    EXPECT_FALSE(Passes(LogLevel::None, LogLevel::All));
    EXPECT_TRUE(Passes(LogLevel::Debug | LogLevel::Fatal, LogLevel::Fatal));
    EXPECT_FALSE(Passes(LogLevel::Debug, kDefaultLogMask));
}

struct RecordingPrinter final : IPrinter {
    void Println(std::string_view tag, std::string_view message, LogLevel level) override {
        // Joins tag, message and level into one string, so a single comparison covers all three.
        lines.push_back(std::string(tag) + "|" + std::string(message) + "|" + ToString(level));
    }
    std::vector<std::string> lines;
};

class LoggerTest : public FrameworkTest {};

TEST_F(LoggerTest, TaggedLoggerWritesToTheConsoleUntilAPrinterIsInstalled) {
    auto logger = LogUtils::Provide("Firebase", static_cast<LogLevel>(30));
    logger->Log("dropped", LogLevel::Debug);
    logger->Log("careful", LogLevel::Warn);
    logger->Log("never", LogLevel::None);
    auto entries = Console().Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].condition, "[Firebase]: careful");
    EXPECT_EQ(entries[0].type, Kinet::LogType::Warning);

    auto printer = std::make_shared<RecordingPrinter>();
    // Installed after the logger was made, yet the logger's next line goes to it: the printer is
    // looked up for each line, not when the logger is created.
    LogUtils::InstallDefaultPrinter(printer);
    logger->Log("careful", LogLevel::Warn);
    EXPECT_EQ(Console().Entries().size(), 1u);
    // The printer receives the bracketed tag and the message separately; the ": " between them in
    // the console line comes from the default printer.
    EXPECT_EQ(printer->lines, std::vector<std::string>{"[Firebase]|careful|Warn"});
}

TEST_F(LoggerTest, ConsolePrinterMapsLevelsToConsoleTypes) {
    // For a combined level the most severe bit decides, so Warn with Fatal is an Error. None is
    // printed as well, because masks are applied by the logger and not here.
    const std::vector<std::pair<LogLevel, Kinet::LogType>> cases = {
        {LogLevel::Fatal, Kinet::LogType::Error},  {LogLevel::Error, Kinet::LogType::Error},
        {LogLevel::Warn, Kinet::LogType::Warning}, {LogLevel::Info, Kinet::LogType::Log},
        {LogLevel::Debug, Kinet::LogType::Log},    {LogLevel::None, Kinet::LogType::Log},
        {LogLevel::Warn | LogLevel::Fatal, Kinet::LogType::Error},
    };
    for (const auto& [level, type] : cases) {
        Console().Clear();
        DefaultPrinter::Println("[T]", "m", level);
        auto entries = Console().Entries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].type, type) << ToString(level);
        EXPECT_EQ(entries[0].condition, "[T]: m");
    }
}

TEST_F(LoggerTest, FrameworkLoggerIgnoresTheInstalledPrinterAndReadsItsMaskOnce) {
    auto settings = std::make_shared<GameServiceSettings>();
    settings->LogLevel = LogLevel::Error;
    SettingStore::RegisterSettings(settings);  // its own line is made before the mask changes
    // Registering the settings has already used the framework logger. Without this reset it would
    // keep the mask it read then, and not Error.
    Testing::ResetGameServiceLogger();
    auto printer = std::make_shared<RecordingPrinter>();
    LogUtils::InstallDefaultPrinter(printer);
    // Drops the line written by the registration.
    Console().Clear();

    GameServiceLogger::Default().Info("quiet");
    GameServiceLogger::Default().Error("loud");
    // Comes too late to matter: the mask was read when the logger was made for "quiet", so the
    // next Info line is still dropped.
    settings->LogLevel = LogLevel::All;
    GameServiceLogger::Default().Info("still quiet");

    EXPECT_EQ(Lines(), std::vector<std::string>{"[Game-Services]: loud"});
    EXPECT_TRUE(printer->lines.empty());
}

struct NamedProvider final : ILoggerProvider {
    std::shared_ptr<ILogger> Provider() const override { return logger; }
    std::shared_ptr<ILogger> logger = LogUtils::Provide("Chosen", LogLevel::All);
};
struct PlainSender {};
struct PolymorphicSender {
    virtual ~PolymorphicSender() = default;
};
struct DerivedSender final : PolymorphicSender {};

TEST_F(LoggerTest, ProvideLoggerPicksTheTagBySender) {
    NamedProvider provider;
    // A sender that is a provider gets its own logger back, the same object and not a new one with
    // the same tag.
    EXPECT_EQ(LogUtils::ProvideLogger(&provider, LogLevel::All), provider.logger);

    TestSupport::FakeModule named("AnalysisModule");
    // An empty id is used as it is and gives "[]"; there is no fallback to the type name.
    TestSupport::FakeModule unnamed("");
    PlainSender plain;
    DerivedSender derived;
    // The pointer's static type is the base, but the tag names the object's real type, which can
    // be found at run time because the base has a virtual function.
    const PolymorphicSender* base = &derived;
    const std::vector<std::pair<std::shared_ptr<ILogger>, std::string>> cases = {
        {LogUtils::ProvideLogger(&named, LogLevel::All), "[AnalysisModule]"},
        {LogUtils::ProvideLogger(&unnamed, LogLevel::All), "[]"},
        {LogUtils::ProvideLogger(&plain, LogLevel::All), "[PlainSender]"},
        {LogUtils::ProvideLogger(base, LogLevel::All), "[DerivedSender]"},
    };
    for (const auto& [logger, tag] : cases) {
        ASSERT_NE(dynamic_cast<Logger*>(logger.get()), nullptr) << tag;
        EXPECT_EQ(dynamic_cast<Logger*>(logger.get())->Tag(), tag);
    }
    const PlainSender* none = nullptr;
    // A null sender gets the shared framework logger, compared here by address.
    EXPECT_EQ(LogUtils::ProvideLogger(none, LogLevel::All).get(), &GameServiceLogger::Default());
    EXPECT_EQ(LogUtils::ServiceTagWrapper("FirebaseService"), "FirebaseService");
}

}  // namespace
}  // namespace Terravel::GameServices
