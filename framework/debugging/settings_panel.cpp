/*
 * Builds a retained view, tab buttons beside a text pane, and passes its ownership between the
 * panel and a host element. child_ owns the tree until OnCreateView moves it into the parent; from
 * then on shown_ is a plain pointer, to be followed only while shownLife_ has not expired. tabs_
 * and pane_ point into the same tree and are valid no longer than it is.
 */
#include "framework/debugging/settings_panel.h"

#include "debugconsole/debug_box.h"
#include "debugconsole/ui_factory.h"
#include "kinet/type_registry.h"
#include "kinet/visual_element.h"

namespace Terravel::GameServices {

using namespace Kinet::UIElements;
using UI::UIFactory;

namespace {
void EraseAll(std::string& s, std::string_view word) {
    // Each search restarts at the front, so a word formed when the two sides close up is erased
    // too. The word must not be empty, or the loop would never end.
    for (auto at = s.find(word); at != std::string::npos; at = s.find(word)) s.erase(at, word.size());
}
}  // namespace

std::string SettingsDrawer::TitleOf(std::string className) {
    // The longer word has to go first: erasing "Setting" first would turn "LoggerSettings" into
    // "Loggers" instead of "Logger".
    EraseAll(className, "Settings");
    EraseAll(className, "Setting");
    return className;
}

std::string SettingsDrawer::Title() const {
    return TitleOf(Settings ? Kinet::TypeRegistry::SimpleName(typeid(*Settings)) : std::string());
}

void SettingsDrawer::DrawGUI(VisualElement& parent) {
    auto label = UIFactory::CreateLabel(Settings ? Settings->ToString() : std::string());
    label->SetName("SettingsText");
    label->style.wrap = true;
    parent.Add(std::move(label));
}

SettingsPanel::~SettingsPanel() { OnDestroy(); }

void SettingsPanel::OnInitialized() {
    drawers_.clear();
    for (auto& s : SettingStore::GetAllSettings()) drawers_.push_back(std::make_unique<SettingsDrawer>(s));
    child_ = std::make_unique<VisualElement>("SettingsRoot");
    child_->style.flexDirection = FlexDirection::Row;
    child_->style.flexGrow = 1;
    auto* tabList = child_->Add<ScrollView>("SettingsTabs");
    tabList->contentContainer()->style.flexDirection = FlexDirection::Column;
    tabList->contentContainer()->style.justifyContent = Justify::SpaceBetween;
    tabs_ = tabList->contentContainer();
    auto* pane = child_->Add<ScrollView>("SettingsContent");
    pane->style.margin = Edges{16, 0, 0, 0};
    pane->style.padding = Edges{16, 0, 0, 0};
    pane->style.flexGrow = 1;
    pane->AddToClassList("Divider");
    pane_ = pane->contentContainer();
    pane_->style.flexDirection = FlexDirection::Column;
    // The callbacks hold a weak token that expires with the panel, so a click arriving later never
    // touches a dead `this`.
    std::weak_ptr<int> alive = alive_;
    for (std::size_t i = 0; i < drawers_.size(); ++i) {
        auto tab = UIFactory::CreateTab(drawers_[i]->Title());
        tab->SetName("SubTab:" + drawers_[i]->Title());
        tab->style.fontSize = 20;
        tab->style.margin = Edges{0, 8, 0, 8};
        tab->style.minWidth = Length::Px(120);
        tab->clicked = [this, alive, i] {
            if (!alive.expired()) Select(static_cast<int>(i));
        };
        tabs_->Add(std::move(tab));
    }
    // Select ignores the index already selected, so on a rebuild a leftover 0 would leave the new
    // pane empty.
    selected_ = -1;
    if (!drawers_.empty()) Select(0);
}

void SettingsPanel::Select(int index) {
    if (index == selected_ || index < 0 || index >= static_cast<int>(drawers_.size()) || pane_ == nullptr) return;
    // The cast and the index rely on tabs_ holding nothing but the buttons, added in the order of
    // drawers_.
    if (selected_ >= 0) static_cast<Button*>(tabs_->ElementAt(selected_))->enabled = true;
    selected_ = index;
    pane_->Clear();
    drawers_[static_cast<std::size_t>(index)]->DrawGUI(*pane_);
    static_cast<Button*>(tabs_->ElementAt(index))->enabled = false;
}

void SettingsPanel::OnCreateView(VisualElement& parent) {
    if (!child_ && shown_ != nullptr && !shownLife_.expired() && shown_->parent() != nullptr)
        child_ = shown_->parent()->Remove(shown_);
    if (!child_) {
        // The last view took the content with it: build it again on the same sub-tab.
        const int open = selected_;
        OnInitialized();
        // If the store gives fewer objects this time, Select ignores the old index and the first
        // tab stays open.
        Select(open);
    }
    // The pointer and its liveness are taken before the move below, which leaves child_ null.
    shown_ = child_.get();
    shownLife_ = shown_->Liveness();
    parent.Add(std::move(child_));
}

// Can run twice, directly and from the destructor: the first pass clears shown_ and child_, so the
// second finds nothing to remove.
void SettingsPanel::OnDestroy() {
    if (!child_ && shown_ != nullptr && !shownLife_.expired() && shown_->parent() != nullptr)
        shown_->parent()->Remove(shown_);
    shown_ = nullptr;
    child_.reset();
    tabs_ = pane_ = nullptr;
}

void SettingsPanel::Register() { JXB::Box::RegisterDebugPanel<SettingsPanel>(); }

}  // namespace Terravel::GameServices
