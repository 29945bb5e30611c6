/*
 * Keeps a process-wide list of option rows and shows it as a panel of labels, fields and buttons
 * built from UI elements. Controls remember a row's id and look the row up again when used, then
 * call its setter and raise PropertyChanged. That event just sets a dirty flag; the frame callback
 * later builds a whole new document and retires the old one. Show refuses to open the panel until
 * a scene has loaded, so RegisterAfterFirstSceneLoad has to come first. Panel state and rows are
 * shared without locks, and the main calls check for the main thread.
 */
#include "kinet/options_panel.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "kinet/console.h"
#include "kinet/debug_gui.h"
#include "kinet/host.h"
#include "kinet/scene.h"
#include "kinet/ui_document.h"

namespace Kinet::Options {

using namespace UIElements;

// Whole numbers print through an integer, so 3.0 gives "3" and 0.5 stays "0.5". The finite test
// and the 1e15 limit keep the cast inside the range of long long; NaN, infinities and larger
// values are printed as doubles.
std::string FormatNumber(double value) {
    if (std::isfinite(value) && value == std::floor(value) && std::abs(value) < 1e15)
        return fmt::format("{}", static_cast<long long>(value));
    return fmt::format("{}", value);
}

OptionsContainer& OptionsContainer::Current() {
    static OptionsContainer container;
    return container;
}

// An id is unique: adding a row with a known id replaces the old one in its place, so its position
// in the list stays the same. Neither this nor Remove or Clear raises PropertyChanged, so an open
// panel picks up the change at the next NotifyChanged.
void OptionsContainer::Add(Row row) {
    RequireMainThread("OptionsContainer.Add");
    for (auto& r : rows_) {
        if (r.id == row.id) {
            r = std::move(row);
            return;
        }
    }
    rows_.push_back(std::move(row));
}

bool OptionsContainer::Remove(const std::string& id) {
    RequireMainThread("OptionsContainer.Remove");
    return std::erase_if(rows_, [&](const Row& r) { return r.id == id; }) > 0;
}

void OptionsContainer::Clear() { rows_.clear(); }

// The pointer refers into rows_, so use it at once and drop it before anything that may add,
// remove or replace rows. Null means that no row has the id.
const Row* OptionsContainer::Find(const std::string& id) const {
    for (const auto& r : rows_)
        if (r.id == id) return &r;
    return nullptr;
}

namespace {
// Rows with no category share one group with rows that name "Default" themselves.
std::string CategoryOf(const Row& r) { return r.category.empty() ? "Default" : r.category; }
}  // namespace

// Categories come in the order of their first row, which is also the order of the headings in the
// panel.
std::vector<std::string> OptionsContainer::Categories() const {
    std::vector<std::string> out;
    for (const auto& r : rows_)
        if (std::find(out.begin(), out.end(), CategoryOf(r)) == out.end()) out.push_back(CategoryOf(r));
    return out;
}

std::vector<const Row*> OptionsContainer::RowsOf(const std::string& category) const {
    std::vector<const Row*> out;
    for (const auto& r : rows_)
        if (CategoryOf(r) == category) out.push_back(&r);
    // Stable, so rows with equal sort values stay in the order they were added: a, b, c with sorts
    // 1, 0, 1 come out as b, a, c.
    std::stable_sort(out.begin(), out.end(), [](const Row* a, const Row* b) { return a->sort < b->sort; });
    return out;
}

void OptionsContainer::NotifyChanged(const std::string& id) { PropertyChanged.Raise(id); }

// Returns false, with no event, for an unknown id, a row of another kind, a row without a setter
// or a value that is not finite. With a range of 0 to 10, a value of 12 reaches the setter as 10.
bool OptionsContainer::SetNumber(const std::string& id, double value) {
    const Row* r = Find(id);
    if (r == nullptr || r->kind != RowKind::Number || !r->setNumber || !std::isfinite(value)) return false;
    if (r->range) value = std::clamp(value, r->range->first, r->range->second);
    auto set = r->setNumber;  // the setter may replace the row
    set(value);
    // Raised even when clamping left the value as it was, so the panel replaces the typed text
    // with the real value. `r` must not be used here, as the setter has already run.
    NotifyChanged(id);
    return true;
}

namespace {

struct PanelState {
    bool registered = false;
    Event<Scene, LoadSceneMode>::Token sceneToken = 0;
    bool subscribed = false;
    std::unique_ptr<UIDocument> document;
    // Freed at the next frame's start: a row's handler may be running inside it.
    std::vector<std::unique_ptr<UIDocument>> retired;
    // Set by any change and read once a frame, so several changes in one frame cost a single
    // rebuild.
    bool dirty = false;
    // Zero means that no callback is installed.
    Host::CallbackId frame = 0;
    Event<std::string>::Token changeToken = 0;
    bool listening = false;
};

PanelState& P() {
    static PanelState p;
    return p;
}

// Gives a whole new style with just the height set. Assign it before setting other properties of
// an element, or they are lost.
Style Fixed(float height) {
    Style s;
    s.height = Length::Px(height);
    return s;
}

void Build(UIDocument& doc);

// Runs a row's call; a throw is logged, never let out into the element tree.
void Guard(const std::string& id, const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        Debug::LogError("OptionsPanel: row " + id + " failed: " + e.what());
    }
}

// Adds the control for one row to its line. Handlers capture the id by value and not `row`,
// because the row may be replaced or removed between the build and the tap.
void AddControl(VisualElement& line, const Row& row) {
    const std::string id = row.id;
    auto& c = OptionsContainer::Current();
    switch (row.kind) {
        case RowKind::ReadOnly: {
            std::string text;
            Guard(id, [&] { text = row.text ? row.text() : std::string(); });
            auto* l = line.Add<Label>(text, id);
            l->style.flexGrow = 1;
            break;
        }
        case RowKind::Number: {
            double v = 0;
            Guard(id, [&] { v = row.getNumber ? row.getNumber() : 0.0; });
            const bool editable = static_cast<bool>(row.setNumber);
            // A row with a range gets no step buttons; its value is typed and SetNumber clamps it.
            if (editable && !row.range) {
                auto* minus = line.Add<Button>("-", id + "-");
                minus->style.width = Length::Px(56);
                // `v` is the value at build time, the same one the field shows. With 5 shown and a
                // step of 2, the button asks for 3, and the change then causes a rebuild that
                // captures the new value.
                minus->clicked = [id, v] {
                    const Row* r = OptionsContainer::Current().Find(id);
                    if (r) Guard(id, [&] { OptionsContainer::Current().SetNumber(id, v - r->step); });
                };
            }
            auto* field = line.Add<TextField>("", id);
            field->value = FormatNumber(v);
            field->style.flexGrow = 1;
            if (editable) {
                field->submitted = [id](const std::string& text) {
                    try {
                        std::size_t used = 0;
                        double typed = std::stod(text, &used);
                        // The whole text must be a number: for "12abc" stod reads 2 of 5
                        // characters, so the text is refused. Empty text makes stod throw and ends
                        // the same way, at the NotifyChanged below.
                        if (used == text.size()) {
                            Guard(id, [&] { OptionsContainer::Current().SetNumber(id, typed); });
                            return;
                        }
                    } catch (const std::exception&) {
                    }
                    OptionsContainer::Current().NotifyChanged(id);  // shows the value again
                };
            } else {
                field->pickable = false;
            }
            if (editable && !row.range) {
                auto* plus = line.Add<Button>("+", id + "+");
                plus->style.width = Length::Px(56);
                plus->clicked = [id, v] {
                    const Row* r = OptionsContainer::Current().Find(id);
                    if (r) Guard(id, [&] { OptionsContainer::Current().SetNumber(id, v + r->step); });
                };
            }
            break;
        }
        case RowKind::Toggle: {
            auto* t = line.Add<Toggle>("", id);
            Guard(id, [&] { t->value = row.getToggle && row.getToggle(); });
            t->style.flexGrow = 1;
            t->valueChanged = [id](bool on) {
                const Row* r = OptionsContainer::Current().Find(id);
                if (r == nullptr || !r->setToggle) return;
                // Copied for the same reason as in SetNumber: the call may replace the row that
                // holds it.
                auto set = r->setToggle;
                Guard(id, [&] { set(on); });
                // Runs even after a setter that threw, since Guard has caught it, so the rebuilt
                // toggle shows what the getter reports and not what was tapped.
                OptionsContainer::Current().NotifyChanged(id);
            };
            break;
        }
        case RowKind::Enum: {
            auto* e = line.Add<EnumField>("", id);
            e->choices = row.choices;
            int at = 0;
            Guard(id, [&] { at = row.getChoice ? row.getChoice() : 0; });
            // An index outside the choices leaves the field's own initial value, instead of
            // reading past the end.
            if (at >= 0 && at < static_cast<int>(row.choices.size())) e->value = row.choices[static_cast<std::size_t>(at)];
            e->style.flexGrow = 1;
            e->valueChanged = [id](const std::string& v) {
                const Row* r = OptionsContainer::Current().Find(id);
                if (r == nullptr || !r->setChoice) return;
                // The field reports text while the setter wants an index, so the text is looked up
                // in the row's current choices: "high" in low, mid, high gives 2. Text that is no
                // longer among them is ignored, and of equal choices the first one counts.
                auto pos = std::find(r->choices.begin(), r->choices.end(), v);
                if (pos == r->choices.end()) return;
                auto set = r->setChoice;
                const int index = static_cast<int>(pos - r->choices.begin());
                Guard(id, [&] { set(index); });
                OptionsContainer::Current().NotifyChanged(id);
            };
            break;
        }
        case RowKind::Button: {
            auto* b = line.Add<Button>(row.label, id);
            b->style.flexGrow = 1;
            b->style.backgroundColor = Color(0.25f, 0.3f, 0.4f, 1.0f);
            b->clicked = [id] {
                const Row* r = OptionsContainer::Current().Find(id);
                if (r == nullptr || !r->action) return;
                auto act = r->action;
                // No NotifyChanged follows an action. An action that alters values shown in other
                // rows has to raise it itself for the panel to follow.
                Guard(id, act);
            };
            break;
        }
    }
    (void)c;
}

// Fills the document from the current rows, calling their getters as it goes. The values are a
// snapshot, so showing a later change takes another build.
void Build(UIDocument& doc) {
    VisualElement* root = doc.rootVisualElement();
    root->Clear();
    auto* panel = root->Add<VisualElement>("OptionsPanel");
    panel->style.width = Length::Percent(100);
    panel->style.height = Length::Percent(100);
    panel->style.backgroundColor = Color(0.08f, 0.08f, 0.1f, 0.94f);
    panel->style.padding = Edges::All(16);
    auto* header = panel->Add<VisualElement>("Header");
    header->style = Fixed(72);
    header->style.flexDirection = FlexDirection::Row;
    header->style.alignItems = Align::Center;
    auto* title = header->Add<Label>("Options", "Title");
    title->style.flexGrow = 1;
    title->style.bold = true;
    title->style.fontSize = 36;
    auto* close = header->Add<Button>("X", "CloseButton");
    close->style.width = Length::Px(72);
    close->style.height = Length::Px(64);
    close->style.backgroundColor = Color(0.5f, 0.2f, 0.2f, 1.0f);
    close->clicked = [] { OptionsPanel::Hide(); };
    auto* scroll = panel->Add<ScrollView>("Rows");
    scroll->style.flexGrow = 1;
    VisualElement* content = scroll->contentContainer();
    const auto& c = OptionsContainer::Current();
    for (const std::string& category : c.Categories()) {
        auto* heading = content->Add<Label>(category, "Category:" + category);
        heading->AddToClassList("options-category");
        heading->style.height = Length::Px(56);
        heading->style.bold = true;
        heading->style.color = Color(1.0f, 0.85f, 0.4f, 1.0f);
        for (const Row* row : c.RowsOf(category)) {
            auto* line = content->Add<VisualElement>("Row:" + row->id);
            line->AddToClassList("options-row");
            line->style = Fixed(60);
            line->style.flexDirection = FlexDirection::Row;
            line->style.alignItems = Align::Center;
            line->style.margin = Edges{0, 2, 0, 2};
            // A button row carries its label on the button itself.
            if (row->kind != RowKind::Button) {
                auto* label = line->Add<Label>(row->label, "Label:" + row->id);
                label->style.width = Length::Percent(45);
            }
            AddControl(*line, *row);
        }
    }
}

void OnFrame() {
    auto& p = P();
    // Comes before the rebuild, so a document retired below lives until the next call and is not
    // freed in the same one.
    p.retired.clear();
    if (p.dirty && p.document) {
        // Cleared before Build, so a change raised by a getter during the build leads to another
        // rebuild next frame.
        p.dirty = false;
        auto fresh = std::make_unique<UIDocument>(p.document->settings);
        Build(*fresh);
        p.retired.push_back(std::move(p.document));
        p.document = std::move(fresh);
    }
}

}  // namespace

void OptionsPanel::RegisterAfterFirstSceneLoad() {
    RequireMainThread("OptionsPanel.Register");
    auto& p = P();
    if (p.registered || p.subscribed) return;
    // With a scene already loaded there may be no further load event to wait for, so registration
    // happens at once.
    if (SceneManager::SceneCount() > 0) {
        p.registered = true;
        return;
    }
    p.subscribed = true;
    p.sceneToken = SceneManager::sceneLoaded.Subscribe([](Scene, LoadSceneMode) {
        auto& q = P();
        if (q.registered) return;
        q.registered = true;
    });
}

bool OptionsPanel::IsRegistered() { return P().registered; }

void OptionsPanel::Show() {
    RequireMainThread("OptionsPanel.Show");
    auto& p = P();
    if (!p.registered) {
        Debug::LogWarning("OptionsPanel: not registered yet (no scene has loaded)");
        return;
    }
    if (p.document) return;
    DebugGui::Install();
    PanelSettings settings;
    settings.sortingOrder = 100;
    p.document = std::make_unique<UIDocument>(settings);
    Build(*p.document);
    // Callback and subscription are installed once and survive Hide. The callback has to, as it is
    // what frees the document that Hide retires.
    if (p.frame == 0) p.frame = Host::AddFrameCallback(FramePhase::Update, OnFrame);
    if (!p.listening) {
        p.listening = true;
        p.changeToken = OptionsContainer::Current().PropertyChanged.Subscribe([](const std::string&) { P().dirty = true; });
    }
}

void OptionsPanel::Hide() {
    RequireMainThread("OptionsPanel.Hide");
    auto& p = P();
    if (!p.document) return;
    // Out of sight now; freed next frame, as the tap that closed it may still be in its handlers.
    p.document->rootVisualElement()->style.display = DisplayStyle::None;
    p.retired.push_back(std::move(p.document));
    // Drops a pending rebuild; the next Show builds from the current rows anyway.
    p.dirty = false;
}

bool OptionsPanel::IsShown() { return P().document != nullptr; }

// The panel keeps ownership. The pointer is null while hidden, and a rebuild puts another document
// in its place, so fetch it again each frame.
UIDocument* OptionsPanel::Document() { return P().document.get(); }

// Undoes registration, subscriptions and rows. The tokens must be used before the state is
// overwritten. Documents are freed at once here, so do not call it from inside a row's handler.
void OptionsPanel::ResetForTests() {
    auto& p = P();
    if (p.subscribed) SceneManager::sceneLoaded.Unsubscribe(p.sceneToken);
    if (p.listening) OptionsContainer::Current().PropertyChanged.Unsubscribe(p.changeToken);
    if (p.frame != 0) Host::RemoveFrameCallback(p.frame);
    p.document.reset();
    p.retired.clear();
    p = PanelState{};
    OptionsContainer::Current().Clear();
}

}  // namespace Kinet::Options
