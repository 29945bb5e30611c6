/*
 * Runs the localization library from its plain conversions up to the components that show text and
 * pictures. The first tests need no host; the fixture tests boot one with the generated language
 * runtime and the components registered, then work through the GlobalState and LocaleRuntime
 * singletons. A lookup goes to the generated functions first and, when they give nothing, to the
 * extra sources, whose part FixedSource plays here. The singletons outlive a single test, so the
 * fixture resets them before boot and after teardown, and settings that decide the start language
 * must be made before its first use.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "game/ui/localization/formatter.h"
#include "game/ui/localization/generated/language_runtime.h"
#include "game/ui/localization/global_state.h"
#include "game/ui/localization/locale_components.h"
#include "game/ui/localization/locale_runtime.h"
#include "kinet/application.h"
#include "kinet/console.h"
#include "kinet/host_testing.h"

namespace {

using namespace Languages::Library;
using namespace Languages::Library::Components;

// Spaces, underscores, tabs and newlines are dropped and the letter after them is raised, as is
// the first letter. Runs and outer separators leave no trace, so "__a_" gives "A". Other
// characters pass through, which keeps the UTF-8 bytes of "é" and "ö" whole.
TEST(LocaleFormatter, ConvertToCamelCase) {
    const struct {
        const char* name;
        const char* expected;
    } cases[] = {
        {"level title", "LevelTitle"}, {"level_title", "LevelTitle"}, {"a  b", "AB"},
        {"", ""},                      {"already", "Already"},        {"x\ty\nz", "XYZ"},
        {"__a_", "A"},                 {"Level2 win", "Level2Win"},   {"héllo wörld", "HélloWörld"},
    };
    for (const auto& c : cases) EXPECT_EQ(Utils::Formatter::ConvertToCamelCase(c.name), c.expected) << c.name;
}

// A failed conversion gives nullopt, never a partly read or wrapped value: 2147483648 is one past
// the Int32 range and is refused, while 99999999999 still fits Int64. The kinds differ in
// strictness. Float wants a point with digits on both sides, so "12", "1." and ".5" fail. Bool
// takes non-empty text such as "yes" as false and refuses only the empty text. Char counts
// characters, not bytes, so the two bytes of "é" make one 0xE9.
TEST(LocaleArguments, GatesParseTheWholeTextWithinRange) {
    using K = ParameterKind;
    const struct {
        K kind;
        const char* text;
        std::optional<Argument> expected;
    } cases[] = {
        {K::Int32, "12", Argument::Int32(12)},
        {K::Int32, "-5", Argument::Int32(-5)},
        {K::Int32, "+7", Argument::Int32(7)},
        {K::Int32, "2147483647", Argument::Int32(2147483647)},
        {K::Int32, "2147483648", std::nullopt},
        {K::Int32, "99999999999", std::nullopt},
        {K::Int32, "1x2", std::nullopt},
        {K::Int32, "x", std::nullopt},
        {K::Int32, "", std::nullopt},
        {K::Int32, " 3", std::nullopt},
        {K::Int64, "99999999999", Argument::Int64(99999999999)},
        {K::Int64, "9223372036854775808", std::nullopt},
        {K::Int64, "12abc", std::nullopt},
        {K::Float, "1.5", Argument::Float(1.5f)},
        {K::Float, "-0.25", Argument::Float(-0.25f)},
        {K::Float, "12", std::nullopt},
        {K::Float, "1.5x", std::nullopt},
        {K::Float, "a1.5", std::nullopt},
        {K::Float, "1.", std::nullopt},
        {K::Float, ".5", std::nullopt},
        {K::Float, "10000000000000000000000000000000000000000.0", std::nullopt},  // beyond float
        {K::Double, "2.25", Argument::Double(2.25)},
        {K::Double, "1.2.3", std::nullopt},
        {K::Bool, "TRUE", Argument::Bool(true)},
        {K::Bool, "true", Argument::Bool(true)},
        {K::Bool, "yes", Argument::Bool(false)},
        {K::Bool, "", std::nullopt},
        {K::Char, "a", Argument::Char('a')},
        {K::Char, "\xC3\xA9", Argument::Char(0xE9)},
        {K::Char, "ab", std::nullopt},
        {K::Char, "", std::nullopt},
        {K::Text, "anything 1x2", Argument::Text("anything 1x2")},
        {K::Text, "", Argument::Text("")},
    };
    for (const auto& c : cases) EXPECT_EQ(ConvertArgument(c.kind, c.text), c.expected) << static_cast<int>(c.kind) << " " << c.text;
}

// The two enums number their languages differently, so a cast between them would pick a wrong
// language. The mapping has to go through the names.
TEST(LocaleLanguages, SystemLanguagesMapByName) {
    using S = Kinet::SystemLanguage;
    const struct {
        S system;
        LocalLanguage expected;
    } cases[] = {
        {S::Afrikaans, LocalLanguage::Afrikaans},
        {S::English, LocalLanguage::English},
        {S::ChineseTraditional, LocalLanguage::ChineseTraditional},
        {S::Hindi, LocalLanguage::Hindi},  // 42 on the engine's side, which is Malay here
        {S::Unknown, LocalLanguage::Unknown},
    };
    for (const auto& c : cases) EXPECT_EQ(LanguageExtension::ToLocal(c.system), c.expected) << Kinet::SystemLanguageName(c.system);
    // The loop below stops short of Unknown, so its number is pinned here.
    EXPECT_EQ(static_cast<int>(LanguageExtension::ToLocal(S::Unknown)), 999);
    // Relies on the system values running from 0 up to Unknown without gaps. A system language
    // added without a local one of the same spelling fails here.
    for (int i = 0; i < static_cast<int>(S::Unknown); ++i) {
        const auto system = static_cast<S>(i);
        EXPECT_STREQ(LocalLanguageName(LanguageExtension::ToLocal(system)), Kinet::SystemLanguageName(system));
    }
    EXPECT_EQ(ParseLocalLanguage("Malay"), LocalLanguage::Malay);
    // Parsing is case-sensitive and reports an unknown name as nullopt, not as
    // LocalLanguage::Unknown.
    EXPECT_EQ(ParseLocalLanguage("malay"), std::nullopt);
}

// A fallback that answers from fixed tables and counts its questions.
class FixedSource : public IExtraLocaleSource {
public:
    // std::less<> lets find() take the string_view key directly, without building a std::string
    // for each lookup.
    std::map<std::string, std::string, std::less<>> texts;
    std::map<std::string, std::string, std::less<>> formats;
    std::map<std::string, Kinet::SpritePtr, std::less<>> sprites;
    // Only GetLocaleTextFormat heeds this; plain texts and sprites still answer.
    bool throwOnFormat = false;
    // Counts text and format questions, including the ones that throw or find nothing. Sprite
    // lookups are not counted.
    int asked = 0;

    // An empty string stands for "no answer", so a key stored with empty text is treated just like
    // a missing one.
    std::string GetLocaleText(std::string_view key) override {
        ++asked;
        auto it = texts.find(key);
        return it == texts.end() ? std::string() : it->second;
    }
    // Appends the arguments to the stored text with a space before each: "extra" with {"1", "2"}
    // gives "extra 1 2". The result shows that the raw strings arrived unconverted and in order.
    std::string GetLocaleTextFormat(std::string_view key, const std::vector<std::string>& args) override {
        ++asked;
        if (throwOnFormat) throw std::runtime_error("source down");
        auto it = formats.find(key);
        if (it == formats.end()) return {};
        std::string out = it->second;
        for (const auto& a : args) out += " " + a;
        return out;
    }
    Kinet::SpritePtr GetLocaleSprite(std::string_view key) override {
        auto it = sprites.find(key);
        return it == sprites.end() ? nullptr : it->second;
    }
};

// Gives each test fresh singletons and a default application profile, with the generated runtime
// in place.
class LocaleFixture : public Kinet::HostFixture {
protected:
    // Clearing comes before registering, so that nothing registered for this test meets state left
    // by an earlier one. The profile is included because a test may change the system language.
    void BeforeBoot() override {
        GlobalState::ResetForTesting();
        LocaleRuntime::ResetForTesting();
        Kinet::Application::ResetProfile();
        Languages::Generated::RegisterLanguageRuntime();
        RegisterLocaleComponents();
    }
    // The host goes down first, while the singletons its components use are still there. Resetting
    // them earlier would pull the language event from under live components.
    void TearDown() override {
        Kinet::HostFixture::TearDown();
        GlobalState::ResetForTesting();
        LocaleRuntime::ResetForTesting();
        Kinet::Application::ResetProfile();
    }
};

// The recognizer's answer wins over the system language, and an Unknown system language without a
// recognizer becomes English.
TEST_F(LocaleFixture, StartLanguageFollowsTheRecognizerElseTheSystem) {
    const struct {
        Kinet::SystemLanguage system;
        std::optional<LocalLanguage> recognized;
        LocalLanguage expected;
    } cases[] = {
        {Kinet::SystemLanguage::English, std::nullopt, LocalLanguage::English},
        {Kinet::SystemLanguage::Hindi, std::nullopt, LocalLanguage::Hindi},
        {Kinet::SystemLanguage::Japanese, std::nullopt, LocalLanguage::Japanese},
        {Kinet::SystemLanguage::Unknown, std::nullopt, LocalLanguage::English},
        {Kinet::SystemLanguage::Japanese, LocalLanguage::Malay, LocalLanguage::Malay},
    };
    for (const auto& c : cases) {
        // The start language is settled on first use and then kept, so each case needs a new
        // state. The system language and recognizer must both be set before Instance() is asked
        // for the language.
        GlobalState::ResetForTesting();
        Kinet::Application::SetSystemLanguage(c.system);
        if (c.recognized) {
            const LocalLanguage answer = *c.recognized;
            // The answer is captured by value because the recognizer is called after this block
            // has ended; a reference would dangle.
            GlobalState::SetLanguageRecognizer([answer] { return answer; });
        }
        EXPECT_EQ(GlobalState::Instance().LocaleLanguage(), c.expected) << Kinet::SystemLanguageName(c.system);
    }
    // A recogniser set after the first use changes nothing.
    GlobalState::SetLanguageRecognizer([] { return LocalLanguage::Thai; });
    // Malay is still the answer from the last case in the table.
    EXPECT_EQ(GlobalState::Instance().LocaleLanguage(), LocalLanguage::Malay);
}

// Changing to the language already in use raises nothing, and SetLocaleLanguage stores without
// telling the subscribers. Three calls therefore leave Thai stored but only one Japanese event.
TEST_F(LocaleFixture, ChangeLanguageStoresAndRaisesOnce) {
    GlobalState& state = GlobalState::Instance();
    std::vector<LocalLanguage> raised;
    state.OnLocalLanguageChangedEvent.Subscribe([&](LocalLanguage l) { raised.push_back(l); });
    state.ChangeLanguage(LocalLanguage::Japanese);
    state.ChangeLanguage(LocalLanguage::Japanese);
    state.SetLocaleLanguage(LocalLanguage::Thai);  // stores only
    EXPECT_EQ(state.LocaleLanguage(), LocalLanguage::Thai);
    EXPECT_EQ(raised, std::vector<LocalLanguage>{LocalLanguage::Japanese});
}

// Sources are asked in the order they were added and the first real answer wins. An empty text is
// no answer, so "Only2" passes over the first source and gets "two" from the second.
TEST_F(LocaleFixture, ExtraSourcesAnswerInOrder) {
    GlobalState& state = GlobalState::Instance();
    auto first = std::make_shared<FixedSource>();
    auto second = std::make_shared<FixedSource>();
    first->texts["Only2"] = "";
    second->texts["Only2"] = "two";
    first->texts["Both"] = "one";
    second->texts["Both"] = "two";
    auto sprite = std::make_shared<Kinet::Sprite>();
    second->sprites["Flag"] = sprite;
    state.AddExtraLocaleSource(first);
    state.AddExtraLocaleSource(second);
    state.AddExtraLocaleSource(first);  // once only
    state.AddExtraLocaleSource(nullptr);
    // The repeated source and the null one are both dropped, leaving the first two.
    EXPECT_EQ(state.ExtraLocaleSources().size(), 2u);
    EXPECT_EQ(state.GetExtraText("Only2"), "two");
    EXPECT_EQ(state.GetExtraText("Both"), "one");
    EXPECT_EQ(state.GetExtraText("None"), std::nullopt);
    const int asked = first->asked;
    EXPECT_EQ(state.GetExtraText(""), std::nullopt);
    EXPECT_EQ(first->asked, asked);  // an empty key asks no one
    // The first source returns null for this key, which sends the search on to the second.
    EXPECT_EQ(state.GetExtraSprite("Flag"), sprite);
    EXPECT_EQ(state.GetExtraSprite("None"), nullptr);
}

// The key picks a generated function, whose parameter count and kinds must fit the arguments. If
// the function is missing, the count differs or one argument fails its gate, the extra sources get
// the key with the original strings. If they have nothing either, the result is empty.
TEST_F(LocaleFixture, FormatLocaleConvertsArgumentsOrFallsBack) {
    auto source = std::make_shared<FixedSource>();
    source->formats["LevelTitle"] = "extra";
    GlobalState::Instance().AddExtraLocaleSource(source);
    LocaleRuntime& runtime = LocaleRuntime::Instance();
    const struct {
        const char* key;
        // When true, the key is camel-cased before the lookup, so "level title" finds LevelTitle.
        // When false, it is used as it stands.
        bool convert;
        std::vector<std::string> args;
        const char* expected;
    } cases[] = {
        {"LevelTitle", false, {"12"}, "Level 12"},
        {"level title", true, {"12"}, "Level 12"},
        {"level title", false, {"12"}, ""},  // no such function, no extra answer
        {"LevelTitle", false, {"x"}, "extra x"},
        {"LevelTitle", false, {"1x2"}, "extra 1x2"},
        {"LevelTitle", false, {"99999999999"}, "extra 99999999999"},
        {"LevelTitle", false, {}, ""},           // count differs; no arguments asks the plain text
        {"LevelTitle", false, {"1", "2"}, "extra 1 2"},
        {"CoinReward", false, {"99999999999"}, "+99999999999 coins"},
        {"Progress", false, {"12.5"}, "12.5%"},
        {"Progress", false, {"12"}, ""},
        {"Distance", false, {"2.25"}, "2.25 m"},
        {"SoundSwitch", false, {"TRUE"}, "Sound on"},
        {"SoundSwitch", false, {"yes"}, "Sound off"},
        {"GradeLetter", false, {"A"}, "Grade A"},
        {"GradeLetter", false, {"AB"}, ""},
        {"Welcome", false, {"Ann"}, "Welcome, Ann!"},
        {"LevelProgress", false, {"3", "10"}, "3/10"},
        {"Hello", false, {}, "Hello"},
    };
    // The same digits can pass or fail by the function's parameter kind: 99999999999 is too big
    // for LevelTitle and falls back to "extra 99999999999", but CoinReward accepts it. Progress
    // refuses "12" for want of a decimal point, and as the source has no format for that key the
    // result is empty.
    for (const auto& c : cases) EXPECT_EQ(runtime.GetFormatLocale(c.key, c.convert, c.args), c.expected) << c.key;
}

// Texts and pictures share one fallback path but end differently: a text nobody knows is empty, a
// picture nobody knows is null.
TEST_F(LocaleFixture, PropertiesAndPicturesFallBackToExtraSources) {
    auto source = std::make_shared<FixedSource>();
    source->texts["Missing"] = "from source";
    auto sprite = std::make_shared<Kinet::Sprite>();
    source->sprites["Flag"] = sprite;
    GlobalState::Instance().AddExtraLocaleSource(source);
    LocaleRuntime& runtime = LocaleRuntime::Instance();
    EXPECT_EQ(runtime.FindProperty("Hello", false), "Hello");
    EXPECT_EQ(runtime.FindProperty("hello", true), "Hello");
    EXPECT_EQ(runtime.FindProperty("LevelTitle", false), "");  // a function with parameters is no text
    EXPECT_EQ(runtime.FindProperty("Missing", false), "from source");
    EXPECT_EQ(runtime.FindProperty("Nothing", false), "");
    EXPECT_EQ(runtime.FindPicture("Flag", false), sprite);
    // The source holds only "Flag", so this passes only if the key is converted before the source
    // is asked.
    EXPECT_EQ(runtime.FindPicture("flag", true), sprite);
    EXPECT_EQ(runtime.FindPicture("Nothing", false), nullptr);
    // The runtime reference taken earlier stays good across a language change; the next lookup
    // simply answers in the new language.
    GlobalState::Instance().ChangeLanguage(LocalLanguage::Japanese);
    EXPECT_EQ(runtime.FindProperty("Hello", false), "こんにちは");
}

// Follows three kinds of text component from creation through binding, a language change and
// destruction. Each keeps its key and arguments, so it can rebuild its text without being bound
// again.
TEST_F(LocaleFixture, TextComponentsBindAndFollowLanguageChanges) {
    GlobalState& state = GlobalState::Instance();
    std::vector<std::string> hooked;
    // Set before any component exists, because the hook runs as each one is created. It then runs
    // once more per component on a language change.
    state.OnLocaleComponentInitializer = [&](ILocaleComponent& c) { hooked.push_back(c.Key()); };

    Kinet::GameObject* uiObject = Kinet::GameObject::Create("Label");
    uiObject->AddComponent<Kinet::RectTransform>();
    auto* label = uiObject->AddComponent<LocaleText>();
    label->BindKey("Hello");
    EXPECT_EQ(label->text(), "Hello");

    Kinet::GameObject* meshObject = Kinet::GameObject::Create("Mesh");
    auto* mesh = meshObject->AddComponent<Kinet::TextMesh>();
    // The binder shows nothing itself and writes into the TextMesh on the same object, which is
    // therefore added first.
    auto* binder = meshObject->AddComponent<LocaleTextMeshBinder>();
    binder->BindKey("LevelTitle", {"4"});
    EXPECT_EQ(mesh->text(), "Level 4");
    // Replaces the arguments but keeps the key "LevelTitle", and refreshes the text at once.
    binder->BindArguments({"5"});
    EXPECT_EQ(mesh->text(), "Level 5");

    Kinet::GameObject* richObject = Kinet::GameObject::Create("Rich");
    richObject->AddComponent<Kinet::RectTransform>();
    auto* rich = richObject->AddComponent<TextMeshProUGUIEx>();
    EXPECT_TRUE(rich->richText());
    rich->BindKey("Welcome", {"Bo"});
    EXPECT_EQ(rich->text(), "Welcome, Bo!");

    const std::size_t before = hooked.size();
    EXPECT_EQ(before, 3u);  // each at creation, with its empty key
    // No component is touched directly here. The event alone makes them rebuild, and the mesh
    // shows 5 rather than 4 because the latest arguments were kept. The hook count goes from 3 to
    // 6.
    state.ChangeLanguage(LocalLanguage::Japanese);
    EXPECT_EQ(label->text(), "こんにちは");
    EXPECT_EQ(mesh->text(), "レベル 5");
    EXPECT_EQ(rich->text(), "ようこそ、Bo!");
    EXPECT_EQ(hooked.size(), before + 3);

    // Destroyed components leave the event.
    const std::size_t handlers = state.OnLocalLanguageChangedEvent.Count();
    Kinet::Object::DestroyImmediate(uiObject);
    EXPECT_EQ(state.OnLocalLanguageChangedEvent.Count(), handlers - 1);
    // Raising the event again also shows that the destroyed label's handler is gone, since calling
    // it would reach a dead object.
    state.ChangeLanguage(LocalLanguage::English);
    EXPECT_EQ(mesh->text(), "Level 5");
}

// A failure while formatting must not escape from the bind call or blank the label. The component
// logs it and keeps the last good text.
TEST_F(LocaleFixture, TextKeepsItsTextWhenFormattingFails) {
    auto source = std::make_shared<FixedSource>();
    source->throwOnFormat = true;
    GlobalState::Instance().AddExtraLocaleSource(source);
    Kinet::GameObject* object = Kinet::GameObject::Create("Label");
    object->AddComponent<Kinet::RectTransform>();
    auto* label = object->AddComponent<LocaleTextMeshProUGUI>();
    label->BindKey("LevelTitle", {"2"});
    EXPECT_EQ(label->text(), "Level 2");
    // Capturing starts after the successful bind, so the lines checked below come from the failing
    // one.
    Kinet::ConsoleCapture capture;
    label->BindArguments({"two"});  // the error path asks the source, which throws
    EXPECT_EQ(label->text(), "Level 2");
    EXPECT_FALSE(capture.Lines().empty());
}

// Each component hands the key's sprite to its target in its own way: the image through its
// override sprite, the raw image through the sprite's texture, the binder through the
// SpriteRenderer beside it.
TEST_F(LocaleFixture, PictureComponentsBindTheKeysPicture) {
    auto source = std::make_shared<FixedSource>();
    auto sprite = std::make_shared<Kinet::Sprite>();
    // The raw image shows a texture, so a sprite without one could not tell a successful bind from
    // an empty one.
    sprite->texture = std::make_shared<Kinet::Texture>("flag", 4, 4);
    source->sprites["Flag"] = sprite;
    GlobalState::Instance().AddExtraLocaleSource(source);

    Kinet::GameObject* imageObject = Kinet::GameObject::Create("Image");
    imageObject->AddComponent<Kinet::RectTransform>();
    auto* image = imageObject->AddComponent<LocaleImage>();
    image->BindKey("Flag");
    EXPECT_EQ(image->overrideSprite(), sprite);

    Kinet::GameObject* rawObject = Kinet::GameObject::Create("Raw");
    rawObject->AddComponent<Kinet::RectTransform>();
    auto* raw = rawObject->AddComponent<LocaleRawImage>();
    raw->BindKey("Flag");
    EXPECT_EQ(raw->texture, sprite->texture);
    // A key without a picture clears the old texture, unlike a text component whose formatting
    // failed, which keeps what it had.
    raw->BindKey("Nothing");
    EXPECT_EQ(raw->texture, nullptr);

    Kinet::GameObject* spriteObject = Kinet::GameObject::Create("Sprite");
    auto* renderer = spriteObject->AddComponent<Kinet::SpriteRenderer>();
    auto* binder = spriteObject->AddComponent<LocaleSpriteRenderBinder>();
    // The target is found when the binder is added, before any key is bound.
    EXPECT_EQ(binder->Target(), renderer);
    binder->BindKey("Flag");
    EXPECT_EQ(renderer->GetSprite(), sprite);

    // A binder without its target does nothing.
    Kinet::GameObject* bare = Kinet::GameObject::Create("Bare");
    auto* lonely = bare->AddComponent<LocaleSpriteRenderBinder>();
    lonely->BindKey("Flag");
    EXPECT_EQ(lonely->Target(), nullptr);
}

}  // namespace
