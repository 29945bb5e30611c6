// Generated from the project's locale texts; edit the texts, not this file.
#include "game/ui/localization/generated/language_runtime.h"

#include <fmt/format.h>

#include <map>
#include <string>
#include <string_view>

#include "game/ui/localization/global_state.h"
#include "game/ui/localization/locale_runtime.h"
#include "kinet/type_registry.h"

namespace Languages::Generated {

namespace {

using Library::Argument;
using Library::LocalLanguage;
using Library::LocaleMethod;
using Library::ParameterKind;

bool IsJapanese() { return Library::GlobalState::Instance().LocaleLanguage() == LocalLanguage::Japanese; }
// Plain Chinese and ChineseSimplified share one set of texts. ChineseTraditional is not matched
// here, so Pick gives it the English text, as it does for Korean or Unknown.
bool IsChinese() {
    const LocalLanguage language = Library::GlobalState::Instance().LocaleLanguage();
    return language == LocalLanguage::ChineseSimplified || language == LocalLanguage::Chinese;
}

// The language is read from GlobalState at the moment of the call and nothing is cached, so a
// lookup made after a language change gets the new text without any reset here.
std::string Pick(const char* english, const char* japanese, const char* chinese) {
    return IsJapanese() ? japanese : IsChinese() ? chinese : english;
}

// Encodes one code point as one to four bytes: the lead byte's high bits tell the length and the
// following bytes carry six bits apiece. U+00E9 takes the two-byte branch: 0xC0 | 3 = 0xC3, then
// 0x80 | 0x29 = 0xA9. GradeLetter needs this because its argument arrives as a code point while
// the texts are UTF-8.
std::string Utf8(char32_t cp) {
    std::string out;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
    return out;
}

// The functions index their arguments without checking, so a caller must pass as many as the
// parameter list names, in the same kinds; GetFormatLocale ensures this. Translations go through
// fmt::runtime because the format is picked at run time, so a placeholder that doesn't fit its
// argument throws on the call instead of failing the build. The transparent std::less<> lets find
// take a string_view without building a string.
const std::map<std::string, LocaleMethod, std::less<>>& Methods() {
    static const std::map<std::string, LocaleMethod, std::less<>> methods{
        {"Hello", {{}, [](auto) { return Pick("Hello", "こんにちは", "你好"); }}},
        {"LevelTitle",
         {{ParameterKind::Int32},
          [](auto a) { return fmt::format(fmt::runtime(Pick("Level {}", "レベル {}", "第 {} 关")), a[0].AsInt32()); }}},
        {"CoinReward",
         {{ParameterKind::Int64},
          [](auto a) { return fmt::format(fmt::runtime(Pick("+{} coins", "+{} コイン", "+{} 金币")), a[0].AsInt64()); }}},
        {"Progress",
         {{ParameterKind::Float}, [](auto a) { return fmt::format("{:.1f}%", a[0].AsFloat()); }}},
        {"Distance",
         {{ParameterKind::Double}, [](auto a) { return fmt::format("{:.2f} m", a[0].AsDouble()); }}},
        {"SoundSwitch",
         {{ParameterKind::Bool},
          [](auto a) { return a[0].boolean ? Pick("Sound on", "サウンド オン", "声音 开") : Pick("Sound off", "サウンド オフ", "声音 关"); }}},
        {"GradeLetter",
         {{ParameterKind::Char}, [](auto a) { return fmt::format(fmt::runtime(Pick("Grade {}", "ランク {}", "等级 {}")), Utf8(a[0].AsChar())); }}},
        {"Welcome",
         {{ParameterKind::Text},
          [](auto a) { return fmt::format(fmt::runtime(Pick("Welcome, {}!", "ようこそ、{}!", "欢迎，{}!")), a[0].text); }}},
        {"LevelProgress",
         {{ParameterKind::Int32, ParameterKind::Int32},
          [](auto a) { return fmt::format("{}/{}", a[0].AsInt32(), a[1].AsInt32()); }}},
    };
    return methods;
}

}  // namespace

class Locale final : public Library::ILocaleTable {
public:
    // The match is exact, case included. The pointer leads into the static map, which does not
    // change once built, so it stays valid after this Locale object is gone; FindProperty below
    // relies on that with its temporary.
    const LocaleMethod* FindMethod(std::string_view name) const override {
        const auto& methods = Methods();
        auto it = methods.find(name);
        return it == methods.end() ? nullptr : &it->second;
    }
};

class LanguageRuntime final : public Library::IRuntime {
public:
    // Texts are the functions without parameters.
    std::string FindProperty(std::string_view key) override {
        const LocaleMethod* method = Locale().FindMethod(key);
        // A key whose function takes parameters counts as having no text: "Hello" is answered,
        // "LevelTitle" gives an empty string, and LocaleRuntime then turns to the extra sources.
        if (method == nullptr || !method->parameters.empty()) return {};
        return method->invoke({});
    }
    // The project's texts carry no pictures.
    Kinet::SpritePtr FindPicture(std::string_view key) override {
        (void)key;
        return nullptr;
    }
};

void RegisterLanguageRuntime() {
    static const bool once = [] {
        // The names and the marker must match LocaleRuntime's kLocaleType and kRuntimeType, since
        // the lookup goes by these strings alone.
        Kinet::TypeRegistry::Register<Locale, Library::ILocaleTable>({"Localization.Runtime"}, "Languages.Generated.Locale");
        Kinet::TypeRegistry::Register<LanguageRuntime, Library::IRuntime>({"Localization.Runtime"},
                                                                          "Languages.Generated.LanguageRuntime");
        return true;
    }();
    (void)once;
}

}  // namespace Languages::Generated
