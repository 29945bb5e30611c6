#pragma once
// The dialogs' content: a message with a type and its buttons, and the panel that shows it.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "debugconsole/debug_panel.h"
#include "kinet/event.h"

namespace JXB::Box {

enum class MessageType : std::int32_t { Info = 0, Warning = 1, Error = 2, None = 3 };

class MessageSlice;

class MenuAction {
public:
    MenuAction(std::string title, std::function<void()> action) : Title(std::move(title)), Action(std::move(action)) {}
    std::string Title;
    std::function<void()> Action;
};

// Held in a shared_ptr: a button's action gets the slice at call time, so a dialog closed (and
// freed) by its own action never leaves the action holding a dangling slice.
class MessageSlice : public std::enable_shared_from_this<MessageSlice> {
public:
    using SliceAction = std::function<void(MessageSlice&)>;
    // `menu` null: "确定".
    static std::shared_ptr<MessageSlice> Create(MessageType type, std::optional<std::string> message,
                                                std::optional<std::string> menu = std::nullopt,
                                                std::function<void()> action = {});
    static std::shared_ptr<MessageSlice> CreateWithSlice(MessageType type, std::optional<std::string> message,
                                                         std::optional<std::string> menu, SliceAction action);
    MessageType Type = MessageType::Info;
    std::optional<std::string> Message;
    const std::vector<MenuAction>& Menus() const { return menus_; }
    void AddMenu(std::string menuText, std::function<void()> action);
    Kinet::Event<>& CloseEvent() { return close_; }
    void Close();

private:
    MessageSlice() = default;
    std::vector<MenuAction> menus_;
    Kinet::Event<> close_;
};

class MessagePanel final : public IUIDebugPanel {
public:
    explicit MessagePanel(std::shared_ptr<MessageSlice> slice = nullptr) : Slice(std::move(slice)) {}
    std::string title;
    std::string Title() const override { return title; }
    int Priority() const override { return 0; }
    int Height() const override { return 60; }
    void OnInitialized() override {}
    void OnEnable() override {}
    void OnCreateView(Kinet::UIElements::VisualElement& parent) override;
    void OnDisable() override {}
    void OnDestroy() override {}
    std::shared_ptr<MessageSlice> Slice;
};

}  // namespace JXB::Box
