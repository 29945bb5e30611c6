#pragma once
// The key-based locale library's shared state: the current language and its change event, the
// fallback sources asked when the generated runtime has no answer, and the hook run before
// every locale component binds. Main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kinet/application.h"
#include "kinet/event.h"
#include "kinet/renderer.h"

namespace Languages::Library {

enum class LocalLanguage : std::int32_t {
    Afrikaans = 0,
    Arabic = 1,
    Basque = 2,
    Belarusian = 3,
    Bulgarian = 4,
    Catalan = 5,
    Chinese = 6,
    Czech = 7,
    Danish = 8,
    Dutch = 9,
    English = 10,
    Estonian = 11,
    Faroese = 12,
    Finnish = 13,
    French = 14,
    German = 15,
    Greek = 16,
    Hebrew = 17,
    Hungarian = 18,
    Icelandic = 19,
    Indonesian = 20,
    Italian = 21,
    Japanese = 22,
    Korean = 23,
    Latvian = 24,
    Lithuanian = 25,
    Norwegian = 26,
    Polish = 27,
    Portuguese = 28,
    Romanian = 29,
    Russian = 30,
    SerboCroatian = 31,
    Slovak = 32,
    Slovenian = 33,
    Spanish = 34,
    Swedish = 35,
    Thai = 36,
    Turkish = 37,
    Ukrainian = 38,
    Vietnamese = 39,
    ChineseSimplified = 40,
    ChineseTraditional = 41,
    Malay = 42,
    Hindi = 43,
    Unknown = 999,
};

// "Malay", "Unknown", ...; "" for a number that names no language.
const char* LocalLanguageName(LocalLanguage language);
std::optional<LocalLanguage> ParseLocalLanguage(std::string_view name);  // exact name

namespace LanguageExtension {
// By name, not by number: the two enumerations part ways after ChineseTraditional (the
// engine's Hindi has Malay's number here). A language this library lacks, and the engine's
// Unknown, give Unknown.
LocalLanguage ToLocal(Kinet::SystemLanguage language);
}  // namespace LanguageExtension

// Marks every locale component; the initializer hook receives them as this.
class ILocaleComponent {
public:
    virtual ~ILocaleComponent() = default;
    virtual const std::string& Key() const = 0;
};

// A fallback asked, in the order added, for what the generated runtime lacks.
class IExtraLocaleSource {
public:
    virtual ~IExtraLocaleSource() = default;
    virtual std::string GetLocaleText(std::string_view key) = 0;
    virtual std::string GetLocaleTextFormat(std::string_view key, const std::vector<std::string>& args) = 0;
    virtual Kinet::SpritePtr GetLocaleSprite(std::string_view key) = 0;
};

class GlobalState {
public:
    // Made on first use with the start language (see SetLanguageRecognizer).
    static GlobalState& Instance();

    // Kept for resource paths; nothing here uses it.
    static constexpr const char* ResourcesRegex = "\\/Resources\\/(.*)(\\.png|\\.jpg)";

    // Decides the start language when set before the state's first use: its answer instead of
    // the system language. Null clears it. Setting it later changes nothing; ChangeLanguage does.
    static void SetLanguageRecognizer(std::function<LocalLanguage()> recognizer);

    Kinet::Event<LocalLanguage> OnLocalLanguageChangedEvent;
    // Run before every component binds (at creation and on each language change).
    std::function<void(ILocaleComponent&)> OnLocaleComponentInitializer;

    LocalLanguage LocaleLanguage() const { return localeLanguage_; }
    // Stores the value only; no event.
    void SetLocaleLanguage(LocalLanguage language) { localeLanguage_ = language; }
    // Stores the language and, when it differs from the current one, raises the change event so
    // every component rebinds.
    void ChangeLanguage(LocalLanguage language);

    // Appends a fallback source; null and a source already added are ignored.
    void AddExtraLocaleSource(std::shared_ptr<IExtraLocaleSource> source);
    const std::vector<std::shared_ptr<IExtraLocaleSource>>& ExtraLocaleSources() const { return extraLocaleSources_; }

    // The first non-empty answer of the sources; none for an empty key or when none answers.
    std::optional<std::string> GetExtraText(std::string_view key, const std::vector<std::string>& args = {}) const;
    // The first source's picture that is not none.
    Kinet::SpritePtr GetExtraSprite(std::string_view key) const;
    void OnInitializedLocaleComponent(ILocaleComponent& component) const;

    // Drops the state and the recogniser; the next Instance() starts over.
    static void ResetForTesting();

private:
    GlobalState();
    LocalLanguage localeLanguage_ = LocalLanguage::English;
    std::vector<std::shared_ptr<IExtraLocaleSource>> extraLocaleSources_;
};

}  // namespace Languages::Library
