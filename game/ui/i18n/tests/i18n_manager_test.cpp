/*
 * Checks the choice of language, the table addresses and push topics, look-ups and language
 * changes, and how the table parser treats bad records. The tests without a fixture call static or
 * free functions only. Those on I18nManagerTest run the shared manager against tables held in
 * memory, so the fixture resets the manager and the application profile around each of them.
 */
#include "game/ui/i18n/i18n_manager.h"

#include <gtest/gtest.h>

#include <memory>

#include "game/app/base/memory_text_assets.h"
#include "game/app/base/simple_encrypt.h"
#include "kinet/application.h"
#include "kinet/console.h"

namespace {

// Builds the text with WriteStringTable, so the manager tests also show that written tables can be
// read back. The row {4, "Level"} gets the key "k4".
std::string Table(std::initializer_list<std::pair<int, const char*>> rows) {
    Nuvix::Config::StringTable table;
    for (const auto& [id, text] : rows) table.StringDescriptions.push_back({id, "k" + std::to_string(id), text});
    return Nuvix::Config::WriteStringTable(table);
}

class I18nManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        assets = std::make_shared<MemoryTextAssets>();
        assets->Put("Languages/StringDescription.json", Table({{4, "Level"}, {5, "Moves"}}));
        // This table is encrypted and the others are plain, so both kinds pass through the
        // manager's Decrypt call. It also lacks id 5, which the language change test uses for a
        // missing text.
        auto french = SimpleEncrypt::Encrypt(Table({{4, "Niveau"}}));  // shipped scrambled
        assets->Put("Languages/StringDescription-French.json", french);
        assets->Put("Languages/StringDescription-BrazilianPortuguese.json", Table({{4, "Nível"}, {5, "Jogadas"}}));
        // Set before the manager is touched, so that what it loads from here on comes from memory.
        TextAssets::SetSource(assets);
        I18nManager::Instance().Deinit();
        Kinet::Application::ResetProfile();
    }
    void TearDown() override {
        // The source, the manager and the profile outlive the fixture, so they are put back here
        // to keep one test's language and tables out of the next.
        TextAssets::SetSource(nullptr);
        I18nManager::Instance().Deinit();
        Kinet::Application::ResetProfile();
    }
    std::shared_ptr<MemoryTextAssets> assets;
};

TEST(I18nLanguage, SystemLanguageMapping) {
    struct Case {
        const char* system;
        const char* culture;
        LocaleLanguage expected;
    };
    // The two Chinese names and Dutch match no game language and fall to English. The culture
    // counts only when the system language has no match: "Unknown" with "ms-MY" gives Malay,
    // "English" with "ms-MY" stays English, and "en-MY" does not match.
    const Case cases[] = {
        {"Portuguese", "pt-BR", LocaleLanguage::BrazilianPortuguese},
        {"ChineseTraditional", "zh-TW", LocaleLanguage::TraditionalChinese},
        {"ChineseSimplified", "zh-CN", LocaleLanguage::English},
        {"Chinese", "zh-CN", LocaleLanguage::English},
        {"Dutch", "nl-NL", LocaleLanguage::English},
        {"Unknown", "ms-MY", LocaleLanguage::Malay},
        {"Unknown", "en-MY", LocaleLanguage::English},
        {"Afrikaans", "af-ZA", LocaleLanguage::Afrikaans},
        {"french", "fr-FR", LocaleLanguage::French},  // names compare ignoring case
        {"English", "ms-MY", LocaleLanguage::English},
        {"Hindi", "hi-IN", LocaleLanguage::Hindi},
    };
    for (const auto& c : cases)
        EXPECT_EQ(I18nManager::GetLocaleLanguage(c.system, c.culture), c.expected) << c.system << " " << c.culture;
    // Every language the game maps by name must be one the engine can report.
    EXPECT_EQ(I18nManager::GetLocaleLanguage(Kinet::SystemLanguageName(Kinet::SystemLanguage::Arabic), "ar-SA"),
              LocaleLanguage::Arabic);
    // The bare mapping keeps Unknown; it is GetLocaleLanguage that replaces it with Malay or
    // English.
    EXPECT_EQ(I18nManager::SystemToLocaleLanguage("Unknown"), LocaleLanguage::Unknown);
    EXPECT_EQ(I18nManager::SystemToLocaleLanguage("Malay"), LocaleLanguage::Malay);
}

TEST(I18nLanguage, PushTopicsAndAddresses) {
    // The value 99 lies outside the enumeration and must take the default branch, as Unknown does.
    const std::pair<LocaleLanguage, const char*> topics[] = {
        {LocaleLanguage::Afrikaans, "lang_nl"}, {LocaleLanguage::English, "lang_en"},
        {LocaleLanguage::Unknown, "lang_en"},   {LocaleLanguage::TraditionalChinese, "lang_zh_hant"},
        {LocaleLanguage::BrazilianPortuguese, "lang_pt"}, {LocaleLanguage::Malay, "lang_ms"},
        {static_cast<LocaleLanguage>(99), "lang_en"}};
    for (const auto& [language, topic] : topics) EXPECT_EQ(I18nManager::PushTopic(language), topic);
    EXPECT_EQ(I18nManager::StringTableAddress(LocaleLanguage::English), "Languages/StringDescription.json");
    EXPECT_EQ(I18nManager::StringTableAddress(LocaleLanguage::Unknown), "Languages/StringDescription.json");
    EXPECT_EQ(I18nManager::StringTableAddress(LocaleLanguage::BrazilianPortuguese),
              "Languages/StringDescription-BrazilianPortuguese.json");
}

TEST_F(I18nManagerTest, PortugueseDeviceLoadsBrazilianPortugueseAndEnglish) {
    // Must come before the first look-up, because Init reads the device language once and would
    // not see a later change.
    Kinet::Application::SetSystemLanguage(Kinet::SystemLanguage::Portuguese);
    auto& i18n = I18nManager::Instance();
    EXPECT_EQ(i18n.GetI18nText(4), "Nível");  // initialises on the first look-up
    EXPECT_EQ(i18n.CurrentLocaleLanguage(), LocaleLanguage::BrazilianPortuguese);
    EXPECT_EQ(i18n.GetDefaultI18nText(4), "Level");
    EXPECT_EQ(i18n.GetI18nText(999), "");
    EXPECT_EQ(i18n.GetLocaleLanguageAbbreviationForNotification(), "lang_pt");
    // Counts the records of the current language only: the two Portuguese rows, without the
    // English ones.
    ASSERT_EQ(i18n.StringDescriptions().size(), 2u);
}

TEST_F(I18nManagerTest, ChangingLanguageReloadsAndRaisesTheEvent) {
    auto& i18n = I18nManager::Instance();
    i18n.Init();
    std::vector<LocaleLanguage> raised;
    i18n.OnLanguageChangedEvent.Subscribe([&](LocaleLanguage l) { raised.push_back(l); });

    i18n.ChangeToLocaleLanguage(LocaleLanguage::French);
    EXPECT_EQ(i18n.GetI18nText(4), "Niveau");
    EXPECT_EQ(i18n.GetI18nText(5), "");  // not in that table
    // Still found, because a language change leaves the English table loaded.
    EXPECT_EQ(i18n.GetDefaultI18nText(5), "Moves");

    // Unknown becomes English before the table is loaded and the event raised, so the listener
    // receives English.
    i18n.ChangeToLocaleLanguage(LocaleLanguage::Unknown);
    EXPECT_EQ(i18n.CurrentLocaleLanguage(), LocaleLanguage::English);
    EXPECT_EQ(raised, (std::vector{LocaleLanguage::French, LocaleLanguage::English}));

    // Taken after both changes, so that only a load made by the setter could alter the count.
    const std::size_t requests = assets->Requests().size();
    i18n.SetCurrentLocaleLanguage(LocaleLanguage::Unknown);
    EXPECT_EQ(i18n.CurrentLocaleLanguage(), LocaleLanguage::English);
    EXPECT_EQ(assets->Requests().size(), requests);  // setting loads nothing
}

TEST_F(I18nManagerTest, MissingOrBrokenTableLogsAnErrorAndReadsEmpty) {
    // The second record repeats id 1, so the parser throws and the manager logs one error and
    // keeps an empty table. The English table loads separately, which is why the count is exactly
    // 1 and the default look-up still works.
    assets->Put("Languages/StringDescription-German.json", "{\"StringDescriptions\": [{\"ID\": 1}, {\"ID\": 1}]}");
    Kinet::Application::SetSystemLanguage(Kinet::SystemLanguage::German);
    // Must exist before Init runs, since the error is logged there.
    Kinet::ConsoleCapture capture;
    auto& i18n = I18nManager::Instance();
    i18n.Init();
    EXPECT_EQ(i18n.GetI18nText(1), "");
    EXPECT_EQ(i18n.GetDefaultI18nText(4), "Level");
    EXPECT_EQ(capture.CountOf(Kinet::LogType::Error), 1u);
    EXPECT_TRUE(capture.Contains("repeats id 1"));

    capture.Clear();
    // No Korean table was put into the source, so this takes the not-found path instead of the
    // parsing one.
    i18n.ChangeToLocaleLanguage(LocaleLanguage::Korean);
    EXPECT_TRUE(capture.Contains("Languages/StringDescription-Korean.json not found"));
}

TEST(StringTableFile, ReadsTheThreeMembersAndRejectsBadRecords) {
    // The unknown member "Extra" is skipped, and a record with only an "ID" is accepted with empty
    // strings.
    auto table = Nuvix::Config::ParseStringTable(
        R"({"StringDescriptions":[{"ID":3,"Key":"combo","Description":"Combo","Extra":1},{"ID":4}]})", "t.json");
    ASSERT_EQ(table.StringDescriptions.size(), 2u);
    EXPECT_EQ(table.StringDescriptions[0].Description, "Combo");
    EXPECT_EQ(table.StringDescriptions[1].Description, "");
    // The inputs follow the order of the parser's checks: broken JSON, a root that is no object, a
    // list that is no array, a missing "ID", an "ID" of the wrong type and a "Description" of the
    // wrong type.
    for (const char* bad : {"[", "[]", R"({"StringDescriptions":{}})", R"({"StringDescriptions":[{"Key":"x"}]})",
                            R"({"StringDescriptions":[{"ID":"3"}]})", R"({"StringDescriptions":[{"ID":1,"Description":2}]})"}) {
        EXPECT_THROW(Nuvix::Config::ParseStringTable(bad, "t.json"), Nuvix::Config::StringTableError) << bad;
    }
}

}  // namespace
