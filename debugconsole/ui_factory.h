#pragma once
// The widget factory every console panel builds with, so that all panels look alike.
#include <memory>
#include <string>
#include <vector>

#include "kinet/visual_element.h"

namespace UI {

class UIFactory {
public:
    using Label = Kinet::UIElements::Label;
    using Button = Kinet::UIElements::Button;
    // White, 28, bold.
    static std::unique_ptr<Label> CreateTitleLabel(std::string text);
    // Grey, 26, bold.
    static std::unique_ptr<Label> CreateSubLabel(std::string text);
    // White, 24.
    static std::unique_ptr<Label> CreateLabel(std::string text);
    // White, 26, bold, class "TabBar".
    static std::unique_ptr<Button> CreateTab(std::string text);
    // White, 24, at most 40 high, class "CommonButton".
    static std::unique_ptr<Button> CreateButton(std::string text);
    // White, 24, switched on.
    static std::unique_ptr<Kinet::UIElements::Toggle> CreateToggle(std::string label);
    static std::unique_ptr<Kinet::UIElements::EnumField> CreateEnumField(std::string label, std::vector<std::string> choices,
                                                                         std::string value);
    // Black text on white, 24, growing to fill its row, corners of 12.
    static std::unique_ptr<Kinet::UIElements::TextField> CreateTextField(std::string label);
};

}  // namespace UI
