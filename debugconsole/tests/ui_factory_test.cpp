/*
 * These tests check the styles UIFactory puts on new widgets and how labels lay out with them. The
 * first reads the style fields directly; the others run a layout or measure text, which shows that
 * the alignment and wrap settings have an effect.
 */
#include <gtest/gtest.h>

#include "debugconsole/ui_factory.h"
#include "kinet/host_testing.h"
#include "kinet/ui_document.h"
#include "kinet/visual_element.h"

namespace UI {
namespace {

using namespace Kinet::UIElements;

class UIFactoryLayout : public Kinet::HostFixture {};

TEST_F(UIFactoryLayout, AlignmentOutlineAndColoursPerWidget) {
    struct Case {
        const char* what;
        std::unique_ptr<VisualElement> e;
        TextAnchor align;
        float size;
    };
    // Each case owns its widget, so the table is walked by reference. Toggles and enum fields are
    // absent because the factory sets no text alignment on them.
    Case cases[] = {
        {"title", UIFactory::CreateTitleLabel("t"), TextAnchor::MiddleLeft, 28},
        {"sub", UIFactory::CreateSubLabel("t"), TextAnchor::MiddleLeft, 26},
        {"label", UIFactory::CreateLabel("t"), TextAnchor::MiddleLeft, 24},
        {"tab", UIFactory::CreateTab("t"), TextAnchor::MiddleCenter, 26},
        {"button", UIFactory::CreateButton("t"), TextAnchor::MiddleCenter, 24},
        {"field", UIFactory::CreateTextField("t"), TextAnchor::MiddleLeft, 24},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.e->style.textAlign.has_value()) << c.what;
        EXPECT_EQ(*c.e->style.textAlign, c.align) << c.what;
        // The fallbacks here and below are values the test does not expect, so a style that was
        // never set fails instead of passing by chance.
        EXPECT_EQ(c.e->style.fontSize.value_or(0), c.size) << c.what;
    }
    auto title = UIFactory::CreateTitleLabel("t");
    EXPECT_EQ(title->style.textOutlineWidth.value_or(0), 0.5f);
    EXPECT_EQ(title->style.textOutlineColor.value_or(Kinet::Color::white()), Kinet::Color::black());
    EXPECT_FALSE(UIFactory::CreateLabel("t")->style.textOutlineWidth.has_value());
}

TEST_F(UIFactoryLayout, TextSitsWhereItsAlignmentSays) {
    UIDocument doc;
    VisualElement& root = *doc.rootVisualElement();
    auto* tab = static_cast<Label*>(root.Add(UIFactory::CreateTab("ab")));
    tab->style.width = Length::Px(400);
    tab->style.height = Length::Px(100);
    auto* label = static_cast<Label*>(root.Add(UIFactory::CreateLabel("ab")));
    label->style.width = Length::Px(400);
    label->style.height = Length::Px(100);
    // The text rectangles depend on the computed layout, so this must come after the sizes are set
    // and before TextRect is read.
    doc.Layout();
    const Kinet::GuiRect t = tab->TextRect(), l = label->TextRect();
    // Centred: the same space on both sides; middle left: at the left edge, centred vertically.
    EXPECT_NEAR(t.x - tab->layout().x, tab->layout().x + tab->layout().width - (t.x + t.width), 1.0f);
    EXPECT_NEAR(l.x, label->layout().x, 0.01f);
    EXPECT_GT(l.y, label->layout().y);
    EXPECT_NEAR(l.y - label->layout().y, label->layout().y + label->layout().height - (l.y + l.height), 1.0f);
}

TEST_F(UIFactoryLayout, WrappedLabelsGrowDownwards) {
    // 200 letters without a space, so wrapping has to break inside the word. Measured at a width
    // of 100000, the text gives the height of a single line to compare with.
    auto label = UIFactory::CreateLabel(std::string(200, 'x'));
    const float oneLine = label->Measure(100000).y;
    EXPECT_NEAR(label->Measure(100).y, oneLine, 0.01f);  // no wrapping unless asked
    label->style.wrap = true;
    EXPECT_GT(label->Measure(300).y, 2 * oneLine);
    EXPECT_LE(label->Measure(300).x, 300.0f + 0.01f);
}

}  // namespace
}  // namespace UI
