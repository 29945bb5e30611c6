#pragma once
// The string tables and the choice of language: picks the language from the
// device once, loads its table and the English one, answers look-ups by id,
// switches language at run time and tells listeners. Main thread only.
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "game/app/base/singleton.h"
#include "game/ui/i18n/string_table.h"
#include "kinet/event.h"

enum class LocaleLanguage : int {
    Unknown = 0,
    French = 1,
    German = 2,
    Spanish = 3,
    Italian = 4,
    BrazilianPortuguese = 5,
    Japanese = 6,
    Korean = 7,
    Arabic = 8,
    Hindi = 9,
    Indonesian = 10,
    Malay = 11,
    Vietnamese = 12,
    Thai = 13,
    Russian = 14,
    Turkish = 15,
    Afrikaans = 16,
    TraditionalChinese = 17,
    English = 18,
};

// The enumeration name ("BrazilianPortuguese"); empty for a value outside it.
std::string_view LocaleLanguageName(LocaleLanguage language);

class I18nManager : public Singleton<I18nManager> {
public:
    using StringDescription = Nuvix::Config::StringDescription;

    // Once per process: chooses the language, loads the current and the English tables.
    void Init() override;

    std::string GetI18nText(int id);
    std::string GetDefaultI18nText(int id);
    const std::vector<StringDescription>& StringDescriptions();

    LocaleLanguage CurrentLocaleLanguage() const { return _localeLanguage; }
    void SetCurrentLocaleLanguage(LocaleLanguage language);  // loads nothing, raises nothing
    static constexpr LocaleLanguage DefaultLocaleLanguage() { return LocaleLanguage::English; }

    void ChangeToLocaleLanguage(LocaleLanguage language);
    std::string GetLocaleLanguageAbbreviationForNotification() const;

    Kinet::Event<LocaleLanguage> OnLanguageChangedEvent;

    // The system language's engine name ("Portuguese") to a game language; Unknown when none fits.
    static LocaleLanguage SystemToLocaleLanguage(std::string_view systemLanguageName);
    // The language for a device: its system language, else Malay for an "ms-MY" culture, else English.
    static LocaleLanguage GetLocaleLanguage(std::string_view systemLanguageName, std::string_view cultureName);
    // "Languages/StringDescription.json" or "Languages/StringDescription-<name>.json".
    static std::string StringTableAddress(LocaleLanguage language);
    static std::string PushTopic(LocaleLanguage language);

private:
    // A missing or unreadable table logs an error and reads as empty.
    static Nuvix::Config::StringTable LoadStringTable(LocaleLanguage language);

    LocaleLanguage _localeLanguage = LocaleLanguage::English;
    bool _initialized = false;
    bool _loaded = false;
    Nuvix::Config::StringTable _stringTable;
    std::unordered_map<int, StringDescription> _stringDict;
    Nuvix::Config::StringTable _defaultStringTable;
    std::unordered_map<int, StringDescription> _defaultStringDict;
};
