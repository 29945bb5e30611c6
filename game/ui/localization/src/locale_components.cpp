/*
 * Keeps images, labels, sprite renderers and text meshes showing what their key means in the
 * current language. The shared Awake checks that the generated runtime exists, finds the target,
 * runs the initializer hook, binds once and then subscribes to the language event, whose handler
 * repeats the hook and the bind. Bind asks LocaleRuntime for the text or picture and hands it to
 * the widget or target. The last part registers the components and their fields, after the engine
 * types they build on.
 */
#include "game/ui/localization/locale_components.h"

#include <exception>

#include "game/ui/localization/locale_runtime.h"
#include "kinet/console.h"
#include "kinet/serialized.h"
#include "kinet/text_system.h"
#include "kinet/ui.h"

namespace Languages::Library::Components {

template <typename W>
void LocaleComponent<W>::Awake() {
    W::Awake();
    // Without the generated runtime the component cannot bind: it goes, the object stays.
    if (LocaleRuntime::TryInstance() == nullptr) {
        Kinet::Object::Destroy(this);
        return;
    }
    // The order matters: binders need their target before Bind can write to it, and the hook runs
    // before Bind so that a key or argument it changes is used in this same bind.
    FindTarget();
    GlobalState& state = GlobalState::Instance();
    state.OnInitializedLocaleComponent(*this);
    Bind();
    // The handler holds a Ref instead of a bare pointer and gives up when it yields null, so an
    // event that arrives after the component is gone does nothing.
    Kinet::Ref<LocaleComponent<W>> self(this);
    languageToken_ = state.OnLocalLanguageChangedEvent.Subscribe([self](LocalLanguage) {
        LocaleComponent<W>* component = self.Get();
        if (component == nullptr) return;
        GlobalState::Instance().OnInitializedLocaleComponent(*component);
        component->Bind();
    });
}

template <typename W>
void LocaleComponent<W>::OnDestroy() {
    // The token is still 0 when Awake left early for want of a runtime; there is then nothing to
    // unsubscribe.
    if (languageToken_ != 0) GlobalState::Instance().OnLocalLanguageChangedEvent.Unsubscribe(languageToken_);
    languageToken_ = 0;
    W::OnDestroy();
}

template <typename W>
void LocaleTextComponent<W>::Bind() {
    // Without a key the label keeps its present text, so one written by hand survives.
    if (this->key.empty()) return;
    LocaleRuntime* runtime = LocaleRuntime::TryInstance();
    if (runtime == nullptr) return;
    std::string text;
    try {
        // Having arguments decides the route: "Hello" without any is a plain lookup, while
        // "LevelTitle" with "5" is formatted, in English to "Level 5". A key that nobody answers
        // yields an empty string, which is still written and blanks the label.
        text = arguments.empty() ? runtime->FindProperty(this->key, false)
                                 : runtime->GetFormatLocale(this->key, false, arguments);
    } catch (const std::exception& e) {
        // The label keeps what it showed.
        Kinet::Debug::LogException(e);
        return;
    }
    SetTargetText(std::move(text));
}

void LocaleImage::Bind() {
    if (key.empty()) return;
    if (LocaleRuntime* runtime = LocaleRuntime::TryInstance()) SetOverrideSprite(runtime->FindPicture(key, false));
}

void LocaleRawImage::Bind() {
    if (key.empty()) return;
    LocaleRuntime* runtime = LocaleRuntime::TryInstance();
    if (runtime == nullptr) return;
    const Kinet::SpritePtr picture = runtime->FindPicture(key, false);
    // A raw image takes a texture, so just that part of the sprite is used; a picture that isn't
    // found clears the previous one.
    texture = picture ? picture->texture : nullptr;
}

// Looked up once, from Awake. A renderer added to the object later is not noticed, and without one
// Bind does nothing.
void LocaleSpriteRenderBinder::FindTarget() { target_ = GetComponent<Kinet::SpriteRenderer>(); }

void LocaleSpriteRenderBinder::Bind() {
    if (key.empty() || target_ == nullptr) return;
    if (LocaleRuntime* runtime = LocaleRuntime::TryInstance()) target_->SetSprite(runtime->FindPicture(key, false));
}

bool LocaleText::SetTargetText(std::string text) {
    SetText(std::move(text));
    return true;
}

void LocaleTextMeshBinder::FindTarget() { target_ = GetComponent<Kinet::TextMesh>(); }

bool LocaleTextMeshBinder::SetTargetText(std::string text) {
    if (target_ == nullptr) return false;
    target_->SetText(std::move(text));
    return true;
}

void LocaleTextMeshPro::Awake() {
    // Set before the base Awake, because that one already binds the first text, which may contain
    // markup.
    SetRichText(true);
    LocaleTextComponent<Kinet::TextMesh>::Awake();
}

bool LocaleTextMeshPro::SetTargetText(std::string text) {
    SetText(std::move(text));
    return true;
}

// Runs ahead of the first Bind, so markup is on by the time the target receives its text.
void LocaleTextMeshProBinder::FindTarget() {
    target_ = GetComponent<Kinet::TextMesh>();
    if (target_ != nullptr) target_->SetRichText(true);
}

bool LocaleTextMeshProBinder::SetTargetText(std::string text) {
    if (target_ == nullptr) return false;
    target_->SetText(std::move(text));
    return true;
}

void LocaleTextMeshProUGUI::Awake() {
    SetRichText(true);
    LocaleTextComponent<Kinet::Text>::Awake();
}

bool LocaleTextMeshProUGUI::SetTargetText(std::string text) {
    SetText(std::move(text));
    return true;
}

// The template members are defined in this source file and merely declared in the header, so other
// files link against these instantiations. A component over a new engine base needs its own line
// here.
template class LocaleComponent<Kinet::Image>;
template class LocaleComponent<Kinet::RawImage>;
template class LocaleComponent<Kinet::Component>;
template class LocaleComponent<Kinet::Text>;
template class LocaleComponent<Kinet::TextMesh>;
template class LocaleTextComponent<Kinet::Component>;
template class LocaleTextComponent<Kinet::Text>;
template class LocaleTextComponent<Kinet::TextMesh>;

}  // namespace Languages::Library::Components

namespace Languages::Library {

namespace {
// The fields as members of the registered class itself, as the field registry takes them.
template <typename T>
std::string T::*KeyOf() {
    // key is declared in LocaleComponent, so &T::key is a pointer to a member of that base; the
    // return type converts it to a member of T.
    return &T::key;
}
template <typename T>
std::vector<std::string> T::*ArgumentsOf() {
    return &T::arguments;
}
}  // namespace

void RegisterLocaleComponents() {
    static const bool once = [] {
        using namespace Components;
        using Kinet::Serialized;
        // The engine types come first because the Base calls below refer to them.
        Kinet::RegisterUiTypes();
        Kinet::RegisterTextTypes();
        Kinet::RegisterTextWidget();
        Serialized<LocaleImage>().Base<Kinet::Image>().Field("key", KeyOf<LocaleImage>());
        Serialized<LocaleRawImage>().Base<Kinet::RawImage>().Field("key", KeyOf<LocaleRawImage>());
        Serialized<LocaleSpriteRenderBinder>().Field("key", KeyOf<LocaleSpriteRenderBinder>());
        Serialized<LocaleText>()
            .Base<Kinet::Text>()
            .Field("key", KeyOf<LocaleText>())
            .Field("arguments", ArgumentsOf<LocaleText>());
        Serialized<LocaleTextMeshBinder>()
            .Field("key", KeyOf<LocaleTextMeshBinder>())
            .Field("arguments", ArgumentsOf<LocaleTextMeshBinder>());
        Serialized<LocaleTextMeshPro>()
            .Base<Kinet::TextMesh>()
            .Field("key", KeyOf<LocaleTextMeshPro>())
            .Field("arguments", ArgumentsOf<LocaleTextMeshPro>());
        Serialized<LocaleTextMeshProBinder>()
            .Field("key", KeyOf<LocaleTextMeshProBinder>())
            .Field("arguments", ArgumentsOf<LocaleTextMeshProBinder>());
        Serialized<LocaleTextMeshProUGUI>()
            .Base<Kinet::Text>()
            .Field("key", KeyOf<LocaleTextMeshProUGUI>())
            .Field("arguments", ArgumentsOf<LocaleTextMeshProUGUI>());
        // Adds no fields of its own and names LocaleTextMeshProUGUI as its base, so that class has
        // to be registered before it.
        Serialized<TextMeshProUGUIEx>()
            .Base<LocaleTextMeshProUGUI>();
        return true;
    }();
    (void)once;
}

}  // namespace Languages::Library
