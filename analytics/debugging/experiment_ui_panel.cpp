/*
 * Shows the opened experiments as a scrolling list in a debug console tab and turns the buttons in
 * its rows into calls on the experiment package. OnCreateView records the console's area and
 * passes it to ShowIn, which adds either a message or the list; the frame callback set up by
 * OnInitialized takes the same path once the package is ready. Row clicks carry an index into the
 * experiments_ snapshot, and an action that changes something ends in ReloadExperiments, which
 * refreshes both the snapshot and the rows. The view tree belongs to the panel while detached and
 * to the console's area once shown, so raw pointers into it are paired with life tokens.
 */
#include "analytics/debugging/experiment_ui_panel.h"

#include <fmt/format.h>

#include "debugconsole/debug_box.h"
#include "debugconsole/display_text.h"
#include "debugconsole/ui_factory.h"
#include "kinet/host.h"
#include "kinet/trace.h"
#include "kinet/visual_element.h"

namespace Terravel::Experiment {

using namespace Kinet::UIElements;
using JXB::Box::DebugBox;
using JXB::Box::MessageType;
using UI::UIFactory;

namespace {

// Walks the numeric values from 0 to H. A group added after H needs the bound moved here and in
// GroupNamed, or it can be neither offered nor resolved.
std::vector<std::string> GroupChoices() {
    std::vector<std::string> out;
    for (int g = 0; g <= static_cast<int>(ExperimentGroup::H); ++g)
        out.push_back(ExperimentGroupName(static_cast<ExperimentGroup>(g)));
    return out;
}

// Reverses ExperimentGroupName by trying the names in turn. Unknown text gives Invalidate, which
// ForceGroup refuses with an alert, so a stray field value changes no experiment.
ExperimentGroup GroupNamed(const std::string& name) {
    for (int g = 0; g <= static_cast<int>(ExperimentGroup::H); ++g)
        if (ExperimentGroupName(static_cast<ExperimentGroup>(g)) == name) return static_cast<ExperimentGroup>(g);
    return ExperimentGroup::Invalidate;
}

Label* Named(VisualElement& row, const char* name) { return row.Q<Label>(name); }

}  // namespace

// Runs the same teardown as an explicit OnDestroy. Having both happen is fine, because the first
// run leaves null pointers and a zero callback id for the second.
ExperimentUIPanel::~ExperimentUIPanel() { OnDestroy(); }

void ExperimentUIPanel::OnInitialized() {
    // A second registration would overwrite waiting_, and the earlier callback could then no
    // longer be removed.
    if (ExperimentClient::IsInitialized() || waiting_ != 0) return;
    waiting_ = Kinet::Host::AddFrameCallback(Kinet::FramePhase::Update, [this, alive = std::weak_ptr<int>(alive_)] {
        // The life token is tested before anything else, since isEnable_ and the other members are
        // read through the captured panel pointer.
        if (alive.expired() || !ExperimentClient::IsInitialized()) return;
        // A disabled tab or a dead area only skips this frame; the callback stays registered and
        // tries again on the next one.
        if (!isEnable_ || parent_ == nullptr || parentLife_.expired()) return;
        StopWaiting();
        // Takes out the "not initialised" message, which would otherwise stay above the list.
        parent_->Clear();
        ShowIn(*parent_);
    });
}

void ExperimentUIPanel::StopWaiting() {
    // The host is asked to remove the callback only while it is booted. The id is zeroed in either
    // case, so OnInitialized can register again later.
    if (waiting_ != 0 && Kinet::Host::IsBooted()) Kinet::Host::RemoveFrameCallback(waiting_);
    waiting_ = 0;
}

void ExperimentUIPanel::OnDestroy() {
    StopWaiting();
    // An empty content_ means the tree was handed to a parent, so it has to be taken out there.
    // The life token is checked before shown_ is dereferenced, because the parent may already have
    // destroyed the tree. The element returned by Remove is dropped here, which frees it.
    if (!content_ && shown_ != nullptr && !shownLife_.expired() && shown_->parent() != nullptr)
        shown_->parent()->Remove(shown_);
    shown_ = nullptr;
    content_.reset();
    list_ = nullptr;
    parent_ = nullptr;
    experiments_.clear();
}

void ExperimentUIPanel::BuildContent() {
    content_ = std::make_unique<VisualElement>("ExperimentRoot");
    content_->style.flexDirection = FlexDirection::Column;
    content_->style.flexGrow = 1;
    auto* list = content_->Add<ListView>("ExperimentListView");
    list->style.flexGrow = 1;
    list->fixedItemHeight = 260;
    // The list belongs to the console's area after ShowIn and can call back when the panel is
    // gone. Both callbacks therefore test a weak copy of alive_ first; makeItem still has to
    // return an element, so it falls back to an empty one.
    std::weak_ptr<int> alive = alive_;
    list->makeItem = [this, alive]() -> std::unique_ptr<VisualElement> {
        if (alive.expired()) return std::make_unique<VisualElement>();
        return MakeItem();
    };
    list->bindItem = [this, alive](VisualElement& row, int index) {
        if (!alive.expired()) BindItem(row, index);
    };
    list_ = list;
}

// Builds a row without experiment data; BindItem fills it in, possibly many times for different
// experiments. The element names set here are the keys BindItem looks up, so rename them in both
// places.
std::unique_ptr<VisualElement> ExperimentUIPanel::MakeItem() {
    auto row = std::make_unique<VisualElement>("ExperimentRow");
    auto* box = row->Add<VisualElement>("ExperimentBox");
    box->AddToClassList("BorderBox");
    box->style.padding = Edges{16, 0, 0, 16};
    box->style.margin = Edges{0, 0, 24, 0};
    // Stays below the fixedItemHeight of 260 given in BuildContent. Lines added to the box need
    // both numbers checked.
    box->style.maxHeight = Length::Px(236);
    auto line = [box]() {
        auto* l = box->Add<VisualElement>("Line");
        l->style.flexDirection = FlexDirection::Row;
        l->style.alignItems = Align::Center;
        l->style.margin = Edges{0, 8, 0, 0};
        return l;
    };
    auto named = [](VisualElement& into, const char* name) {
        auto l = UIFactory::CreateLabel("");
        l->SetName(name);
        l->style.margin = Edges{16, 0, 0, 0};
        into.Add(std::move(l));
    };
    // The row's buttons find their experiment through the index bound last.
    auto* index = row->Add<Label>("", "RowIndex");
    // The hidden label serves as the row's storage: BindItem writes the index as text and the
    // click handlers read it back.
    index->style.display = DisplayStyle::None;
    std::weak_ptr<int> alive = alive_;
    // Wraps an action so that the index is read at click time rather than when the row is built.
    // With "2" in the label the action receives 2 and works on experiments_[2]. A row that was
    // never bound has empty text, on which std::stoul would throw, so the click is ignored.
    auto act = [this, alive, index](auto fn) {
        return [this, alive, index, fn] {
            if (alive.expired() || index->text.empty()) return;
            fn(static_cast<std::size_t>(std::stoul(index->text)));
        };
    };
    VisualElement* l1 = line();
    l1->Add(UIFactory::CreateSubLabel("实验名:"));
    named(*l1, "exp_name");
    VisualElement* l2 = line();
    l2->Add(UIFactory::CreateSubLabel("实验ID:"));
    named(*l2, "exp_id");
    VisualElement* l3 = line();
    l3->Add(UIFactory::CreateSubLabel("当前分组:"));
    named(*l3, "exp_group");
    auto extra = UIFactory::CreateButton("配置详情");
    extra->SetName("extra_btn");
    extra->clicked = act([this](std::size_t i) { ShowDetails(i); });
    l3->Add(std::move(extra));
    auto cancel = UIFactory::CreateButton("取消强制分组");
    cancel->SetName("switchBtn");
    cancel->clicked = act([this](std::size_t i) { CancelForceGroup(i); });
    l3->Add(std::move(cancel));
    VisualElement* l4 = line();
    l4->Add(UIFactory::CreateSubLabel("分组源:"));
    named(*l4, "group_source");
    VisualElement* l5 = line();
    l5->Add(UIFactory::CreateSubLabel("强制切换分组为:"));
    auto choice = UIFactory::CreateEnumField("", GroupChoices(), "A");
    choice->SetName("group_choice");
    choice->style.margin = Edges{16, 0, 0, 0};
    choice->style.minWidth = Length::Px(140);
    // The field is moved into the line, so the pointer for the confirm handler comes from Add. The
    // handler reads the value when clicked, not the initial "A".
    EnumField* choiceField = static_cast<EnumField*>(l5->Add(std::move(choice)));
    auto ok = UIFactory::CreateButton("确定");
    ok->SetName("confirm_btn");
    ok->clicked = act([this, choiceField](std::size_t i) { ForceGroup(i, GroupNamed(choiceField->value)); });
    l5->Add(std::move(ok));
    auto del = UIFactory::CreateButton("删除实验");
    del->SetName("delete_btn");
    del->clicked = act([this](std::size_t i) { Delete(i); });
    l5->Add(std::move(del));
    auto badge = UIFactory::CreateLabel("");
    badge->SetName("source");
    // Absolute placement keeps the badge out of the row's layout, so it takes no height from the
    // box.
    badge->style.position = Position::Absolute;
    badge->style.left = 900;
    badge->style.top = 8;
    badge->style.backgroundColor = Kinet::Color(0.0f, 0.6f, 0.0f, 1.0f);
    badge->style.borderRadius = 12;
    badge->style.padding = Edges::All(8);
    badge->style.opacity = 0.6f;
    row->Add(std::move(badge));
    return row;
}

// An index outside the snapshot leaves the row as it was. The lookups below are dereferenced
// without a test and rely on the names given in MakeItem.
void ExperimentUIPanel::BindItem(VisualElement& row, int index) {
    if (index < 0 || index >= static_cast<int>(experiments_.size())) return;
    const IExperiment& e = *experiments_[static_cast<std::size_t>(index)];
    const bool remote = e.Mode() == ExperimentMode::Remote;
    row.Q<Label>("RowIndex")->text = std::to_string(index);
    Named(row, "source")->text = remote ? "远端" : "本地";
    // Escaped so that markup characters in an experiment's name appear as plain text.
    Named(row, "exp_name")->text = JXB::Box::EscapeMarkup(e.Name());
    Named(row, "exp_id")->text = std::to_string(e.Id());
    Named(row, "exp_group")->text = ExperimentGroupName(e.Group()) + fmt::format("【总分组数:{}】", e.GroupCount());
    Named(row, "group_source")->text = ToString(e.Source());
    // Both display states are written on every bind, because a reused row may still carry the
    // visibility of the experiment it showed before.
    row.Q("extra_btn")->style.display = remote ? DisplayStyle::Flex : DisplayStyle::None;
    row.Q("switchBtn")->style.display = e.Source() == GroupSource::ForceGroup ? DisplayStyle::Flex : DisplayStyle::None;
}

void ExperimentUIPanel::ShowIn(VisualElement& parent) {
    if (!ExperimentClient::IsInitialized()) {
        parent.Add(UIFactory::CreateSubLabel("分组实验还未初始化成功..."));
        Kinet::Trace::Line("console", "panel=Experiment state=starting");
        return;
    }
    experiments_ = ExperimentClient::GetAllOpenedExperiments();
    if (experiments_.empty()) {
        parent.Add(UIFactory::CreateSubLabel("当前分组实验为空..."));
        Kinet::Trace::Line("console", "panel=Experiment rows=0");
        return;
    }
    // When the tree still hangs in an earlier area it is taken back and reused; a new one is built
    // only if none exists or the old one died with its parent.
    if (!content_ && shown_ != nullptr && !shownLife_.expired() && shown_->parent() != nullptr)
        content_ = shown_->parent()->Remove(shown_);
    if (!content_) BuildContent();
    // The pointer and the life token must be taken before the move below, which leaves content_
    // empty.
    shown_ = content_.get();
    shownLife_ = shown_->Liveness();
    parent.Add(std::move(content_));
    ReloadExperiments();
}

void ExperimentUIPanel::OnCreateView(VisualElement& parent) {
    parent_ = &parent;
    parentLife_ = parent.Liveness();
    ShowIn(parent);
}

// Takes a fresh snapshot first, so that itemCount and the rows bound by RefreshItems agree with
// experiments_. It also works with no view: list_ is dropped when the tree has died, and only the
// trace lines are written.
void ExperimentUIPanel::ReloadExperiments() {
    experiments_ = ExperimentClient::GetAllOpenedExperiments();
    if (!content_ && shownLife_.expired()) list_ = nullptr;
    if (list_) {
        list_->itemCount = static_cast<int>(experiments_.size());
        list_->RefreshItems();
    }
    Kinet::Trace::Line("console", fmt::format("panel=Experiment rows={}", experiments_.size()));
    for (const auto& e : experiments_)
        Kinet::Trace::Line("console", fmt::format("experiment name={} id={} group={} count={} source={} mode={}", e->Name(),
                                                  e->Id(), ExperimentGroupName(e->Group()), e->GroupCount(),
                                                  ToString(e->Source()), ToString(e->Mode())));
}

void ExperimentUIPanel::ShowDetails(std::size_t index) {
    if (index >= experiments_.size()) return;
    // The cast yields null for a local experiment, so the call then does nothing; only remote ones
    // have variant arguments to list.
    if (auto remote = std::dynamic_pointer_cast<RemoteExperiment>(experiments_[index]))
        DebugBox::Alert("配置详情为:" + remote->GetEntriesDesc(), MessageType::Info);
}

void ExperimentUIPanel::CancelForceGroup(std::size_t index) {
    if (index >= experiments_.size()) return;
    if (auto remote = std::dynamic_pointer_cast<RemoteExperiment>(experiments_[index])) {
        // With no forced group there is nothing to cancel, and the method ends without the success
        // message.
        if (remote->ForceGroup() == ExperimentGroup::Invalidate) return;
        remote->forceGroup = ExperimentGroup::Invalidate;
        RemoteExperimentHelper::UpdateExperiment(remote);
    } else if (auto local = std::dynamic_pointer_cast<LocalExperiment>(experiments_[index])) {
        LocalExperimentHelper::ClearForceGroup(local);
    }
    DebugBox::Alert("操作成功！", MessageType::Info);
    ReloadExperiments();
}

void ExperimentUIPanel::ForceGroup(std::size_t index, ExperimentGroup group) {
    // The index is checked before the group, so a stale row shows no alert at all.
    if (index >= experiments_.size()) return;
    if (group == ExperimentGroup::Invalidate) {
        DebugBox::Alert("错误!不可设置分组为不可用！可选择删除实验", MessageType::Info);
        return;
    }
    // An exception from the client is shown as an alert with its text, and the rows are left as
    // they were.
    try {
        ExperimentClient::SwitchExperimentIntoGroupForce(experiments_[index]->Name(), group, "ForceGroupPanel", true);
    } catch (const std::exception& e) {
        DebugBox::Alert(std::string("错误!") + e.what(), MessageType::Info);
        return;
    }
    DebugBox::Message(JXB::Box::MessageSlice::Create(MessageType::Info, std::string("切换分组成功！")));
    ReloadExperiments();
}

// Closes by name, then reloads so that the remaining rows get new indexes. After the last one the
// list has zero rows; the "empty" message comes only from ShowIn.
void ExperimentUIPanel::Delete(std::size_t index) {
    if (index >= experiments_.size()) return;
    ExperimentClient::CloseExperiment(experiments_[index]->Name());
    ReloadExperiments();
}

void ExperimentUIPanel::Register() { JXB::Box::RegisterDebugPanel<ExperimentUIPanel>(); }

}  // namespace Terravel::Experiment
