/*
 * Drives the display shown during a level: label, steps left, combo counter, item buttons, hint
 * count-down and revive flash. UILevelMain::Refresh pulls its values from the callables in
 * HudLevel, which must be filled before the window becomes visible because they are called without
 * a test. StartUp builds the combo counters and subscribes to coin changes, which lead back to a
 * refresh of the item buttons; OnClose ends the subscription and the timers. Both item buttons
 * share the click path in UIComponentItem, while the rocket and hint classes supply price, free
 * use and effect.
 */
#include "game/ui/windows/level_hud.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "game/app/ad_manager.h"
#include "game/app/base/ab_test_manager.h"
#include "game/app/base/nuvix_debug.h"
#include "game/app/bi_report.h"
#include "game/app/data_manager.h"
#include "game/app/effect_manager.h"
#include "game/level/config/config_manager.h"
#include "game/level/config/game_config.h"
#include "game/ui/core/ui_components.h"
#include "game/ui/core/ui_manager.h"
#include "game/ui/core/ui_texts.h"
#include "game/ui/i18n/i18n_manager.h"
#include "game/ui/windows/skin_store.h"
#include "kinet/format.h"
#include "kinet/serialized.h"

namespace {

using UiParts::SetShown;
using UiParts::SetText;

UserData& User() { return DataManager::Instance().UserData(); }

bool GroupB(ExperimentGroup group) { return group == ExperimentGroup::B; }

}  // namespace

// A single shared instance, created on the first call and kept until the program ends, so hooks
// set once serve every later level.
HudLevel& HudLevel::Current() {
    static HudLevel level;
    return level;
}

// ---- count-down ----

void UIComponentCountDown::SetDuration(float duration) {
    _duration = duration;
    // The bar starts full and RefreshProgress drains it.
    if (Kinet::Image* image = ProgressImg.Get()) image->SetFillAmount(1.0f);
    // A duration of 0 or less has nothing to count down (and would divide by zero).
    gameObject()->SetActive(duration > 0.0f);
}

// The fill is what remains: with a duration of 5 and 2 elapsed, it is 1 - 0.4 = 0.6. Once elapsed
// reaches the duration the object hides itself.
void UIComponentCountDown::RefreshProgress(float elapsed) {
    // Written as a negated "greater than" so that NaN is caught as well as 0 and negative values.
    if (!(_duration > 0.0f)) {
        gameObject()->SetActive(false);
        return;
    }
    const float ratio = elapsed / _duration;
    if (Kinet::Image* image = ProgressImg.Get()) image->SetFillAmount(1.0f - ratio);
    if (ratio >= 1.0f) gameObject()->SetActive(false);
}

// ---- item buttons ----

void UIComponentItem::StartUp() {
    SetShown(ItemClickEffect, false);
    SetShown(ItemTipObj, false);
    // ItemButton is not among the registered fields, so it is looked up on the panel here;
    // EnableItemButton depends on it.
    if (Kinet::GameObject* panel = ItemPanel.Get()) ItemButton = Kinet::Ref<Kinet::Button>(panel->GetComponent<Kinet::Button>());
    if (Kinet::Text* text = ItemCoinText.Get()) text->SetText(std::to_string(GetItemConsumeCoin()));
}

// Exactly one of the free, coin and ad panels is switched on. The free one stays until the free
// use is spent, then the coin balance decides: at a price of 100, 100 coins show the coin panel
// and 99 the ad panel. ClickItemButton makes the same tests in the same order, so change both
// together or the button will promise something other than what a click does.
void UIComponentItem::RefreshItemPanel() {
    const HudLevel& level = HudLevel::Current();
    const int coins = User().GetCoinNumber();
    const int price = GetItemConsumeCoin();
    const bool shown = IsItemShowInLevel(level.levelId(), level.mode());
    const bool used = HasUseFreeItem();
    if (Kinet::Animator* animator = ItemAnimator.Get()) animator->SetEnabled(shown);
    SetShown(ItemPanel, shown);
    SetShown(ItemFreePanel, !used);
    SetShown(ItemCoinPanel, used && coins >= price);
    SetShown(ItemAdPanel, used && coins < price);
}

void UIComponentItem::EnableItemButton(bool isEnabled) {
    if (Kinet::Button* button = ItemButton.Get()) button->SetInteractable(isEnabled);
}

void UIComponentItem::ActivateItemEffect() {
    if (Kinet::GameObject* effect = ItemClickEffect.Get()) {
        // Activating an object that is already active changes nothing, so it is switched off first
        // to make the effect start again.
        effect->SetActive(false);
        effect->SetActive(true);
    }
}

bool UIComponentItem::TipShown() const { return ItemTipObj.Get() && ItemTipObj.Get()->ActiveSelf(); }

void UIComponentItem::ShowItemTip() {
    // Without stopping the pending timer, a second tap would have its tip hidden early by the
    // first tap's timer.
    if (_tipTimer.IsValid()) StopRoutine(_tipTimer);
    SetShown(ItemTipObj, true);
    _tipTimer = StartRoutine(HideTipAfter(1.0f));
}

Kinet::Routine UIComponentItem::HideTipAfter(float seconds) {
    co_yield Kinet::WaitForSeconds(seconds);
    SetShown(ItemTipObj, false);
}

// Handles a click in a fixed order: refuse with a tip if the item cannot be used now, then spend
// the free use, then offer an ad if the coins fall short, and otherwise pay with coins. The
// refusal comes first so that neither a free use nor an ad is spent on a board where the item is
// not allowed.
void UIComponentItem::ClickItemButton() {
    if (!CheckCanUseAgain()) {
        ShowItemTip();
        return;
    }
    if (!HasUseFreeItem()) {
        UseFreeItem();
        CarryOut();
        return;
    }
    const int price = GetItemConsumeCoin();
    if (User().GetCoinNumber() < price) {
        // The ad can finish after this component is gone, so the callback holds a Ref and looks
        // the item up again instead of capturing the raw pointer. No coins are charged on this
        // path, and any result other than ShowAndRewarded leaves the item unused.
        Kinet::Ref<UIComponentItem> self(this);
        AdManager::Instance().ShowRewardAd(
            "item_gain",
            [self](RewardResult result) {
                if (result != RewardResult::ShowAndRewarded) return;
                if (UIComponentItem* item = self.Get()) item->CarryOut();
            },
            BiReport::GetAppSceneByLevelMode(HudLevel::Current().mode()), "", 5.0f);
        return;
    }
    // Coins are taken after the effect and only if CarryOut reports success, so a rocket that hits
    // nothing costs nothing.
    if (CarryOut()) User().AddCoinNumber(-price, 4, true);
}

int UIComponentRocketItem::GetItemConsumeCoin() const { return GameConfig::ItemConsumeCoin(); }
bool UIComponentRocketItem::IsItemShowInLevel(int levelID, LevelMode) const { return GameConfig::IsItemShowInLevel(levelID); }
bool UIComponentRocketItem::HasUseFreeItem() const { return User().HasUseFreeItem(); }
void UIComponentRocketItem::UseFreeItem() { User().UseFreeItem(); }
// Refused only when coin tiles are on the board and no normal tile is left. With 2 coin tiles and
// 0 normal ones it returns false; with 0 and 0 it returns true.
bool UIComponentRocketItem::CheckCanUseAgain() const {
    const HudLevel& level = HudLevel::Current();
    return level.coinTiles() == 0 || level.normalTiles() > 0;
}
// The result tells ClickItemButton whether to charge, and the click effect plays only on a hit.
bool UIComponentRocketItem::CarryOut() {
    const bool hit = HudLevel::Current().bombTile();
    if (hit) ActivateItemEffect();
    return hit;
}

int UIComponentHintItem::GetItemConsumeCoin() const { return GameConfig::HintItemConsumeCoin(); }
bool UIComponentHintItem::IsItemShowInLevel(int levelID, LevelMode mode) const {
    return GameConfig::IsHintItemShowInLevel(levelID, mode);
}
bool UIComponentHintItem::HasUseFreeItem() const { return User().HasUseFreeHintItem(); }
void UIComponentHintItem::UseFreeItem() { User().UseFreeHintItem(); }
// A hint cannot be stacked on a running one, and it needs at least one normal tile.
bool UIComponentHintItem::CheckCanUseAgain() const {
    const HudLevel& level = HudLevel::Current();
    return !level.inHint() && level.normalTiles() > 0;
}
// The hint hook returns nothing, so this reports success every time and the coin path always
// charges for it.
bool UIComponentHintItem::CarryOut() {
    HudLevel::Current().hint(true);
    ActivateItemEffect();
    return true;
}
void UIComponentHintItem::EnableAnimation(bool isEnabled) {
    Kinet::Animation* animation = Animation.Get();
    if (animation == nullptr) return;
    if (isEnabled) {
        animation->Play();
    } else {
        animation->Stop();
        // Sampling the clip at time 0 puts the object back into its first pose instead of leaving
        // it wherever playback stopped.
        if (animation->clip) animation->clip->SampleAnimation(animation->gameObject(), 0.0f);
    }
}

// ---- combo counter ----

void UIComponentCombo::Awake() {
    Kinet::RectTransform* root = ComboImageRoot.Get();
    if (root == nullptr) return;
    // In group B the digit root is moved to y = -2 with its x kept, and the whole counter is
    // enlarged.
    if (GroupB(AbTestManager::Instance().GetComboImprovementAbResult())) {
        const glm::vec2 p = root->anchoredPosition();
        root->SetAnchoredPosition({p.x, -2.0f});
        transform()->SetLocalScale(glm::vec3(1.55f));
    }
    // The first child of the root is taken as the first digit. Refresh measures the number's width
    // from it, so the order of children in the prefab matters.
    Kinet::Transform* first = root->transform()->ChildCount() > 0 ? root->transform()->GetChild(0) : nullptr;
    FirstCharImgTrans = Kinet::Ref<Kinet::RectTransform>(first ? first->GetComponent<Kinet::RectTransform>() : nullptr);
}

void UIComponentCombo::SetActive(bool active) { gameObject()->SetActive(active); }

// Draws val from left to right with one image per digit, then shifts the root according to the
// total width. Zero and negative values leave the counter as it was. With play set, the animation
// and effect are restarted as well.
void UIComponentCombo::Refresh(int val, bool play) {
    if (val <= 0) return;
    std::vector<int> digits;
    // Digits come off the low end and are put in front, so 125 yields 5, then 2, then 1, and ends
    // as {1, 2, 5}.
    for (int v = val; v > 0; v /= 10) digits.insert(digits.begin(), v % 10);
    // Limits the loop to the images available: 1234 with three images shows 123.
    const std::size_t drawn = std::min(digits.size(), ValueImage.size());
    // Without an EffectManager the list is empty, and the images keep the sprites they have. The
    // reference keeps the temporary vector alive until the method ends.
    const auto& sprites = EffectManager::Instance() ? EffectManager::Instance()->Profile().FontSprites
                                                     : std::vector<Kinet::SpritePtr>{};
    float start = StartPos;
    // A StartPos above -1 is used directly as the left edge. Otherwise the number starts 2 units
    // after the right edge of ObjBeforeNumber: with width 40 at x = 10, that is 20 + 10 + 2 = 32.
    if (!(StartPos > -1.0f)) {
        Kinet::RectTransform* before = ObjBeforeNumber.Get();
        start = before ? before->rect().width * 0.5f + before->transform()->LocalPosition().x + 2.0f : 0.0f;
    }
    Kinet::Image* last = nullptr;
    for (std::size_t i = 0; i < drawn; ++i) {
        Kinet::Image* image = ValueImage[i].Get();
        if (image == nullptr) continue;
        const auto digit = static_cast<std::size_t>(digits[i]);
        if (digit < sprites.size()) image->SetSprite(sprites[digit]);
        // Must come before the width is read, because it resizes the rect to fit the new sprite.
        image->SetNativeSize();
        image->gameObject()->SetActive(true);
        auto* rect = image->GetComponent<Kinet::RectTransform>();
        const float width = rect ? rect->rect().width : 0.0f;
        glm::vec3 p = image->transform()->LocalPosition();
        // Images are placed by their centre while start tracks the left edge. From start 32, a
        // digit 20 wide sits at x = 42 and the next one begins at 52.
        p.x = start + width * 0.5f;
        image->transform()->SetLocalPosition(p);
        start += width;
        last = image;
    }
    // Hides images left over from a longer number, for example when the value drops from 10 to 9.
    for (std::size_t i = drawn; i < ValueImage.size(); ++i)
        if (Kinet::Image* image = ValueImage[i].Get()) image->gameObject()->SetActive(false);
    Kinet::RectTransform* first = FirstCharImgTrans.Get();
    Kinet::RectTransform* root = ComboImageRoot.Get();
    if (last != nullptr && first != nullptr && root != nullptr) {
        auto* lastRect = last->GetComponent<Kinet::RectTransform>();
        // Distance between the outer centres plus half of each outer digit. With centres at 42 and
        // 82 and both digits 20 wide, the total is 40 + 10 + 10 = 60.
        const float total = (last->transform()->LocalPosition().x - first->transform()->LocalPosition().x) +
                            (lastRect ? lastRect->rect().width * 0.5f : 0.0f) + first->rect().width * 0.5f;
        glm::vec3 p = root->transform()->LocalPosition();
        // The wider the number, the further left the root moves: a total of 60 gives 332.8 * 0.5 *
        // 0.35 = 58.24.
        p.x = (392.8f - total) * 0.5f * 0.35f;
        root->transform()->SetLocalPosition(p);
    }
    if (play) {
        ++_plays;
        if (Kinet::Animator* animator = Animation.Get()) {
            animator->SetEnabled(true);
            animator->Play(0);
        }
        if (Kinet::GameObject* effect = Effect.Get()) {
            effect->SetActive(false);
            effect->SetActive(true);
        }
    }
}

// ---- the display ----

std::string UILevelMain::GetPrefabPath() {
    // The same experiment result steers UIComponentCombo::Awake and RefreshComboState, so prefab,
    // layout and play rule have to change together.
    return GroupB(AbTestManager::Instance().GetComboImprovementAbResult()) ? "UI/UILevelMainB.prefab"
                                                                           : "UI/UILevelMain.prefab";
}

void UILevelMain::Start() { StartUp(); }

void UILevelMain::StartUp() {
    // Both Start and OnVisible lead here, in either order; the flag keeps the combo counters from
    // being built twice.
    if (_started) return;
    _started = true;
    Kinet::GameObject* panel = ComboPanel.Get();
    if (EffectManager* effects = EffectManager::Instance(); effects && panel) {
        // Makes one counter per profile entry, hidden at first. RefreshComboState uses the
        // position in _combos as the stage number, so each entry needs a UIComponentCombo: one
        // without it is not added, and those after it move down by one.
        for (const auto& effect : effects->Profile().ComboFontEffects) {
            Kinet::GameObject* made = Kinet::Object::Instantiate(effect, panel->transform());
            if (made == nullptr) continue;
            if (auto* rect = made->GetComponent<Kinet::RectTransform>()) rect->SetAnchoredPosition({0.0f, 8.4f});
            auto* combo = made->GetComponent<UIComponentCombo>();
            made->SetActive(false);
            if (combo) _combos.push_back(combo);
        }
    }
    SetShown(ReviveEffect, false);
    // The animators stay off until RefreshForRevive and PlaySkinAnimation switch them on.
    if (Kinet::Animator* a = ReviveAnimator.Get()) a->SetEnabled(false);
    if (Kinet::Animator* a = SkinAnimator.Get()) a->SetEnabled(false);
    if (Kinet::Image* image = SkinImage.Get()) image->gameObject()->SetActive(false);
    if (_coinToken == 0) {
        // The event is static and can outlive this window, so the handler goes through a Ref and
        // does nothing once the window is gone.
        Kinet::Ref<UILevelMain> self(this);
        _coinToken = UserData::OnCoinChangeEvent.Subscribe([self](int now, int old) {
            if (UILevelMain* hud = self.Get()) hud->OnCoinChangeEvent(now, old);
        });
    }
    // Outside group B of the hint experiment, the whole hint button is hidden.
    if (!GroupB(AbTestManager::Instance().GetHintAbResult()))
        if (UIComponentHintItem* hint = HintItem.Get()) hint->gameObject()->SetActive(false);
    ShowHintCountDown(false, 0.0f);
}

void UILevelMain::OnVisible() {
    // Shown before the engine started it: the start-up runs first so its subscriptions exist.
    StartUp();
    Refresh();
}

void UILevelMain::OnClose() {
    _asyncOperationHandle.reset();
    // A token of 0 means "not subscribed", which is why it is reset after the unsubscribe.
    if (_coinToken != 0) UserData::OnCoinChangeEvent.Unsubscribe(_coinToken);
    _coinToken = 0;
    StopAllRoutines();
    // StopAllRoutines has ended the flash timer, so the handle is cleared to keep RefreshForRevive
    // from stopping it again.
    _reviveTimer = {};
}

void UILevelMain::Refresh() {
    RefreshLevelPanel();
    RefreshLevelLeftSteps();
    RefreshComboState();
    RefreshItemPanel();
}

void UILevelMain::RefreshLevelPanel() {
    const HudLevel& level = HudLevel::Current();
    const int id = level.levelId();
    const LevelMode mode = level.mode();
    if (mode == LevelMode::Classic) {
        const std::string label = Kinet::Format("{0} {1}", UITexts::Get(4), id);
        // Both labels get the same text, because LevelIDTxt is switched off further down when the
        // level has no step limit.
        SetText(LevelIDTxt, label);
        SetText(LevelIDTxt1, label);
    } else if (mode == LevelMode::Story) {
        const auto& rows = Nuvix::Config::ConfigManager::Instance().StoryLevelDetailDict;
        // A story level without a row in the table keeps the label it had.
        if (auto row = rows.find(id); row != rows.end()) SetText(LevelIDTxt, UITexts::Get(row->second.StoryLevelTitle));
    }
    const bool limited = level.hasLimitSteps();
    SetShown(LeftStepsPanel, limited);
    SetShown(NonLeftStepsPanel, !limited);
    if (Kinet::Text* text = LevelIDTxt.Get()) text->gameObject()->SetActive(limited);
    // A mode other than Classic or Story leaves these three panels as they were.
    if (mode == LevelMode::Classic) {
        SetShown(SkinPanel, GameConfig::IsSkinShowInLevel(id));
        SetShown(BackPanel, false);
        SetShown(ComboPanel, GameConfig::IsComboShowInLevel(id));
    } else if (mode == LevelMode::Story) {
        SetShown(SkinPanel, false);
        SetShown(BackPanel, true);
        SetShown(ComboPanel, true);
    }
}

void UILevelMain::RefreshLevelLeftSteps() {
    const HudLevel& level = HudLevel::Current();
    // The old text can stay, since RefreshLevelPanel hides the steps panel for levels without a
    // limit.
    if (!level.hasLimitSteps()) return;
    SetText(LeftStepsTxt, Kinet::Format("{0} {1}", level.leftSteps(), UITexts::Get(5)));
}

// Chooses between three displays. A value of 0 or less shows only the combo word and hides all
// counters; a value without a stage shows text such as "word x3"; a stage of 0 or more replaces
// the text with the counter built for that stage.
void UILevelMain::RefreshComboState() {
    const HudLevel& level = HudLevel::Current();
    const int v = level.comboValue();
    const bool c = level.inCombo();
    if (v <= 0) {
        SetShown(ComboFontPanel, true);
        SetText(ComboTxt, UITexts::Get(3));
        SetShown(ComboImage1, false);
        SetShown(ComboImage2, false);
        for (UIComponentCombo* combo : _combos) combo->SetActive(false);
        return;
    }
    SetShown(ComboImage1, c);
    SetShown(ComboImage2, !c);
    int stage = -1;
    // The stage is used whatever this call returns; the return value only helps decide whether the
    // animation plays.
    const bool entered = level.newComboStage(stage);
    bool play = entered;
    // In group B the animation plays only on entering a new stage. Outside it, the profile can
    // also have it play on refreshes that enter none.
    if (!GroupB(AbTestManager::Instance().GetComboImprovementAbResult()) && !entered) {
        play = EffectManager::Instance() ? EffectManager::Instance()->Profile().PlayFontEffectEveryTime : false;
    }
    if (stage < 0) {
        SetShown(ComboFontPanel, true);
        SetText(ComboTxt, Kinet::Format("{0} x{1}", UITexts::Get(3), v));
        return;
    }
    SetShown(ComboFontPanel, false);
    // Stage 2 of four counters turns on only _combos[2]. A stage beyond the last counter turns all
    // of them off, and the bounds test below then skips the drawing.
    for (std::size_t i = 0; i < _combos.size(); ++i) _combos[i]->SetActive(static_cast<int>(i) == stage);
    if (static_cast<std::size_t>(stage) < _combos.size()) _combos[static_cast<std::size_t>(stage)]->Refresh(v, c && play);
}

void UILevelMain::RefreshItemPanel() {
    if (UIComponentRocketItem* rocket = RocketItem.Get()) rocket->RefreshItemPanel();
    if (UIComponentHintItem* hint = HintItem.Get()) hint->RefreshItemPanel();
}

// The amounts are ignored because each item reads the current balance from the user data itself.
void UILevelMain::OnCoinChangeEvent(int, int) { RefreshItemPanel(); }

void UILevelMain::ShowHintCountDown(bool show, float duration) {
    UIComponentCountDown* countDown = CountDown.Get();
    if (countDown == nullptr) return;
    countDown->gameObject()->SetActive(show);
    // Runs after the activation so that SetDuration has the last word: showing with a duration of
    // 0 ends up hidden.
    if (show) countDown->SetDuration(duration);
}

void UILevelMain::RefreshHintCountDown(float elapsed) {
    if (UIComponentCountDown* countDown = CountDown.Get()) countDown->RefreshProgress(elapsed);
}

void UILevelMain::EnableHintAnimation(bool isEnabled) {
    if (UIComponentHintItem* hint = HintItem.Get()) hint->EnableAnimation(isEnabled);
}

void UILevelMain::ActivateItemEffect() {
    if (UIComponentRocketItem* rocket = RocketItem.Get()) rocket->ActivateItemEffect();
}

void UILevelMain::ActivateHintItemEffect() {
    if (UIComponentHintItem* hint = HintItem.Get()) hint->ActivateItemEffect();
}

// Gives the rocket panel's screen position shifted by (150, 100), so a panel at (400, 300) yields
// (550, 400). Without a panel only the shift itself is returned.
glm::vec3 UILevelMain::GetItemPosition() const {
    UIComponentRocketItem* rocket = RocketItem.Get();
    Kinet::GameObject* panel = rocket ? rocket->ItemPanel.Get() : nullptr;
    UIManager* manager = UIManager::Instance();
    if (panel == nullptr) return {150.0f, 100.0f, 0.0f};
    const glm::vec2 p = Kinet::RectTransformUtility::WorldToScreenPoint(manager ? manager->UICamera() : nullptr,
                                                                        panel->transform()->Position());
    return {p.x + 150.0f, p.y + 100.0f, 0.0f};
}

bool UILevelMain::ReviveFlashOn() const { return ReviveEffect.Get() && ReviveEffect.Get()->ActiveSelf(); }

void UILevelMain::RefreshForRevive() {
    Refresh();
    // An earlier flash may still be waiting to switch off; left running, its timer would cut the
    // new flash short.
    if (_reviveTimer.IsValid()) StopRoutine(_reviveTimer);
    SetShown(ReviveEffect, true);
    if (Kinet::Animator* animator = ReviveAnimator.Get()) {
        animator->SetEnabled(true);
        animator->Play(0);
    }
    _reviveTimer = StartRoutine(ReviveOff(1.0f));
}

// Undoes what RefreshForRevive switched on, once the wait is over.
Kinet::Routine UILevelMain::ReviveOff(float seconds) {
    co_yield Kinet::WaitForSeconds(seconds);
    if (Kinet::Animator* animator = ReviveAnimator.Get()) animator->SetEnabled(false);
    SetShown(ReviveEffect, false);
}

void UILevelMain::PlaySkinAnimation() {
    const Nuvix::Config::SkinImage* found = nullptr;
    // Takes the first row of skin type 0 that matches the free tile skin. If there is none, the
    // image is still shown with the sprite it already has.
    for (const auto& row : Nuvix::Config::ConfigManager::Instance().SkinImageTable)
        if (row.SkinType == 0 && row.SkinID == GameConfig::GetFreeTileSkinID()) {
            found = &row;
            break;
        }
    Kinet::Image* image = SkinImage.Get();
    if (found != nullptr) {
        // A second play releases the first picture before loading again.
        _asyncOperationHandle.reset();
        _asyncOperationHandle = UITexts::LoadSprite("SkinUnlock/" + found->UnlockImage + ".png");
        if (image) image->SetSprite(_asyncOperationHandle);
    }
    if (image) image->gameObject()->SetActive(true);
    if (Kinet::Animator* animator = SkinAnimator.Get()) animator->SetEnabled(true);
}

void UILevelMain::ClickSettingButton() {
    if (UIManager* manager = UIManager::Instance())
        if (UIWindow* window = manager->OpenWindowByName("UILevelMainSetting")) window->Show();
}

void UILevelMain::ClickSkinButton() {
    if (UIManager* manager = UIManager::Instance())
        if (UISkinStore* store = manager->OpenWindow<UISkinStore>()) store->Show();
}

void UILevelMain::ClickBackButton() {
    // Ignores further taps once leaving has begun, so the quit is reported and the scene changed
    // only once.
    if (_leaving) return;
    _leaving = true;
    const HudLevel& level = HudLevel::Current();
    BiReport::Instance().ReportGameQuit("page_back");
    // Integer division drops the last two digits: level 305 belongs to chapter 3.
    const int chapter = level.levelId() / 100;
    if (Kinet::Button* b = BackButton.Get()) b->SetInteractable(false);
    if (Kinet::Button* b = SettingButton.Get()) b->SetInteractable(false);
    if (UIComponentRocketItem* rocket = RocketItem.Get()) rocket->EnableItemButton(false);
    if (UIComponentHintItem* hint = HintItem.Get()) hint->EnableItemButton(false);
    // Save and report before leaving: the story scene closes this window, so nothing may
    // follow the scene change here.
    level.saveLevelState();
    // The chapter is the story range that holds the level.
    std::string story;
    // Both ends of a range count as inside, so 301 to 320 includes level 320. There is no break,
    // so the last matching range wins; without a match the report gets an empty name.
    for (const auto& range : Nuvix::Config::ConfigManager::Instance().LevelRangeTable)
        if (range.LevelType == 1 && range.StartLevelID <= level.levelId() && level.levelId() <= range.EndLevelID)
            story = I18nManager::Instance().GetDefaultI18nText(range.SubName);
    BiReport::Instance().ReportStoryScenePv(story, "story_level");
    // The copy keeps the callable alive while it runs, even if the hook is reassigned during the
    // scene change.
    auto goStory = level.goStory;
    goStory(chapter);
}

// The static initialiser makes the body run once, however many callers ask for it. The strings are
// the names under which fields and click handlers are looked up, so renaming one means changing
// the data that refers to it.
void RegisterLevelHudTypes() {
    static const bool once = [] {
        using namespace Kinet;
        RegisterUiCoreTypes();
        RegisterSkinStoreTypes();
        Serialized<UIComponentCountDown>().Field("ProgressImg", &UIComponentCountDown::ProgressImg);
        Serialized<UIComponentItem>()
            .Field("ItemType", &UIComponentItem::ItemType)
            .Field("ItemPanel", &UIComponentItem::ItemPanel)
            .Field("ItemFreePanel", &UIComponentItem::ItemFreePanel)
            .Field("ItemAdPanel", &UIComponentItem::ItemAdPanel)
            .Field("ItemCoinPanel", &UIComponentItem::ItemCoinPanel)
            .Field("ItemCoinText", &UIComponentItem::ItemCoinText)
            .Field("ItemTipObj", &UIComponentItem::ItemTipObj)
            .Field("ItemClickEffect", &UIComponentItem::ItemClickEffect)
            .Field("ItemAnimator", &UIComponentItem::ItemAnimator);
        Serialized<UIComponentRocketItem>().Base<UIComponentItem>();
        Serialized<UIComponentHintItem>().Base<UIComponentItem>().Field("Animation", &UIComponentHintItem::Animation);
        // ClickItemButton is inherited from UIComponentItem but registered for each concrete
        // class.
        Methods<UIComponentRocketItem>().Add("ClickItemButton", &UIComponentRocketItem::ClickItemButton);
        Methods<UIComponentHintItem>().Add("ClickItemButton", &UIComponentHintItem::ClickItemButton);
        Serialized<UIComponentCombo>()
            .Field("Effect", &UIComponentCombo::Effect)
            .Field("Animation", &UIComponentCombo::Animation)
            .Field("ObjBeforeNumber", &UIComponentCombo::ObjBeforeNumber)
            .Field("ComboImageRoot", &UIComponentCombo::ComboImageRoot)
            .Field("ValueImage", &UIComponentCombo::ValueImage)
            .Field("StartPos", &UIComponentCombo::StartPos);
        // The keys equal the member names except for the count-down, whose key is
        // UIComponentCountDown while the member is CountDown.
        Serialized<UILevelMain>()
            .Base<UIWindow>()
            .Field("LevelIDTxt", &UILevelMain::LevelIDTxt)
            .Field("LevelIDTxt1", &UILevelMain::LevelIDTxt1)
            .Field("LeftStepsTxt", &UILevelMain::LeftStepsTxt)
            .Field("ComboTxt", &UILevelMain::ComboTxt)
            .Field("LeftStepsPanel", &UILevelMain::LeftStepsPanel)
            .Field("NonLeftStepsPanel", &UILevelMain::NonLeftStepsPanel)
            .Field("ComboPanel", &UILevelMain::ComboPanel)
            .Field("ComboFontPanel", &UILevelMain::ComboFontPanel)
            .Field("SkinPanel", &UILevelMain::SkinPanel)
            .Field("BackPanel", &UILevelMain::BackPanel)
            .Field("ComboImage1", &UILevelMain::ComboImage1)
            .Field("ComboImage2", &UILevelMain::ComboImage2)
            .Field("ReviveEffect", &UILevelMain::ReviveEffect)
            .Field("ReviveAnimator", &UILevelMain::ReviveAnimator)
            .Field("SkinAnimator", &UILevelMain::SkinAnimator)
            .Field("UIComponentCountDown", &UILevelMain::CountDown)
            .Field("RocketItem", &UILevelMain::RocketItem)
            .Field("HintItem", &UILevelMain::HintItem)
            .Field("SettingButton", &UILevelMain::SettingButton)
            .Field("BackButton", &UILevelMain::BackButton)
            .Field("SkinImage", &UILevelMain::SkinImage);
        Methods<UILevelMain>()
            .Add("ClickSettingButton", &UILevelMain::ClickSettingButton)
            .Add("ClickSkinButton", &UILevelMain::ClickSkinButton)
            .Add("ClickBackButton", &UILevelMain::ClickBackButton);
        UIManager::RegisterWindowClass<UILevelMain>();
        return true;
    }();
    (void)once;
}
