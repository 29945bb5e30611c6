/*
 * Builds what a message dialog holds and shows. Both factories make a slice with its first button
 * already added, and later AddMenu calls append after it. OnCreateView reads that list once, so a
 * button added afterwards gets no view. A click travels from the button through a weak pointer to
 * the slice and on to the stored action, while Close only raises the close event for its
 * subscribers.
 */
#include "debugconsole/message_panel.h"

#include "debugconsole/ui_factory.h"
#include "kinet/visual_element.h"

namespace JXB::Box {

using namespace Kinet::UIElements;
using UI::UIFactory;

std::shared_ptr<MessageSlice> MessageSlice::Create(MessageType type, std::optional<std::string> message,
                                                   std::optional<std::string> menu, std::function<void()> action) {
    // The constructor is private, so make_shared can't reach it; the slice must still live in a
    // shared_ptr for shared_from_this in Close.
    std::shared_ptr<MessageSlice> slice(new MessageSlice());
    slice->Type = type;
    slice->Message = std::move(message);
    slice->AddMenu(menu.value_or("确定"), std::move(action));
    return slice;
}

std::shared_ptr<MessageSlice> MessageSlice::CreateWithSlice(MessageType type, std::optional<std::string> message,
                                                            std::optional<std::string> menu, SliceAction action) {
    std::shared_ptr<MessageSlice> slice(new MessageSlice());
    slice->Type = type;
    slice->Message = std::move(message);
    // Stays empty when no action is given: a wrapper around an empty SliceAction would pass the
    // panel's null check and then throw when called.
    std::function<void()> call;
    if (action) {
        // The slice is looked up when the button runs: the action never keeps it alive.
        call = [weak = std::weak_ptr<MessageSlice>(slice), action = std::move(action)] {
            if (auto s = weak.lock()) action(*s);
        };
    }
    slice->AddMenu(menu.value_or("确定"), std::move(call));
    return slice;
}

void MessageSlice::AddMenu(std::string menuText, std::function<void()> action) {
    menus_.emplace_back(std::move(menuText), std::move(action));
}

void MessageSlice::Close() {
    // Keeps the slice alive while its handlers free the dialogs that hold it.
    auto self = shared_from_this();
    if (close_.Count() > 0) close_.Raise();
}

void MessagePanel::OnCreateView(VisualElement& parent) {
    parent.style.alignItems = Align::Center;
    parent.style.justifyContent = Justify::SpaceBetween;
    auto label = UIFactory::CreateLabel(Slice && Slice->Message ? *Slice->Message : std::string("无提示消息"));
    label->SetName("MessageLabel");
    parent.Add(std::move(label));
    if (!Slice) return;
    // The buttons run their action with the slice held, so a Close from inside frees nothing
    // under the running call.
    auto run = [weak = std::weak_ptr<MessageSlice>(Slice)](std::size_t i) {
        auto slice = weak.lock();
        if (!slice || i >= slice->Menus().size()) return;
        // A copy, since an action that adds a menu can make the vector reallocate and destroy the
        // function being run.
        auto action = slice->Menus()[i].Action;
        if (action) action();
    };
    const auto& menus = Slice->Menus();
    // A lone button goes straight into the parent at 80 percent width; MenuRow exists only for
    // other counts.
    if (menus.size() == 1) {
        auto b = UIFactory::CreateButton(menus[0].Title);
        b->SetName("Button:" + menus[0].Title);
        b->style.fontSize = 30;
        b->style.minHeight = Length::Px(50);
        b->style.maxHeight.reset();
        b->style.width = Length::Percent(80);
        b->clicked = [run] { run(0); };
        parent.Add(std::move(b));
        return;
    }
    auto* row = parent.Add<VisualElement>("MenuRow");
    row->style.flexDirection = FlexDirection::Row;
    row->style.justifyContent = Justify::SpaceBetween;
    row->style.margin = Edges{0, 10, 0, 0};
    for (std::size_t i = 0; i < menus.size(); ++i) {
        auto b = UIFactory::CreateButton(menus[i].Title);
        b->SetName("Button:" + menus[i].Title);
        b->style.fontSize = 30;
        b->style.minHeight = Length::Px(50);
        b->style.maxHeight.reset();
        b->style.minWidth = Length::Px(100);
        // Captures the index, not a reference into the vector, and run checks it again at click
        // time.
        b->clicked = [run, i] { run(i); };
        row->Add(std::move(b));
    }
}

}  // namespace JXB::Box
