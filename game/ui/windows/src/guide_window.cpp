/*
 * Runs the tutorial overlay and the windows that announce unlocked skins and story chapters.
 * Showing a guide opens the overlay, gathers its widgets from the layout tree and turns on those
 * whose ID matches; for guides 1 and 2 the hand is then moved over the nearest tile. Clicks carry
 * out the taught action and report the guide to the host, with a shared leaving flag that keeps a
 * second click from repeating the action. Tile positions and projections come through static
 * function slots, which have to be filled before the hand can be placed. With no UI manager,
 * several requests fall back to the headless base class.
 */
#include "game/ui/windows/guide_window.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "game/app/data_manager.h"
#include "game/app/level_queries.h"
#include "game/play/level_manager.h"
#include "game/ui/core/ui_components.h"
#include "game/ui/core/ui_manager.h"
#include "game/ui/core/ui_texts.h"
#include "game/ui/windows/home_window.h"
#include "game/ui/windows/level_hud.h"
#include "game/ui/windows/skin_store.h"
#include "kinet/format.h"
#include "kinet/serialized.h"

namespace {

UserData& User() { return DataManager::Instance().UserData(); }

// Without a host the report is dropped silently, and the click handlers still go on to close the
// overlay.
void FinishByHost(int id) {
    if (IGuideHost* host = GuideWindows::Host()) host->FinishGuide(id);
}

UILevelMain* Hud() {
    UIManager* manager = UIManager::Instance();
    return manager ? manager->GetWindow<UILevelMain>() : nullptr;
}

// Walks depth first and adds a node before its children, so widgets arrive in layout order. The
// stable sort in Collect keeps that order among widgets that share an ID.
void CollectGuides(Kinet::Transform* node, std::vector<UIComponentGuide*>& out) {
    if (auto* guide = node->GetComponent<UIComponentGuide>()) out.push_back(guide);
    for (int i = 0; i < node->ChildCount(); ++i) CollectGuides(node->GetChild(i), out);
}

}  // namespace

// ---- widgets ----

void UIComponentGuide::Activate() {
    gameObject()->SetActive(true);
    // Guide 7 shows a number that changes during play, so its text is built again at each
    // activation from the steps left in the current level.
    if (ID == 7) {
        const int steps = HudLevel::Current().leftSteps();
        if (Kinet::Text* text = LeftStepsTxt.Get()) text->SetText(Kinet::Format("{0} {1}", steps, UITexts::Get(5)));
    }
}

void UIComponentGuide::Deactivate() { gameObject()->SetActive(false); }

void UIComponentGuide::SetHandPosition(float x, float y, float z) {
    if (Kinet::RectTransform* hand = Hand.Get()) hand->transform()->SetLocalPosition({x, y, z});
}

// ---- overlay ----

std::function<std::vector<glm::vec3>()>& UIGuide::TilePositions() {
    // The slot starts empty and lives as long as the program. Calling an empty std::function
    // throws, which is why RefreshHandPosition tests the three slots before using them.
    static std::function<std::vector<glm::vec3>()> positions;
    return positions;
}

std::function<glm::vec3(const glm::vec3&)>& UIGuide::WorldToViewport() {
    static std::function<glm::vec3(const glm::vec3&)> convert;
    return convert;
}

std::function<glm::vec3(const glm::vec3&)>& UIGuide::WorldToScreen() {
    static std::function<glm::vec3(const glm::vec3&)> convert;
    return convert;
}

// Clearing first lets this run again at each showing without listing a widget twice. It leaves the
// gathered widgets hidden, so a guide has to be activated afterwards.
void UIGuide::Collect() {
    _guides.clear();
    CollectGuides(transform(), _guides);
    std::stable_sort(_guides.begin(), _guides.end(),
                     [](const UIComponentGuide* a, const UIComponentGuide* b) { return a->ID < b->ID; });
    for (UIComponentGuide* guide : _guides) guide->Deactivate();
}

void UIGuide::OnVisible() {
    Collect();
    // Accepts clicks again after an earlier guide set the flag on its way out.
    _leaving = false;
}

// Shows one guide. The steps are ordered: the widgets must be gathered before one can be
// activated, and the hand comes last because its placement reads the current ID that ActivateGuide
// stores.
void UIGuide::SetGuideID(int id) {
    if (_guides.empty()) Collect();
    IGuideHost* host = GuideWindows::Host();
    // With no host to ask, the mask stays off.
    if (Kinet::GameObject* mask = GuideMaskBg.Get()) mask->SetActive(host ? host->IsMaskShown(id) : false);
    if (host) host->RegisterFinishEvent(id);
    ActivateGuide(id);
    RefreshHandPosition();
}

// Widgets sharing the ID are shown together and the others hidden. An ID that no widget carries
// leaves the overlay without a visible widget, yet still becomes the current one.
void UIGuide::ActivateGuide(int id) {
    for (UIComponentGuide* guide : _guides) {
        if (guide->ID == id) {
            guide->Activate();
        } else {
            guide->Deactivate();
        }
    }
    _currentID = id;
}

// Hides the widget but leaves the current ID as it was, so the ID checks in the click and hand
// code still see this guide.
void UIGuide::FinishGuide(int id) {
    for (UIComponentGuide* guide : _guides)
        if (guide->ID == id) guide->Deactivate();
}

// Returns the index of the smallest depth, or -1 for an empty list. With {5.0, 3.000001, 3.0},
// index 1 replaces 0; index 2 is smaller by about 0.000001, which is under the tolerance of about
// 0.000003, so the answer stays 1.
int UIGuide::NearestIndex(const std::vector<float>& depths) {
    int best = -1;
    for (int i = 0; i < static_cast<int>(depths.size()); ++i) {
        if (best < 0) {
            best = i;
            continue;
        }
        const float a = depths[static_cast<std::size_t>(i)];
        const float b = depths[static_cast<std::size_t>(best)];
        // The tolerance grows with the larger of the two depths, and the tiny second term keeps it
        // above zero when both are close to zero.
        const float tolerance =
            std::max(1e-6f * std::max(std::fabs(a), std::fabs(b)), 8.0f * std::numeric_limits<float>::min());
        // Only a clearly nearer tile takes over: near-equal depths keep the lower index.
        if (a < b && std::fabs(a - b) >= tolerance) best = i;
    }
    return best;
}

// Puts the hand of guide 1 or 2 over the tile closest to the camera. At each failed precondition
// it returns early and the hand keeps its last position.
void UIGuide::RefreshHandPosition() {
    if (_currentID != 1 && _currentID != 2) return;
    if (!TilePositions() || !WorldToViewport() || !WorldToScreen()) return;
    const std::vector<glm::vec3> tiles = TilePositions()();
    if (tiles.empty()) return;
    std::vector<float> depths;
    depths.reserve(tiles.size());
    // The z of a viewport point serves as the tile's depth; x and y are not needed for the choice.
    for (const auto& tile : tiles) depths.push_back(WorldToViewport()(tile).z);
    const int nearest = NearestIndex(depths);
    UIComponentGuide* widget = nullptr;
    for (UIComponentGuide* guide : _guides)
        if (guide->ID == _currentID) {
            widget = guide;
            break;
        }
    if (widget == nullptr || nearest < 0) return;
    // The tile goes from world to screen and then into the widget's own rectangle, because
    // SetHandPosition writes a local position. The z is set to 0 to keep the hand in the widget's
    // plane.
    const glm::vec3 screen = WorldToScreen()(tiles[static_cast<std::size_t>(nearest)]);
    auto* rect = widget->GetComponent<Kinet::RectTransform>();
    UIManager* manager = UIManager::Instance();
    glm::vec2 local{0.0f};
    if (rect == nullptr || !Kinet::RectTransformUtility::ScreenPointToLocalPointInRectangle(
                               *rect, glm::vec2(screen), manager ? manager->UICamera() : nullptr, local))
        return;
    widget->SetHandPosition(local.x, local.y, 0.0f);
}

// A click on the mask ends guide 7 alone; under other guides it does nothing.
void UIGuide::ClickGuideMask() {
    if (_currentID != 7 || _leaving) return;
    _leaving = true;
    FinishByHost(7);
    Close();
}

// While endless mode is locked, the click still reports guide 6 but leaves the overlay open and
// the flag unset. When unlocked, the overlay is closed and the guide reported before the level
// change starts.
void UIGuide::ClickEndlessButton() {
    if (_leaving) return;
    int unlockedId = 0;
    const bool unlocked = LevelQueries::IsEndlessModeUnlocked(unlockedId);
    if (unlocked) {
        _leaving = true;
        Close();
    }
    FinishByHost(6);
    if (unlocked) LevelManager::GotoEndlessLevel();
}

// Spends the free item and records the level mode it was used in before the bomb goes off. The HUD
// is refreshed last, after the free use has been taken and the overlay closed.
void UIGuide::ClickItemButton() {
    if (_leaving) return;
    _leaving = true;
    UserData& user = User();
    user.UseFreeItem();
    user.SetUseRocketFreeItemLevelMode(HudLevel::Current().mode());
    HudLevel::Current().bombTile();
    FinishByHost(8);
    Close();
    if (UILevelMain* hud = Hud()) {
        hud->ActivateItemEffect();
        hud->RefreshItemPanel();
    }
}

// Follows the same order as the item button, for the free hint and guide 17.
void UIGuide::ClickHintItemButton() {
    if (_leaving) return;
    _leaving = true;
    User().UseFreeHintItem();
    HudLevel::Current().hint(true);
    FinishByHost(17);
    Close();
    if (UILevelMain* hud = Hud()) {
        hud->ActivateHintItemEffect();
        hud->RefreshItemPanel();
    }
}

// ---- the guide windows ----

namespace {
// Looks the overlay up with GetWindow instead of OpenWindow, so asking about a guide does not
// bring one up.
UIGuide* OpenGuide() {
    UIManager* manager = UIManager::Instance();
    return manager ? manager->GetWindow<UIGuide>() : nullptr;
}
}  // namespace

// Returns false when the window can't be opened. The ID is set after Show because OnVisible
// gathers the widgets again and hides them, which would undo an earlier activation.
bool ManagedGuideWindows::ShowGuide(int guideId) {
    UIManager* manager = UIManager::Instance();
    if (manager == nullptr) return HeadlessGuideWindows::ShowGuide(guideId);
    UIGuide* guide = manager->OpenWindow<UIGuide>();
    if (guide == nullptr) return false;
    guide->Show();
    guide->SetGuideID(guideId);
    return true;
}

bool ManagedGuideWindows::IsGuideOpen() const {
    if (UIManager::Instance() == nullptr) return HeadlessGuideWindows::IsGuideOpen();
    return OpenGuide() != nullptr;
}

// Hides the widget and leaves the overlay window open; CloseGuide is what removes it.
void ManagedGuideWindows::HideGuide(int guideId) {
    if (UIGuide* guide = OpenGuide()) guide->FinishGuide(guideId);
}

void ManagedGuideWindows::RefreshHandPosition() {
    if (UIGuide* guide = OpenGuide()) guide->RefreshHandPosition();
}

void ManagedGuideWindows::CloseGuide() {
    if (UIManager* manager = UIManager::Instance()) {
        manager->CloseWindow<UIGuide>();
        return;
    }
    HeadlessGuideWindows::CloseGuide();
}

bool ManagedGuideWindows::ShowSkinUnlocked(int skinId, int skinType) {
    UIManager* manager = UIManager::Instance();
    if (manager == nullptr) return HeadlessGuideWindows::ShowSkinUnlocked(skinId, skinType);
    UISkinUnlocked* window = manager->OpenWindow<UISkinUnlocked>();
    if (window == nullptr) return false;
    window->Show();
    window->SetUnlockedSkinID(skinId, skinType);
    return true;
}

// Lets other code supply the step that hands the chapter to the window, so this code needs no
// knowledge of the window's class. While the slot is empty, ShowStoryUnlocked uses the headless
// path even if a manager exists.
std::function<void(UIWindow*, int)>& ManagedGuideWindows::StoryUnlockedSetter() {
    static std::function<void(UIWindow*, int)> setter;
    return setter;
}

bool ManagedGuideWindows::ShowStoryUnlocked(int chapterId) {
    UIManager* manager = UIManager::Instance();
    if (manager == nullptr || !StoryUnlockedSetter()) return HeadlessGuideWindows::ShowStoryUnlocked(chapterId);
    UIWindow* window = manager->OpenWindowByName(GuideWindow::StoryUnlocked);
    if (window == nullptr) return false;
    window->Show();
    StoryUnlockedSetter()(window, chapterId);
    return true;
}

bool ManagedGuideWindows::IsSkinUnlockedOpen() const {
    UIManager* manager = UIManager::Instance();
    if (manager == nullptr) return HeadlessGuideWindows::IsSkinUnlockedOpen();
    return manager->GetWindow<UISkinUnlocked>() != nullptr;
}

void ManagedGuideWindows::AnswerSkinUnlockedLater() {
    UIManager* manager = UIManager::Instance();
    if (manager == nullptr) return HeadlessGuideWindows::AnswerSkinUnlockedLater();
    if (UISkinUnlocked* window = manager->GetWindow<UISkinUnlocked>()) window->OnClickLater();
}

// The headless state is updated in either case; the home window follows if it is open.
void ManagedGuideWindows::EnableMainRaycastMask(bool enabled) {
    HeadlessGuideWindows::EnableMainRaycastMask(enabled);
    UIManager* manager = UIManager::Instance();
    if (UIMain* home = manager ? manager->GetWindow<UIMain>() : nullptr) home->EnableRaycastMask(enabled);
}

void RegisterGuideWindowTypes() {
    // The static initializer runs on the first call alone, so repeated calls don't register
    // anything twice.
    static const bool once = [] {
        using namespace Kinet;
        RegisterUiCoreTypes();
        // The strings are the names by which fields and click handlers are bound, so renaming a
        // member here must not change its string unless the layouts change too.
        Serialized<UIComponentGuide>()
            .Field("ID", &UIComponentGuide::ID)
            .Field("StartID", &UIComponentGuide::StartID)
            .Field("LeftStepsTxt", &UIComponentGuide::LeftStepsTxt)
            .Field("Hand", &UIComponentGuide::Hand);
        Serialized<UIGuide>().Base<UIWindow>().Field("GuideMaskBg", &UIGuide::GuideMaskBg);
        Methods<UIGuide>()
            .Add("ClickGuideMask", &UIGuide::ClickGuideMask)
            .Add("ClickEndlessButton", &UIGuide::ClickEndlessButton)
            .Add("ClickItemButton", &UIGuide::ClickItemButton)
            .Add("ClickHintItemButton", &UIGuide::ClickHintItemButton);
        UIManager::RegisterWindowClass<UIGuide>();
        return true;
    }();
    (void)once;
}
