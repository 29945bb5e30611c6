#pragma once
// Components that show the text or picture of a key from the generated runtime and rebind on
// every language change. The widget ones are the widget itself (an image, a label); the binders
// drive the sprite renderer or text mesh on their object. A component made while the generated
// runtime is missing logs that once and removes itself.
#include <string>
#include <vector>

#include "game/ui/localization/global_state.h"
#include "kinet/event.h"
#include "kinet/graphic.h"
#include "kinet/renderer.h"
#include "kinet/text_mesh.h"
#include "kinet/ui_text.h"

namespace Languages::Library::Components {

// What every locale component shares over its engine base W.
template <typename W>
class LocaleComponent : public W, public ILocaleComponent {
public:
    std::string key;

    const std::string& Key() const override { return key; }
    void BindKey(std::string newKey) {
        key = std::move(newKey);
        Bind();
    }

protected:
    void Awake() override;
    void OnDestroy() override;
    // Looks up the object the component drives (binders); nothing for the widgets themselves.
    virtual void FindTarget() {}
    virtual void Bind() = 0;

private:
    Kinet::Event<LocalLanguage>::Token languageToken_ = 0;
};

// A component whose key may take arguments.
template <typename W>
class LocaleTextComponent : public LocaleComponent<W> {
public:
    std::vector<std::string> arguments;

    void BindKey(std::string newKey, std::vector<std::string> newArguments) {
        this->key = std::move(newKey);
        arguments = std::move(newArguments);
        Bind();
    }
    using LocaleComponent<W>::BindKey;
    void BindArguments(std::vector<std::string> newArguments) {
        arguments = std::move(newArguments);
        Bind();
    }

protected:
    void Bind() override;
    // Where the text goes; false when there is no target.
    virtual bool SetTargetText(std::string text) = 0;
};

class LocaleImage final : public LocaleComponent<Kinet::Image> {
protected:
    void Bind() override;
};

class LocaleRawImage final : public LocaleComponent<Kinet::RawImage> {
protected:
    void Bind() override;
};

class LocaleSpriteRenderBinder final : public LocaleComponent<Kinet::Component> {
public:
    Kinet::SpriteRenderer* Target() const { return target_; }

protected:
    void FindTarget() override;
    void Bind() override;

private:
    Kinet::SpriteRenderer* target_ = nullptr;
};

class LocaleText final : public LocaleTextComponent<Kinet::Text> {
protected:
    bool SetTargetText(std::string text) override;
};

class LocaleTextMeshBinder final : public LocaleTextComponent<Kinet::Component> {
protected:
    void FindTarget() override;
    bool SetTargetText(std::string text) override;

private:
    Kinet::TextMesh* target_ = nullptr;
};

// 3D text with markup.
class LocaleTextMeshPro final : public LocaleTextComponent<Kinet::TextMesh> {
protected:
    void Awake() override;
    bool SetTargetText(std::string text) override;
};

// Binds the 3D text with markup on its object.
class LocaleTextMeshProBinder final : public LocaleTextComponent<Kinet::Component> {
protected:
    void FindTarget() override;
    bool SetTargetText(std::string text) override;

private:
    Kinet::TextMesh* target_ = nullptr;
};

// A UI label with markup.
class LocaleTextMeshProUGUI : public LocaleTextComponent<Kinet::Text> {
protected:
    void Awake() override;
    bool SetTargetText(std::string text) override;
};

class TextMeshProUGUIEx final : public LocaleTextMeshProUGUI {};

}  // namespace Languages::Library::Components

namespace Languages::Library {
// Registers the components for prefabs (after the UI widgets). Idempotent.
void RegisterLocaleComponents();
}  // namespace Languages::Library
