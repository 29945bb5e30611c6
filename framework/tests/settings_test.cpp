/*
 * Checks the settings store, which keeps one object per settings class: a second registration
 * replaces the object in its place, and a lookup of an unregistered class creates a default that
 * later lookups share. Comparing pointers tells a shared object from a replaced one. The
 * framework's logger reads its settings from the same store, so registering a class, which logs a
 * line, can add an entry of its own.
 */
#include "framework/settings.h"

#include <gtest/gtest.h>

#include "framework_fixture.h"

namespace Terravel::GameServices {
namespace {

// The class passes itself to its base, which lets the inherited static LoadSettings return the
// object of exactly this class.
struct AlphaSettings final : PackageModuleSettings<AlphaSettings> {};
struct BetaSettings final : PackageModuleSettings2<BetaSettings> {};
struct GammaSettings final : PreferenceSettings<GammaSettings> {
    int value = 1;
};
struct ExtensionSettings final : PackageExtensionSettings<ExtensionSettings> {};
// Its base is no template, yet ToString still has to give the name of this concrete class.
struct FirebaseServiceSettings final : PackageServiceSettings {};

class SettingsTest : public TestSupport::FrameworkTest {};

TEST_F(SettingsTest, RegistrationKeepsFirstPositionsAndLogsEachClass) {
    SettingStore::RegisterSettings(std::make_shared<AlphaSettings>());
    SettingStore::RegisterSettings(std::make_shared<GammaSettings>());
    auto replacement = std::make_shared<AlphaSettings>();
    SettingStore::RegisterSettings(replacement);
    SettingStore::RegisterSettings(std::shared_ptr<BetaSettings>());  // empty: ignored, no line

    EXPECT_EQ(Lines(), (std::vector<std::string>{"[Game-Services]: 注册Settings配置：AlphaSettings",
                                                 "[Game-Services]: 注册Settings配置：GammaSettings",
                                                 "[Game-Services]: 注册Settings配置：AlphaSettings"}));
    // The first line's logger read its own settings, which therefore stand second.
    auto all = SettingStore::GetAllSettings();
    // AlphaSettings is stored before its line is logged, hence index 0. The logger's settings
    // follow at 1 and GammaSettings at 2. The replacement reuses index 0 and adds nothing.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0], replacement);
    EXPECT_NE(dynamic_cast<GameServiceSettings*>(all[1].get()), nullptr);
    EXPECT_NE(dynamic_cast<GammaSettings*>(all[2].get()), nullptr);
    EXPECT_EQ(AlphaSettings::LoadSettings(), replacement);
}

TEST_F(SettingsTest, AnUnregisteredClassYieldsOneDefaultObjectUntilReplaced) {
    auto first = GammaSettings::LoadSettings();
    auto second = SettingStore::ResolveSettings<GammaSettings>();
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->value, 1);
    auto plain = BetaSettings::LoadSettings();
    EXPECT_EQ(plain, SettingStore::ResolveSettings2<BetaSettings>());
    EXPECT_TRUE(plain->AutoInit && plain->Enable && !plain->Debug);
    EXPECT_EQ(plain->LogLevel, kDefaultLogMask);

    auto registered = std::make_shared<GammaSettings>();
    registered->value = 7;
    SettingStore::RegisterSettings(registered);
    EXPECT_EQ(GammaSettings::LoadSettings()->value, 7);
    EXPECT_EQ(first->value, 1);  // the earlier holder keeps the default object
    auto all = SettingStore::GetAllSettings();
    // At least two, not exactly two, because logging the registration may have added the
    // framework's own settings behind these.
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(all[0], registered);  // replaced where the default stood
    EXPECT_NE(dynamic_cast<BetaSettings*>(all[1].get()), nullptr);
}

TEST_F(SettingsTest, TextForms) {
    AlphaSettings module;
    // The default mask -2 sets every bit but the lowest, including bits without a name, so it is
    // printed as a number.
    EXPECT_EQ(module.ToString(), "AutoInit: True\n Enable: True\nLogLevel: -2\n Debug: False");
    module.AutoInit = false;
    // 30 is 2 + 4 + 8 + 16, four bits that have names, so the text lists four levels.
    module.LogLevel = static_cast<LogLevel>(30);
    module.Debug = true;
    EXPECT_EQ(module.ToString(), "AutoInit: False\n Enable: True\nLogLevel: Info, Warn, Error, Fatal\n Debug: True");

    GameServiceSettings framework;
    EXPECT_EQ(framework.ToString(), "LogLevel: -2");
    framework.LogLevel = LogLevel::All;
    // A value with a name of its own prints that name and is not split into its bits.
    EXPECT_EQ(framework.ToString(), "LogLevel: All");
    EXPECT_TRUE(framework.StartupArguments.empty());

    EXPECT_EQ(BetaSettings().ToString(), "BetaSettings");
    EXPECT_EQ(ExtensionSettings().ToString(), "ExtensionSettings");
    FirebaseServiceSettings service;
    EXPECT_EQ(service.ToString(), "FirebaseServiceSettings");
    EXPECT_TRUE(service.Enable && service.IsValid());
}

TEST_F(SettingsTest, FrameworkMarksCarryTheirLabels) {
    auto module = AlphaSettings::Marks();
    ASSERT_EQ(module.size(), 4u);
    // Marks are read by position, so reordering the fields in Marks() breaks these indexes.
    EXPECT_EQ(module[0].Category->Category, "基础设置");
    EXPECT_EQ(module[3].AutoDraw->Display, "开启调试模式");
    auto framework = GameServiceSettings::Marks();
    ASSERT_EQ(framework.size(), 2u);
    EXPECT_EQ(framework[1].HelpBox->HelpInfo, "键必须以'-'开始，参数之间以空格隔开");
}

}  // namespace
}  // namespace Terravel::GameServices
