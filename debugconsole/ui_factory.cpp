/*
 * Each factory method builds one widget, gives it the console's font size, colour and weight
 * through the shared Text helper, adds what is special to that widget, and hands ownership to the
 * caller. Nothing is attached to a document here, and the caller may still change any style
 * afterwards.
 */
#include "debugconsole/ui_factory.h"

#include <optional>

namespace UI {

using namespace Kinet::UIElements;
using Kinet::Color;

namespace {
// Writes only what was asked for: without bold or an alignment those style fields stay unset,
// which is different from setting them to a default. Toggles and enum fields rely on this and keep
// their own alignment.
void Text(VisualElement& e, float size, Color color, bool bold, std::optional<TextAnchor> align = std::nullopt) {
    e.style.fontSize = size;
    e.style.color = color;
    if (bold) e.style.bold = true;
    if (align) e.style.textAlign = *align;
}
}  // namespace

std::unique_ptr<Label> UIFactory::CreateTitleLabel(std::string text) {
    auto l = std::make_unique<Label>(std::move(text));
    Text(*l, 28, Color::white(), true, TextAnchor::MiddleLeft);
    l->style.textOutlineColor = Color::black();
    // The title is the only widget here with an outline; its colour and width are set together.
    l->style.textOutlineWidth = 0.5f;
    return l;
}

std::unique_ptr<Label> UIFactory::CreateSubLabel(std::string text) {
    auto l = std::make_unique<Label>(std::move(text));
    Text(*l, 26, Color(0.5f, 0.5f, 0.5f, 1.0f), true, TextAnchor::MiddleLeft);
    return l;
}

std::unique_ptr<Label> UIFactory::CreateLabel(std::string text) {
    auto l = std::make_unique<Label>(std::move(text));
    Text(*l, 24, Color::white(), false, TextAnchor::MiddleLeft);
    return l;
}

std::unique_ptr<Button> UIFactory::CreateTab(std::string text) {
    auto b = std::make_unique<Button>(std::move(text));
    Text(*b, 26, Color::white(), true, TextAnchor::MiddleCenter);
    b->AddToClassList("TabBar");
    return b;
}

std::unique_ptr<Button> UIFactory::CreateButton(std::string text) {
    auto b = std::make_unique<Button>(std::move(text));
    Text(*b, 24, Color::white(), false, TextAnchor::MiddleCenter);
    // Caps the height, so a button in a stretching row does not grow past 40 pixels.
    b->style.maxHeight = Length::Px(40);
    b->AddToClassList("CommonButton");
    return b;
}

std::unique_ptr<Toggle> UIFactory::CreateToggle(std::string label) {
    auto t = std::make_unique<Toggle>(std::move(label));
    Text(*t, 24, Color::white(), false);
    // The check box is drawn at the right end: room for it beside the label.
    t->style.padding = Edges{0, 0, 36, 0};
    t->style.margin = Edges{0, 0, 12, 0};
    // A new toggle starts ticked, so a caller that wants it off has to clear it after creation.
    t->value = true;
    return t;
}

// The value is stored as given and not looked up in the choices, so the caller passes one of them.
std::unique_ptr<EnumField> UIFactory::CreateEnumField(std::string label, std::vector<std::string> choices,
                                                      std::string value) {
    auto f = std::make_unique<EnumField>(std::move(label));
    Text(*f, 24, Color::white(), false);
    f->choices = std::move(choices);
    f->value = std::move(value);
    return f;
}

std::unique_ptr<TextField> UIFactory::CreateTextField(std::string label) {
    auto f = std::make_unique<TextField>(std::move(label));
    // The text is black because the field has a white background, unlike the white text of the
    // other widgets; change the two colours together.
    Text(*f, 24, Color::black(), false, TextAnchor::MiddleLeft);
    // Lets the field take the space its neighbours leave free along the parent's main axis.
    f->style.flexGrow = 1;
    f->style.backgroundColor = Color::white();
    f->style.borderRadius = 12;
    return f;
}

}  // namespace UI
