/*
 * Chooses the game language from the device, loads that language's string table and the English
 * one, and answers look-ups by id. Init fills both tables and their id indexes, and a look-up runs
 * it first when nothing is loaded yet. ChangeToLocaleLanguage later replaces the current table and
 * index and then raises the event, while the English pair stays as loaded. A table that cannot be
 * loaded becomes an empty one, so its look-ups give empty strings.
 */
#include "game/ui/i18n/i18n_manager.h"

#include <array>
#include <cctype>
#include <exception>

#include "game/app/base/nuvix_debug.h"
#include "game/app/base/simple_encrypt.h"
#include "game/app/base/text_assets.h"
#include "kinet/application.h"

namespace {

// Indexed by the enum value, so the order must match LocaleLanguage: entry 5 is
// "BrazilianPortuguese" because that enumerator is 5. The names also form the table addresses, so
// renaming one changes which file is loaded.
constexpr std::array<std::string_view, 19> kNames = {
    "Unknown", "French",     "German",   "Spanish", "Italian", "BrazilianPortuguese", "Japanese",
    "Korean",  "Arabic",     "Hindi",    "Indonesian", "Malay", "Vietnamese",        "Thai",
    "Russian", "Turkish",    "Afrikaans", "TraditionalChinese", "English"};

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // The casts are needed because std::tolower is undefined for negative values, which a plain
    // char may hold.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Turns Unknown and values outside the enumeration into English: 0, -1 and 99 all become 18. The
// limit must grow together with the enumeration and kNames.
LocaleLanguage Known(LocaleLanguage language) {
    const int value = static_cast<int>(language);
    if (value <= 0 || value > 18) return LocaleLanguage::English;
    return language;
}

}  // namespace

std::string_view LocaleLanguageName(LocaleLanguage language) {
    const int value = static_cast<int>(language);
    if (value < 0 || value >= static_cast<int>(kNames.size())) return {};
    return kNames[static_cast<std::size_t>(value)];
}

LocaleLanguage I18nManager::SystemToLocaleLanguage(std::string_view systemLanguageName) {
    // These two engine names differ from the game's own, so the loop below would miss them and
    // return Unknown.
    if (EqualsIgnoreCase(systemLanguageName, "Portuguese")) return LocaleLanguage::BrazilianPortuguese;
    if (EqualsIgnoreCase(systemLanguageName, "ChineseTraditional")) return LocaleLanguage::TraditionalChinese;
    // The engine's names that equal a game language's name; "Unknown" stays Unknown.
    for (std::size_t i = 1; i < kNames.size(); ++i)
        if (EqualsIgnoreCase(systemLanguageName, kNames[i])) return static_cast<LocaleLanguage>(i);
    return LocaleLanguage::Unknown;
}

LocaleLanguage I18nManager::GetLocaleLanguage(std::string_view systemLanguageName, std::string_view cultureName) {
    const LocaleLanguage language = SystemToLocaleLanguage(systemLanguageName);
    if (language != LocaleLanguage::Unknown) return language;
    if (cultureName.find("ms-MY") != std::string_view::npos) return LocaleLanguage::Malay;
    return LocaleLanguage::English;
}

std::string I18nManager::StringTableAddress(LocaleLanguage language) {
    // Without this step 99 would have an empty name and give "Languages/StringDescription-.json".
    language = Known(language);
    if (language == LocaleLanguage::English) return "Languages/StringDescription.json";
    return "Languages/StringDescription-" + std::string(LocaleLanguageName(language)) + ".json";
}

std::string I18nManager::PushTopic(LocaleLanguage language) {
    switch (language) {
        case LocaleLanguage::French: return "lang_fr";
        case LocaleLanguage::German: return "lang_de";
        case LocaleLanguage::Spanish: return "lang_es";
        case LocaleLanguage::Italian: return "lang_it";
        case LocaleLanguage::BrazilianPortuguese: return "lang_pt";
        case LocaleLanguage::Japanese: return "lang_ja";
        case LocaleLanguage::Korean: return "lang_ko";
        case LocaleLanguage::Arabic: return "lang_ar";
        case LocaleLanguage::Hindi: return "lang_hi";
        case LocaleLanguage::Indonesian: return "lang_id";
        case LocaleLanguage::Malay: return "lang_ms";
        case LocaleLanguage::Vietnamese: return "lang_vi";
        case LocaleLanguage::Thai: return "lang_th";
        case LocaleLanguage::Russian: return "lang_ru";
        case LocaleLanguage::Turkish: return "lang_tr";
        case LocaleLanguage::Afrikaans: return "lang_nl";
        case LocaleLanguage::TraditionalChinese: return "lang_zh_hant";
        default: return "lang_en";
    }
}

Nuvix::Config::StringTable I18nManager::LoadStringTable(LocaleLanguage language) {
    const std::string address = StringTableAddress(language);
    auto asset = TextAssets::Source().Load(address);
    if (!asset) {
        NuvixDebug::LogError("I18nManager: string table " + address + " not found");
        return {};
    }
    // The parser reports bad content by throwing. Catching it here lets Init and
    // ChangeToLocaleLanguage run to their last step with an empty table.
    try {
        return Nuvix::Config::ParseStringTable(SimpleEncrypt::Decrypt(std::move(asset->Bytes)), address);
    } catch (const std::exception& e) {
        NuvixDebug::LogError(std::string("I18nManager: ") + e.what());
        return {};
    }
}

void I18nManager::Init() {
    if (_initialized) return;
    // Set before the loading, while _loaded is set after it: a look-up made in between calls Init
    // again, which then returns at once instead of recursing.
    _initialized = true;
    _localeLanguage = Known(GetLocaleLanguage(Kinet::SystemLanguageName(Kinet::Application::systemLanguage()),
                                              Kinet::Application::cultureName()));
    _stringTable = LoadStringTable(_localeLanguage);
    _stringDict = Nuvix::Config::IndexStringTable(_stringTable);
    // On an English device the table just loaded is copied, so the file is requested once and a
    // failure is logged once.
    _defaultStringTable =
        _localeLanguage == LocaleLanguage::English ? _stringTable : LoadStringTable(LocaleLanguage::English);
    _defaultStringDict = Nuvix::Config::IndexStringTable(_defaultStringTable);
    _loaded = true;
}

std::string I18nManager::GetI18nText(int id) {
    if (!_loaded) Init();
    auto it = _stringDict.find(id);
    return it == _stringDict.end() ? std::string() : it->second.Description;
}

std::string I18nManager::GetDefaultI18nText(int id) {
    if (!_loaded) Init();
    auto it = _defaultStringDict.find(id);
    return it == _defaultStringDict.end() ? std::string() : it->second.Description;
}

// The reference is to the member itself, so references to its records must not be kept across a
// language change.
const std::vector<Nuvix::Config::StringDescription>& I18nManager::StringDescriptions() {
    if (!_loaded) Init();
    return _stringTable.StringDescriptions;
}

// The tables stay as they were: look-ups keep the earlier language while the push topic follows
// the new one. If nothing is loaded yet, the first look-up runs Init, which overwrites this choice
// with the device's language.
void I18nManager::SetCurrentLocaleLanguage(LocaleLanguage language) { _localeLanguage = Known(language); }

void I18nManager::ChangeToLocaleLanguage(LocaleLanguage language) {
    // Without this, the first look-up after the change would run Init and put the device's
    // language back.
    if (!_loaded) Init();
    _localeLanguage = Known(language);
    _stringTable = LoadStringTable(_localeLanguage);
    _stringDict = Nuvix::Config::IndexStringTable(_stringTable);
    // Raised last, so a listener that looks up texts gets the new ones. It is also raised when the
    // language is unchanged or its table failed to load.
    OnLanguageChangedEvent.Raise(_localeLanguage);
}

std::string I18nManager::GetLocaleLanguageAbbreviationForNotification() const { return PushTopic(_localeLanguage); }
