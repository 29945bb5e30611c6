/*
 * Holds the current language and the fallback sources in one lazily made object, and translates
 * between language values and names through a single table. The first Instance() call picks the
 * start language from the recogniser if one is set, else from the system, else English. From then
 * on ChangeLanguage stores a new value and raises the event that locale components listen to. When
 * the generated runtime has no answer, LocaleRuntime comes here and the sources are asked in turn
 * until one gives something.
 */
#include "game/ui/localization/global_state.h"

#include <algorithm>
#include <array>
#include <utility>

namespace Languages::Library {

namespace {

struct Named {
    LocalLanguage language;
    const char* name;
};

// Searched from the front in both directions rather than indexed, because Unknown is 999 and so
// the values are not all positions. A new language needs a row here and a larger count; a count
// above the number of rows would leave entries with a null name, which ParseLocalLanguage would
// then compare.
constexpr std::array<Named, 45> kLanguages{{
    {LocalLanguage::Afrikaans, "Afrikaans"},
    {LocalLanguage::Arabic, "Arabic"},
    {LocalLanguage::Basque, "Basque"},
    {LocalLanguage::Belarusian, "Belarusian"},
    {LocalLanguage::Bulgarian, "Bulgarian"},
    {LocalLanguage::Catalan, "Catalan"},
    {LocalLanguage::Chinese, "Chinese"},
    {LocalLanguage::Czech, "Czech"},
    {LocalLanguage::Danish, "Danish"},
    {LocalLanguage::Dutch, "Dutch"},
    {LocalLanguage::English, "English"},
    {LocalLanguage::Estonian, "Estonian"},
    {LocalLanguage::Faroese, "Faroese"},
    {LocalLanguage::Finnish, "Finnish"},
    {LocalLanguage::French, "French"},
    {LocalLanguage::German, "German"},
    {LocalLanguage::Greek, "Greek"},
    {LocalLanguage::Hebrew, "Hebrew"},
    {LocalLanguage::Hungarian, "Hungarian"},
    {LocalLanguage::Icelandic, "Icelandic"},
    {LocalLanguage::Indonesian, "Indonesian"},
    {LocalLanguage::Italian, "Italian"},
    {LocalLanguage::Japanese, "Japanese"},
    {LocalLanguage::Korean, "Korean"},
    {LocalLanguage::Latvian, "Latvian"},
    {LocalLanguage::Lithuanian, "Lithuanian"},
    {LocalLanguage::Norwegian, "Norwegian"},
    {LocalLanguage::Polish, "Polish"},
    {LocalLanguage::Portuguese, "Portuguese"},
    {LocalLanguage::Romanian, "Romanian"},
    {LocalLanguage::Russian, "Russian"},
    {LocalLanguage::SerboCroatian, "SerboCroatian"},
    {LocalLanguage::Slovak, "Slovak"},
    {LocalLanguage::Slovenian, "Slovenian"},
    {LocalLanguage::Spanish, "Spanish"},
    {LocalLanguage::Swedish, "Swedish"},
    {LocalLanguage::Thai, "Thai"},
    {LocalLanguage::Turkish, "Turkish"},
    {LocalLanguage::Ukrainian, "Ukrainian"},
    {LocalLanguage::Vietnamese, "Vietnamese"},
    {LocalLanguage::ChineseSimplified, "ChineseSimplified"},
    {LocalLanguage::ChineseTraditional, "ChineseTraditional"},
    {LocalLanguage::Malay, "Malay"},
    {LocalLanguage::Hindi, "Hindi"},
    {LocalLanguage::Unknown, "Unknown"},
}};

// Kept outside GlobalState because it must be settable before that object exists.
std::function<LocalLanguage()>& Recognizer() {
    static std::function<LocalLanguage()> recognizer;
    return recognizer;
}

std::unique_ptr<GlobalState>& Slot() {
    static std::unique_ptr<GlobalState> state;
    return state;
}

}  // namespace

const char* LocalLanguageName(LocalLanguage language) {
    for (const Named& entry : kLanguages)
        if (entry.language == language) return entry.name;
    return "";
}

// Case matters and nothing is trimmed: "Malay" is found, "malay" is not.
std::optional<LocalLanguage> ParseLocalLanguage(std::string_view name) {
    for (const Named& entry : kLanguages)
        if (name == entry.name) return entry.language;
    return std::nullopt;
}

LocalLanguage LanguageExtension::ToLocal(Kinet::SystemLanguage language) {
    return ParseLocalLanguage(Kinet::SystemLanguageName(language)).value_or(LocalLanguage::Unknown);
}

GlobalState& GlobalState::Instance() {
    auto& slot = Slot();
    // The slot stays empty until the constructor has returned, so a recogniser must not call
    // Instance() itself: it would start another construction.
    if (!slot) slot.reset(new GlobalState());
    return *slot;
}

void GlobalState::SetLanguageRecognizer(std::function<LocalLanguage()> recognizer) {
    Recognizer() = std::move(recognizer);
}

void GlobalState::ResetForTesting() {
    Slot().reset();
    Recognizer() = nullptr;
}

GlobalState::GlobalState() {
    // The recogniser's answer is stored as it is, even Unknown. The system language is taken only
    // when it maps to a known one; otherwise the member's default, English, stays.
    if (const auto& recognizer = Recognizer()) {
        localeLanguage_ = recognizer();
        return;
    }
    const LocalLanguage system = LanguageExtension::ToLocal(Kinet::Application::systemLanguage());
    if (system != LocalLanguage::Unknown) localeLanguage_ = system;
}

void GlobalState::ChangeLanguage(LocalLanguage language) {
    if (language == localeLanguage_) return;
    // Stored before the event is raised, because the handlers rebind at once and the texts they
    // fetch depend on LocaleLanguage(). After SetLocaleLanguage(Japanese),
    // ChangeLanguage(Japanese) finds no difference and raises nothing.
    localeLanguage_ = language;
    OnLocalLanguageChangedEvent.Raise(language);
}

void GlobalState::AddExtraLocaleSource(std::shared_ptr<IExtraLocaleSource> source) {
    if (!source) return;
    // Compares pointers, so two separate objects of the same class are both kept.
    if (std::find(extraLocaleSources_.begin(), extraLocaleSources_.end(), source) != extraLocaleSources_.end()) return;
    extraLocaleSources_.push_back(std::move(source));
}

std::optional<std::string> GlobalState::GetExtraText(std::string_view key, const std::vector<std::string>& args) const {
    if (key.empty()) return std::nullopt;
    // A snapshot: a source may add another while it answers.
    const auto sources = extraLocaleSources_;
    for (const auto& source : sources) {
        // An empty answer counts as none and the next source is asked. The format call is used
        // only when there are arguments.
        std::string text = args.empty() ? source->GetLocaleText(key) : source->GetLocaleTextFormat(key, args);
        if (!text.empty()) return text;
    }
    return std::nullopt;
}

Kinet::SpritePtr GlobalState::GetExtraSprite(std::string_view key) const {
    // Copied for the same reason as in GetExtraText. An empty key is not stopped here and reaches
    // the sources.
    const auto sources = extraLocaleSources_;
    for (const auto& source : sources)
        if (Kinet::SpritePtr sprite = source->GetLocaleSprite(key)) return sprite;
    return nullptr;
}

// The hook is optional, and calling an empty std::function would throw.
void GlobalState::OnInitializedLocaleComponent(ILocaleComponent& component) const {
    if (OnLocaleComponentInitializer) OnLocaleComponentInitializer(component);
}

}  // namespace Languages::Library
