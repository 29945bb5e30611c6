#include "debugconsole/debug_box.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <stdexcept>

#include <fmt/format.h>

#include "debugconsole/console_panel.h"
#include "debugconsole/environment_panel.h"
#include "debugconsole/legacy_panels.h"
#include "debugconsole/logcache/debug_hooks.h"
#include "debugconsole/logcache/log_cache.h"
#include "debugconsole/ui_factory.h"
#include "framework/kinet_runtime.h"
#include "kinet/assets.h"
#include "kinet/console.h"
#include "kinet/debug_gui.h"
#include "kinet/screen.h"
#include "kinet/task.h"
#include "kinet/thread.h"
#include "kinet/threads.h"
#include "kinet/time.h"
#include "kinet/trace.h"

namespace UI::Settings {

namespace {
std::shared_ptr<const DebugSettings>& Cached() {
    static std::shared_ptr<const DebugSettings> cached;
    return cached;
}

bool LoadJson(const std::string& address, nlohmann::json& out, std::string& error) {
    std::string text;
    try {
        text = Kinet::Assets::LoadText(address);
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
    out = nlohmann::json::parse(text, nullptr, false);
    if (out.is_discarded() || !out.is_object()) {
        error = "\"" + address + "\" is not a JSON object";
        return false;
    }
    return true;
}
}  // namespace

bool DebugSettings::IsValid() const {
    return !Theme.is_null() && !FontAsset.empty() && !DebugBoxLayout.is_null() && !SingleWindowLayout.is_null();
}

std::shared_ptr<const DebugSettings> DebugSettings::Get(std::string* error) {
    if (Cached()) return Cached();
    auto fail = [error](std::string e) -> std::shared_ptr<const DebugSettings> {
        if (error) *error = std::move(e);
        return nullptr;
    };
    nlohmann::json root;
    std::string e;
    if (!LoadJson("Resources/DebugSettings.json", root, e)) return fail("resource \"DebugSettings\": " + e);
    auto settings = std::make_shared<DebugSettings>();
    const std::pair<const char*, nlohmann::json*> refs[] = {{"debugPanelTheme", &settings->Theme},
                                                            {"debugPanelAsset", &settings->DebugBoxLayout},
                                                            {"singleWindowAsset", &settings->SingleWindowLayout}};
    for (const auto& [key, into] : refs) {
        if (!root.contains(key) || !root[key].is_string()) return fail(std::string("DebugSettings: no ") + key);
        if (!LoadJson(root[key].get<std::string>(), *into, e)) return fail(std::string("DebugSettings: ") + key + ": " + e);
    }
    settings->FontAsset = root.value("defaultFontAsset", std::string());
    Cached() = settings;
    return settings;
}

void DebugSettings::ResetForTests() { Cached().reset(); }

}  // namespace UI::Settings

namespace JXB::Box {

using namespace Kinet;
using namespace Kinet::UIElements;
using UI::Settings::DebugSettings;

namespace {

struct ShellState {
    Ref<DebugController> debugger;
    std::atomic<bool> warned{false};
};
ShellState& Shell() {
    static auto* s = new ShellState();
    return *s;
}

// Runs a panel call; a throw is logged and answered false.
template <typename Fn>
bool Guard(const IUIDebugPanel& panel, Fn&& fn) {
    try {
        fn();
        return true;
    } catch (const std::exception& e) {
        Debug::LogError(fmt::format("JXB: panel {} failed: {}", TypeRegistry::NameOf(panel), e.what()));
    } catch (...) {
        Debug::LogError(fmt::format("JXB: panel {} failed: unknown error", TypeRegistry::NameOf(panel)));
    }
    return false;
}

// Shows a failure where the panel would have been.
void ShowFailure(VisualElement& area, const IUIDebugPanel& panel) {
    auto label = UI::UIFactory::CreateLabel(fmt::format("面板 {} 出错，详见日志", panel.Title()));
    label->style.color = Kinet::Color(1, 0.3f, 0.3f, 1);
    area.Add(std::move(label));
}

template <typename T>
T* Need(VisualElement* in, const char* name, const char* layout, std::string& error) {
    T* found = in ? in->Q<T>(name) : nullptr;
    if (!found && error.empty()) error = fmt::format("JXB: the {} layout has no \"{}\"", layout, name);
    return found;
}

}  // namespace

std::string PanelTraceName(const IUIDebugPanel& panel) {
    std::string name = TypeRegistry::NameOf(panel);
    if (name == "ConsolePanel") return "Log";
    if (name == "ArchiveDebugInjector") return "Archive";
    for (std::string_view suffix : {"UIPanel", "Panel"})
        if (name.size() > suffix.size() && name.ends_with(suffix)) return name.substr(0, name.size() - suffix.size());
    return name;
}

// ---- FPSCalculator

void FPSCalculator::UpdateEvent(double now) {
    ++frames_;
    const double t = now - last_;
    if (t >= 1.0) {
        FPS = static_cast<int>(frames_ / t);
        frames_ = 0;
        last_ = now;
    }
}

void FPSCalculator::UpdateEvent() { UpdateEvent(Time::realtimeSinceStartupAsDouble()); }

// ---- DraggerPanel

void Draggable::DraggerPanel::Attach(VisualElement& target) {
    struct State {
        bool active = false;
        glm::vec2 start{0.0f};
        glm::vec2 origin{0.0f};
        bool dragged = false;
    };
    auto state = std::make_shared<State>();
    VisualElement* element = &target;
    target.onPointerDown = [state, element](const PointerEvent& e) {
        if (state->active) return;
        state->active = true;
        state->dragged = false;
        state->start = e.position;
        const GuiRect r = element->layout();
        const GuiRect p = element->parent() ? element->parent()->layout() : GuiRect{};
        state->origin = {r.x - p.x, r.y - p.y};
        element->CapturePointer(e.pointerId);
    };
    target.onPointerMove = [state, element](const PointerEvent& e) {
        if (!state->active) return;
        const glm::vec2 d = e.position - state->start;
        if (!state->dragged && std::hypot(d.x, d.y) > kClickSlop) {
            state->dragged = true;
            if (auto* b = dynamic_cast<Button*>(element)) b->CancelClick();
        }
        if (!state->dragged) return;
        const GuiRect r = element->layout();
        glm::vec2 panel{static_cast<float>(DebugSettings::ResolutionX), static_cast<float>(DebugSettings::ResolutionY)};
        if (UIDocument* doc = element->document()) panel = doc->panelSize();
        const float left = std::clamp(state->origin.x + d.x, kOnScreen - r.width, panel.x - kOnScreen);
        const float top = std::clamp(state->origin.y + d.y, 0.0f, panel.y - kOnScreen);
        element->style.position = Position::Absolute;
        element->style.left = left;
        element->style.top = top;
    };
    target.onPointerUp = [state, element](const PointerEvent& e) {
        if (!state->active) return;
        state->active = false;
        element->ReleasePointer(e.pointerId);
    };
}

// ---- KinetDebugBridge

KinetDebugBridge::~KinetDebugBridge() = default;

std::unique_ptr<UIDocument> KinetDebugBridge::CreateUIDocument(const DebugSettings& settings, const std::string& rootName,
                                                               const nlohmann::json& layout, int sortOrder) {
    PanelSettings panel;
    panel.scaleWithScreenSize = true;
    panel.referenceResolution = {static_cast<float>(DebugSettings::ResolutionX),
                                 static_cast<float>(DebugSettings::ResolutionY)};
    panel.sortingOrder = 100000 + sortOrder;
    auto doc = std::make_unique<UIDocument>(panel);
    std::string error;
    if (!doc->LoadTheme(settings.Theme, &error) || !doc->LoadLayout(layout, &error)) {
        Debug::LogError(fmt::format("JXB: {} layout: {}", rootName, error));
        return nullptr;
    }
    // The layout's root spans the screen: only its parts take touches.
    if (doc->rootVisualElement()->childCount() > 0) doc->rootVisualElement()->ElementAt(0)->pickable = false;
    doc->rootVisualElement()->pickable = false;
    return doc;
}

void KinetDebugBridge::Awake() {
    DebugGui::Install();
    std::string error;
    auto settings = DebugSettings::Get(&error);
    if (!settings) {
        Debug::LogError("JXB: " + error);
        return;
    }
    document_ = CreateUIDocument(*settings);
    if (!document_) return;
    error = OnInitialize(*document_);
    if (!error.empty()) {
        Debug::LogError(error);
        document_.reset();
        return;
    }
    ready_ = true;
    ApplyOrientation();
    Object::DontDestroyOnLoad(gameObject());
}

void KinetDebugBridge::Update() {
    if (!ready_) return;
    OnUpdate();
    ApplyOrientation();
}

void KinetDebugBridge::ApplyOrientation() {
    const int orientation = static_cast<int>(Screen::orientation());
    if (orientation == LastScreenOrientation || !document_) return;
    const int w = Screen::width(), h = Screen::height();
    VisualElement* root = document_->rootVisualElement()->childCount() > 0
                              ? document_->rootVisualElement()->ElementAt(0)
                              : document_->rootVisualElement();
    const bool landscape = h < w;
    root->style.width = landscape ? Length::Px(static_cast<float>(h) * 10.0f / 9.0f) : Length::Percent(100);
    root->style.height = Length::Percent(100);
    document_->settings.referenceResolution = landscape ? glm::vec2{1920.0f, 1080.0f} : glm::vec2{1080.0f, 1920.0f};
    LastScreenOrientation = orientation;
}

void KinetDebugBridge::CloseSoon() {
    if (document_) document_->rootVisualElement()->style.display = DisplayStyle::None;
    if (gameObject() && !gameObject()->IsDestroyRequested()) Object::Destroy(gameObject());
}

namespace {
// The element scales uniformly: each step's x and y targets are averaged.
constexpr std::array<float, 5> kEnterScales = {1.025f, 1.025f, 1.0125f, 1.0075f, 1.0f};

void EnterStep(VisualElement* e, std::weak_ptr<void> life, std::shared_ptr<std::function<void()>> done, std::size_t i) {
    if (life.expired()) return;
    if (i == kEnterScales.size()) {
        if (*done) (*done)();
        return;
    }
    e->Animate(kEnterScales[i], i == 0 ? std::optional<float>(1.0f) : std::nullopt, 0.1f,
               [e, life, done, i] { EnterStep(e, life, done, i + 1); });
}
}  // namespace

void KinetDebugBridge::DoEnterAnimation(VisualElement& animated, std::function<void()> onCompleted) {
    animated.style.scale = 0.8f;
    animated.style.opacity = 0.0f;
    EnterStep(&animated, animated.Liveness(), std::make_shared<std::function<void()>>(std::move(onCompleted)), 0);
}

// ---- DebugController

std::unique_ptr<UIDocument> DebugController::CreateUIDocument(const DebugSettings& settings) {
    return KinetDebugBridge::CreateUIDocument(settings, "JXB", settings.DebugBoxLayout, 0);
}

std::string DebugController::OnInitialize(UIDocument& document) {
    VisualElement* root = document.rootVisualElement();
    std::string error;
    auto* shrink = Need<Button>(root, "Shrink", "console", error);
    FpsLabel = Need<Label>(shrink, "Value", "console", error);
    Expand = Need<VisualElement>(root, "Expand", "console", error);
    FpsExpandLabel = Need<Label>(Expand, "Title", "console", error);
    close_ = Need<Button>(Expand, "Close", "console", error);
    mainContent_ = Need<VisualElement>(Expand, "MainContent", "console", error);
    topBar_ = Need<ScrollView>(root, "TopBar", "console", error);
    subPanel_ = Need<VisualElement>(root, "SubPanel", "console", error);
    if (!error.empty()) return error;
    Shrink = shrink;
    Draggable::DraggerPanel::Attach(*Shrink);
    Draggable::DraggerPanel::Attach(*Expand);
    std::weak_ptr<int> alive = alive_;
    shrink->clicked = [this, alive] {
        if (!alive.expired()) ExpandWindow();
    };
    close_->clicked = [this, alive] {
        if (!alive.expired()) Collapse();
    };
    LoadPanels();
    return {};
}

void DebugController::ExpandWindow() {
    Shrink->style.display = DisplayStyle::None;
    Shrink->style.visibility = Visibility::Hidden;
    Expand->style.visibility = Visibility::Visible;
    Expand->style.display = DisplayStyle::Flex;
    Trace::Line("console", "expand");
    if (animated_) return;
    animated_ = true;
    close_->enabled = false;
    auto life = close_->Liveness();
    Button* close = close_;
    DoEnterAnimation(*mainContent_, [close, life] {
        if (!life.expired()) close->enabled = true;
    });
}

void DebugController::Collapse() {
    Shrink->style.display = DisplayStyle::Flex;
    Shrink->style.visibility = Visibility::Visible;
    Expand->style.visibility = Visibility::Hidden;
    Expand->style.display = DisplayStyle::None;
}

void DebugController::MoveShrink(float x, float y) {
    if (!Shrink) return;
    Shrink->style.position = Position::Absolute;
    Shrink->style.left = x;
    Shrink->style.top = y;
}

std::vector<std::shared_ptr<IUIDebugPanel>> DebugController::FindPanels() {
    std::vector<std::shared_ptr<IUIDebugPanel>> panels;
    for (const TypeInfo* info : TypeRegistry::Marked(kDebugInjector)) {
        try {
            if (auto panel = info->Create<IUIDebugPanel>()) panels.push_back(std::move(panel));
        } catch (const std::exception& e) {
            Debug::LogError(fmt::format("JXB: panel {} failed: {}", info->name, e.what()));
        } catch (...) {
            Debug::LogError(fmt::format("JXB: panel {} failed: unknown error", info->name));
        }
    }
    std::stable_sort(panels.begin(), panels.end(),
                     [](const auto& a, const auto& b) { return a->Priority() > b->Priority(); });
    return panels;
}

namespace {
FireAndForget Discover(Ref<DebugController> controller) {
    auto panels = co_await WorkerPool::Run([] { return DebugController::FindPanels(); });
    DebugController* c = controller.Get();
    if (c == nullptr || c->IsDestroy || c->gameObject()->IsDestroyRequested()) co_return;
    c->UpdateExpandPanel(std::move(panels));
}
}  // namespace

void DebugController::LoadPanels() { Discover(Ref<DebugController>(this)); }

void DebugController::UpdateExpandPanel(std::vector<std::shared_ptr<IUIDebugPanel>> panels) {
    discovered = true;
    DebugPanels.clear();
    for (auto& panel : panels)
        if (Guard(*panel, [&] { panel->OnInitialized(); })) DebugPanels.push_back(std::move(panel));
    topBar_->horizontalScroll = true;
    topBar_->verticalScroll = false;
    topBar_->showHorizontalScroller = false;
    topBar_->showVerticalScroller = false;
    VisualElement* bar = topBar_->contentContainer();
    bar->style.flexDirection = FlexDirection::Row;
    bar->style.justifyContent = Justify::Center;
    std::weak_ptr<int> alive = alive_;
    for (std::size_t i = 0; i < DebugPanels.size(); ++i) {
        auto tab = UI::UIFactory::CreateTab(DebugPanels[i]->Title());
        tab->SetName("Tab:" + DebugPanels[i]->Title());
        const int index = static_cast<int>(i);
        tab->clicked = [this, alive, index] {
            if (!alive.expired()) OnTabSelected(index);
        };
        tabs_.push_back(static_cast<Button*>(bar->Add(std::move(tab))));
    }
    Trace::Line("console", fmt::format("panels={}", DebugPanels.size()));
    if (!DebugPanels.empty()) OnTabSelected(0);
}

void DebugController::OnTabSelected(int index) {
    if (index == LastSelectedIndex || index < 0 || index >= static_cast<int>(DebugPanels.size())) return;
    tabs_[static_cast<std::size_t>(index)]->enabled = false;
    if (LastSelectedIndex >= 0) {
        tabs_[static_cast<std::size_t>(LastSelectedIndex)]->enabled = true;
        if (SelectedPanel) Guard(*SelectedPanel, [&] { SelectedPanel->OnDisable(); });
    }
    // The last panel's content is kept aside, still parented, for the panel to take back.
    if (!parking_) parking_ = std::make_unique<VisualElement>("Parked");
    while (subPanel_->childCount() > 0) parking_->Add(subPanel_->Remove(subPanel_->ElementAt(0)));
    IUIDebugPanel& panel = *DebugPanels[static_cast<std::size_t>(index)];
    SelectedPanel = &panel;
    subPanel_->style.height = Length::Px(static_cast<float>(panel.Height()));
    LastSelectedIndex = index;
    const bool ok = Guard(panel, [&] { panel.OnCreateView(*subPanel_); }) && Guard(panel, [&] { panel.OnEnable(); });
    if (!ok) {
        subPanel_->Clear();
        ShowFailure(*subPanel_, panel);
    }
    Trace::Line("console", fmt::format("select tab={} panel={}", panel.Title(), PanelTraceName(panel)));
}

void DebugController::OnUpdate() {
    calculator.UpdateEvent();
    FpsLabel->text = std::to_string(calculator.FPS);
    FpsExpandLabel->text = fmt::format("JXB [FPS:{}]", calculator.FPS);
}

void DebugController::OnDestroy() {
    IsDestroy = true;
    if (SelectedPanel) Guard(*SelectedPanel, [&] { SelectedPanel->OnDisable(); });
    for (auto& panel : DebugPanels) Guard(*panel, [&] { panel->OnDestroy(); });
    SelectedPanel = nullptr;
    tabs_.clear();
    parking_.reset();
    document_.reset();
    DebugPanels.clear();
    DebugBox::OnDestroy(this);
}

// ---- WindowController

std::unique_ptr<UIDocument> WindowController::CreateUIDocument(const DebugSettings& settings) {
    return KinetDebugBridge::CreateUIDocument(settings, "SingleWindow", settings.SingleWindowLayout, 1);
}

std::string WindowController::OnInitialize(UIDocument& document) {
    VisualElement* root = document.rootVisualElement();
    std::string error;
    TitleElement = Need<Label>(root, "Title", "single-window", error);
    CloseButton = Need<Button>(root, "Close", "single-window", error);
    MainContent = Need<VisualElement>(root, "MainContent", "single-window", error);
    SubContainer = Need<VisualElement>(root, "SubContainer", "single-window", error);
    if (!error.empty()) return error;
    std::weak_ptr<int> alive = alive_;
    CloseButton->clicked = [this, alive] {
        if (!alive.expired()) CloseSoon();
    };
    return {};
}

void WindowController::AttachPanel(std::shared_ptr<IUIDebugPanel> panel) {
    if (!panel || !ready_) return;
    SubPanel = std::move(panel);
    IUIDebugPanel& p = *SubPanel;
    TitleElement->text = p.Title();
    SubContainer->style.height = Length::Px(static_cast<float>(p.Height()));
    Trace::Line("console", fmt::format("open window={} panel={}", p.Title(), PanelTraceName(p)));
    const bool ok = Guard(p, [&] { p.OnInitialized(); }) && Guard(p, [&] { p.OnEnable(); }) &&
                    Guard(p, [&] { p.OnCreateView(*SubContainer); });
    if (!ok) {
        SubContainer->Clear();
        ShowFailure(*SubContainer, p);
    }
    CloseButton->enabled = false;
    auto life = CloseButton->Liveness();
    Button* close = CloseButton;
    DoEnterAnimation(*MainContent, [close, life] {
        if (!life.expired()) close->enabled = true;
    });
}

void WindowController::OnDestroy() {
    if (SubPanel) {
        IUIDebugPanel& p = *SubPanel;
        Guard(p, [&] { p.OnDisable(); });
        Guard(p, [&] { p.OnDestroy(); });
    }
    document_.reset();
    SubPanel.reset();
}

// ---- MessageController

void MessageController::SetMessage(const std::string& message, MessageType type) {
    Ref<MessageController> self(this);
    SetMessage(MessageSlice::Create(type, message, std::string("确定"), [self] {
        if (MessageController* c = self.Get()) c->CloseSoon();
    }));
}

void MessageController::SetMessage(std::shared_ptr<MessageSlice> slice) {
    if (!slice || !ready_) return;
    const char* title = nullptr;
    std::optional<Kinet::Color> color;
    switch (slice->Type) {
        case MessageType::Info: title = "提示"; break;
        case MessageType::Warning: title = "警告！！！"; color = Kinet::Color(1.0f, 0.92156863f, 0.015686275f, 1.0f); break;
        case MessageType::Error: title = "错误！！！"; color = Kinet::Color(1.0f, 0.0f, 0.0f, 1.0f); break;
        case MessageType::None: title = ""; break;
        default: throw std::out_of_range("Type");
    }
    slice_ = slice;
    Ref<MessageController> self(this);
    closeToken_ = slice->CloseEvent().Subscribe([self] {
        if (MessageController* c = self.Get()) c->CloseSoon();
    });
    MainContent->style.width = Length::Percent(80);
    auto panel = std::make_shared<MessagePanel>(slice);
    panel->title = title;
    if (color) TitleElement->style.color = *color;
    std::string buttons;
    for (const auto& m : slice->Menus()) buttons += (buttons.empty() ? "" : ",") + m.Title;
    Trace::Line("console", fmt::format("dialog open title=\"{}\" buttons={}", panel->title, buttons));
    AttachPanel(std::move(panel));
}

void MessageController::OnDestroy() {
    if (slice_) slice_->CloseEvent().Unsubscribe(closeToken_);
    slice_.reset();
    WindowController::OnDestroy();
}

// ---- DebugBox

DebugController* DebugBoxToolKit::Debugger() { return Shell().debugger.Get(); }

bool DebugBox::Allowed(std::string_view what) {
    if (Runtime::KinetRuntime::IsDebugPackage()) return true;
    if (!Shell().warned.exchange(true)) Debug::LogWarning("JXB: no debug console in a production package.");
    Trace::Line("console", fmt::format("refused {} (production package)", what));
    return false;
}

bool DebugBox::Run() { return Run(0, 0); }

bool DebugBox::Run(float x, float y) {
    RequireMainThread("DebugBox.Run");
    if (!Allowed("Run")) return false;
    if (DebugController* c = DebugBoxToolKit::Debugger()) {
        c->MoveShrink(x, y);
        return true;
    }
    GameObject* go = GameObject::Create("JXB");
    go->hideFlags = HideFlags::HideAndDontSave;
    auto* controller = go->AddComponent<DebugController>();
    if (controller == nullptr || !controller->Ready()) {
        Object::DestroyImmediate(go);
        return false;
    }
    controller->MoveShrink(x, y);
    Shell().debugger = Ref<DebugController>(controller);
    Trace::Line("console", "run");
    return true;
}

namespace {
template <typename C>
C* NewWindow(const std::string& name) {
    GameObject* go = GameObject::Create(name);
    go->hideFlags = HideFlags::HideAndDontSave;
    auto* window = go->AddComponent<C>();
    if (window == nullptr || !window->Ready()) {
        Object::DestroyImmediate(go);
        return nullptr;
    }
    return window;
}
}  // namespace

bool DebugBox::OpenPanel(std::shared_ptr<IUIDebugPanel> panel) {
    RequireMainThread("DebugBox.OpenUIPanel");
    if (!panel || !Allowed("OpenUIPanel")) return false;
    auto* window = NewWindow<WindowController>(panel->Title());
    if (!window) return false;
    window->AttachPanel(std::move(panel));
    return true;
}

bool DebugBox::Alert(const std::string& message, MessageType type) {
    RequireMainThread("DebugBox.Alert");
    if (!Allowed("Alert")) return false;
    auto* dialog = NewWindow<MessageController>("AlertDialog");
    if (!dialog) return false;
    dialog->SetMessage(message, type);
    return true;
}

bool DebugBox::Message(std::shared_ptr<MessageSlice> slice) {
    RequireMainThread("DebugBox.Message");
    if (!Allowed("Message")) return false;
    auto* dialog = NewWindow<MessageController>("AlertDialog");
    if (!dialog) return false;
    dialog->SetMessage(std::move(slice));
    return true;
}

void DebugBox::BackDebugWindow() {
    if (DebugController* c = DebugBoxToolKit::Debugger()) c->Collapse();
}

void DebugBox::CloseDebugWindow() {
    DebugController* c = DebugBoxToolKit::Debugger();
    if (!c) return;
    Shell().debugger.Reset();
    c->CloseSoon();
    Trace::Line("console", "close");
}

void DebugBox::SetLogCache(bool enable, std::int32_t maxCacheSize) {
    LogCache::SetIsEnable(enable);
    LogCache::SetMaxCacheSize(maxCacheSize);
}

void DebugBox::Toggle() {
    if (DebugBoxToolKit::Debugger())
        CloseDebugWindow();
    else
        Run();
}

void DebugBox::OnDestroy(DebugController* controller) {
    DebugController* current = Shell().debugger.Get();
    if (current == controller || current == nullptr) Shell().debugger.Reset();
}

void DebugBox::Install() {
    RegisterDebugPanel<ConsolePanel>();
    RegisterDebugPanel<EnvironmentPanel>();
    RegisterLegacyPanels();
    DebugHooks::SetOpenLogPanel([] { return DebugBox::OpenUIPanel<ConsolePanel>(); });
}

void DebugBox::ResetForTests() {
    Shell().debugger.Reset();
    Shell().warned = false;
    DebugHooks::SetOpenLogPanel({});
}

}  // namespace JXB::Box
