/*
 * Runs the skin store and the windows around it: the unlocked popup, the store invitation, the
 * coin shortage window and the coin flight. Owned and selected skins live in the user data and the
 * list of skins in the config table; the store copies both into its cells on each tab refresh, so
 * a change is written first and the tab refreshed after it. Coins are credited before a flight
 * starts, and the flight only animates between the old and new totals. The level and the home
 * window are reached through hooks that start out empty, so callers test them first. Ad and event
 * callbacks that use a window hold a reference to it and check that it still exists.
 */
#include "game/ui/windows/skin_store.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "game/app/game_app.h"
#include "game/app/ad_manager.h"
#include "game/app/audio_manager.h"
#include "game/app/base/nuvix_debug.h"
#include "game/app/bi_report.h"
#include "game/app/data_manager.h"
#include "game/app/effect_manager.h"
#include "game/app/vibration_manager.h"
#include "game/level/config/config_manager.h"
#include "game/level/config/game_config.h"
#include "game/ui/core/level_windows.h"
#include "game/ui/core/ui_components.h"
#include "game/ui/core/ui_manager.h"
#include "game/ui/core/ui_texts.h"
#include "kinet/application.h"
#include "kinet/format.h"
#include "kinet/random.h"
#include "game/app/level_queries.h"
#include "kinet/serialized.h"
#include "kinet/time.h"

namespace {

using UiParts::SetShown;
using UiParts::SetText;

using Nuvix::Config::ConfigManager;
using Nuvix::Config::SkinImage;

UserData& User() { return DataManager::Instance().UserData(); }

// Tab index and skin type share the same numbers here: 0 is the tile tab, anything else is treated
// as background.
const char* Page(int tab) { return tab == 0 ? BiReport::shop_page_cube : BiReport::shop_page_background; }

// An unset hook counts as no level running.
bool LevelRunning() {
    auto& running = UISkinStore::IsLevelRunning();
    return running && running();
}

void PlaySound(const char* name) {
    if (AudioManager* audio = AudioManager::Instance()) audio->PlaySound(name);
}

// Matches on type as well as ID, so a tile skin and a background may share an ID. The pointer
// refers into the config table and is not a copy.
const SkinImage* FindSkin(int id, int type) {
    for (const auto& row : ConfigManager::Instance().SkinImageTable)
        if (row.SkinType == type && row.SkinID == id) return &row;
    return nullptr;
}

glm::vec3 WorldOf(Kinet::RectTransform* rect) { return rect ? rect->transform()->Position() : glm::vec3(0.0f); }

// Opens the coin flight from a world point to a rectangle and shows it.
void FlyCoins(glm::vec3 start, Kinet::RectTransform* end, int oldCoin, int newCoin, Kinet::Text* text,
              UIWindow* related) {
    // Gives up silently when no window can be opened. Both callers have credited the coins by
    // then, so only the animation is lost.
    UIManager* manager = UIManager::Instance();
    if (manager == nullptr) return;
    UICoinEffect* effect = manager->OpenWindow<UICoinEffect>();
    if (effect == nullptr) return;
    // Shown first: the count-up and pulses are routines, which an inactive window cannot start.
    effect->Show();
    effect->RefreshCoinFrom(start, end, oldCoin, newCoin, text, related, true);
}

}  // namespace

// ---- cells ----

void UIComponentSkin::SetSkinCellInfo(SkinInfo info, UISkinStore* store) {
    // A cell is not tied to one skin: the store hands cell i whatever sorts to position i, so a
    // refresh can change which skin a cell shows.
    _skinInfo = std::move(info);
    _uiSkinStore = Kinet::Ref<UISkinStore>(store);
    RefreshCell();
}

void UIComponentSkin::RefreshCell() {
    // The flags are inverted: 0 means yes. IsInUsed is 0 for the selected skin and IsUnlocked is 0
    // for an owned one, so UnlockedStateObj is shown while the skin is still locked.
    SetShown(UsedImage, _skinInfo.IsInUsed == 0);
    SetShown(UnlockedStateObj, _skinInfo.IsUnlocked != 0);
    // The type is part of the test because a background could carry the same ID as the free tile
    // skin.
    const bool free = _skinInfo.ID == GameConfig::GetFreeTileSkinID() && _skinInfo.Type == 0;
    if (Kinet::Text* note = FreeSkinText.Get()) {
        note->gameObject()->SetActive(free);
        if (free) note->SetText(Kinet::Format(UITexts::Get(12), GameConfig::GetFreeTileSkinUnlockedLevel()));
    }
    // Inside this class SkinImage is the cell's image field, which hides the config row type of
    // the same name.
    if (Kinet::Image* image = SkinImage.Get()) image->SetSprite(_skinInfo.SkinIcon);
}

void UIComponentSkin::OnClickSkin() {
    // A locked skin cannot be selected, and choosing the one already in use would only repeat the
    // save and the report.
    if (_skinInfo.IsUnlocked != 0 || _skinInfo.IsInUsed == 0) return;
    UserData& user = User();
    if (_skinInfo.Type == 0) {
        user.SetCurrentTileSkinID(_skinInfo.ID);
    } else {
        user.SetCurrentBackgroundSkin(_skinInfo.ID);
    }
    // The choice is stored before this runs, so the hook can read the new skin from the user data.
    if (LevelRunning() && UISkinStore::ApplySkinsToLevel()) UISkinStore::ApplySkinsToLevel()();
    BiReport::Instance().ReportSkinUse(Page(_skinInfo.Type), _skinInfo.Name);
    // The refresh moves the in-use mark from the old cell to this one. It is skipped when the
    // store is gone.
    if (UISkinStore* store = _uiSkinStore.Get()) store->RefreshTab(_skinInfo.Type == 0 ? 0 : 1);
}

// ---- store ----

Kinet::Event<bool>& UISkinStore::OnSkinStoreOpenEvent() { return LevelWindowEvents::OnSkinStoreOpenEvent(); }

std::function<void()>& UISkinStore::ApplySkinsToLevel() {
    // Starts out empty, and callers test it before calling. Assigning to the returned reference
    // installs the hook.
    static std::function<void()> apply;
    return apply;
}

std::function<bool()>& UISkinStore::IsLevelRunning() {
    static std::function<bool()> running;
    return running;
}

std::function<int(int)>& UISkinStore::Draw() {
    // Takes the number of candidates and returns an index. UnlockRandom clamps the result, so a
    // replacement that returns a value out of range still picks a valid skin.
    static std::function<int(int)> draw = [](int count) { return Kinet::Random::Range(0, count); };
    return draw;
}

void UISkinStore::OnVisible() {
    BiReport::Instance().ReportShopPv(LevelRunning() ? BiReport::shop_pv_gaming : BiReport::shop_pv_home);
    // The two templates stay hidden; RefreshTab copies them and activates the copies.
    SetShown(SkinPrefab, false);
    SetShown(SkinPrefab1, false);
    SelectTab(0);
    RefreshCoin();
    const std::string ad = Kinet::Format("+{0}", SkinRules::kAdCoin);
    const std::string price = Kinet::Format("{0}", SkinRules::kRandomSkinCoin);
    SetText(AdGetCoinText1, ad);
    SetText(AdGetCoinText2, ad);
    SetText(ConsumeCoinText1, price);
    SetText(ConsumeCoinText2, price);
    // Zero means not subscribed. The test keeps a second OnVisible without a close in between from
    // adding another handler and losing the first token.
    if (_coinToken == 0) {
        Kinet::Ref<UISkinStore> self(this);
        _coinToken = UserData::OnCoinChangeEvent.Subscribe([self](int, int) {
            if (UISkinStore* store = self.Get()) store->RefreshCoin();
        });
    }
    if (_pauseToken == 0) {
        // The handler captures nothing, so it does not rely on the store object when the app is
        // paused or resumed.
        _pauseToken = GameApp::SubscribePause([](bool paused) {
            if (paused) {
                BiReport::Instance().ReportAppQuit(BiReport::app_scene_shop, "front_to_back", false);
            } else {
                BiReport::Instance().ReportAppResume(BiReport::app_scene_shop, "back_to_front", false);
            }
        });
    }
    OnSkinStoreOpenEvent().Raise(true);
    AdManager::Instance().HideBannerAd();
    AdManager::Instance().ShowBannerAd();
    User().FinishGuide(16);
}

void UISkinStore::OnClose() {
    OnSkinStoreOpenEvent().Raise(false);
    if (_coinToken != 0) UserData::OnCoinChangeEvent.Unsubscribe(_coinToken);
    GameApp::UnsubscribePause(_pauseToken);
    // Cleared so that the next OnVisible subscribes again.
    _coinToken = _pauseToken = 0;
    for (auto& sprites : _sprites) sprites.clear();
    // With no level running, closing the store leads back to the home screen, which is reported as
    // a new view.
    if (!LevelRunning()) BiReport::Instance().ReportHomePv();
}

void UISkinStore::RefreshCoin() { SetText(CoinText, std::to_string(User().GetCoinNumber())); }

void UISkinStore::SelectTab(int tab) {
    // Selecting the current tab does nothing, not even a refresh. Code that needs new cell
    // contents calls RefreshTab directly.
    if (tab == _tabIndex) return;
    _tabIndex = tab;
    SetShown(SkinTabSelect, tab == 0);
    SetShown(SkinTabDeselect, tab != 0);
    SetShown(SkinPanel, tab == 0);
    SetShown(BackgroundSkinTabSelect, tab == 1);
    SetShown(BackgroundSkinTabDeselect, tab != 1);
    SetShown(BackgroundSkinPanel, tab == 1);
    RefreshTab(tab);
}

// Orders owned skins before locked ones, then by UnlockedIndex, then by ID. It returns 1 rather
// than 0 for equal entries; SortInfos only asks whether the result is negative, so neither counts
// as less and the ordering std::sort needs is kept.
int UISkinStore::SortFunc(const SkinInfo& a, const SkinInfo& b) {
    if (a.IsUnlocked != b.IsUnlocked) return a.IsUnlocked < b.IsUnlocked ? -1 : 1;
    if (a.UnlockedIndex != b.UnlockedIndex) return a.UnlockedIndex < b.UnlockedIndex ? -1 : 1;
    return a.ID < b.ID ? -1 : 1;
}

void UISkinStore::SortInfos(std::vector<SkinInfo>& infos) {
    std::sort(infos.begin(), infos.end(), [](const SkinInfo& a, const SkinInfo& b) { return SortFunc(a, b) < 0; });
}

// Rebuilds the tab's data from config and user data, sorts it and spreads it over the existing
// cells. Call it after a change to owned or selected skins, since the cells hold copies.
void UISkinStore::RefreshTab(int tab) {
    if (tab != 0 && tab != 1) return;
    const auto& table = ConfigManager::Instance().SkinImageTable;
    auto& cells = _cells[tab];
    auto& sprites = _sprites[tab];
    // Cells are created on the first refresh of a tab and reused afterwards. Sprites are added in
    // the same loop, so both lists follow the table order of this tab's rows.
    if (cells.empty()) {
        Kinet::GameObject* prototype = (tab == 0 ? SkinPrefab : SkinPrefab1).Get();
        Kinet::RectTransform* row = (tab == 0 ? SkinContent : BackgroundSkinContent).Get();
        if (prototype == nullptr || row == nullptr) {
            NuvixDebug::LogError("UISkinStore: the cell template or row of tab " + std::to_string(tab) + " is missing");
            return;
        }
        for (const auto& skin : table) {
            if (skin.SkinType != tab) continue;
            Kinet::GameObject* cell = Kinet::Object::Instantiate(prototype, row->transform());
            // The template was hidden in OnVisible, so the copy has to be switched on.
            cell->SetActive(true);
            cells.push_back(cell->GetComponent<UIComponentSkin>());
            sprites.push_back(UITexts::LoadSprite("Skin/" + skin.ShopImage + ".png"));
        }
    }
    const UserData& user = User();
    const auto& owned = user.GetUnlockedSkin(tab);
    const int rows = static_cast<int>(table.size());
    std::vector<SkinInfo> infos;
    std::size_t k = 0;
    for (const auto& skin : table) {
        if (skin.SkinType != tab) continue;
        SkinInfo info;
        info.ID = skin.SkinID;
        info.Type = skin.SkinType;
        info.IsInUsed = user.GetCurrentSkinID(tab) == skin.SkinID ? 0 : 1;
        info.IsUnlocked = user.IsSkinUnlocked(skin.SkinID, tab) ? 0 : 1;
        const auto at = std::find(owned.begin(), owned.end(), skin.SkinID);
        if (at != owned.end()) {
            info.UnlockedIndex = static_cast<int>(at - owned.begin());
        } else {
            // Locked skins get indices past any table position. With a table of 20 rows the free
            // tile skin gets 20 and other locked skins 21, so the free one comes first among the
            // locked ones and the rest fall back to ID order.
            info.UnlockedIndex = skin.SkinID == GameConfig::GetFreeTileSkinID() ? rows : rows + 1;
        }
        // k counts this tab's rows only, matching the order in which the sprites were loaded.
        // Sorting happens afterwards, so each info carries its own icon along.
        info.SkinIcon = k < sprites.size() ? sprites[k] : nullptr;
        info.SkinUnlockImg = skin.UnlockImage;
        info.Name = skin.TextureOrBg;
        infos.push_back(std::move(info));
        ++k;
    }
    SortInfos(infos);
    // Starts true, so a tab without skins also counts as fully owned and shows the soon button.
    bool allOwned = true;
    for (std::size_t i = 0; i < infos.size(); ++i) {
        allOwned = allOwned && infos[i].IsUnlocked == 0;
        if (i < cells.size() && cells[i] != nullptr) cells[i]->SetSkinCellInfo(infos[i], this);
    }
    // The random button and the soon button exclude each other: one locked skin is enough to keep
    // the random button.
    SetShown(tab == 0 ? TileSkinRandomButton : BackgroundSkinRandomButton, !allOwned);
    SetShown(tab == 0 ? TileSkinSoonButton : BackgroundSkinSoonButton, allOwned);
}

// Either opens the shortage window or draws a locked skin, pays for it, shows it and refreshes the
// tab. The steps after payment run only if the unlock succeeded.
void UISkinStore::UnlockRandom(int tab) {
    UserData& user = User();
    if (user.GetCoinNumber() < SkinRules::kRandomSkinCoin) {
        UIManager* manager = UIManager::Instance();
        UICoinNotEnough* shortage = manager ? manager->OpenWindow<UICoinNotEnough>() : nullptr;
        if (shortage == nullptr) return;
        shortage->Show();
        const std::string page = Page(tab);
        // The page name is captured as a copy and the store is not captured, so the callback works
        // even if the store has closed while the ad was playing.
        shortage->SetGotCoinInfo(SkinRules::kAdCoin, [page] {
            BiReport::Instance().ReportShopClick(BiReport::shop_click_reward_ad, page);
        });
        // The store is passed as the related window, which ties the later coin flight to it.
        shortage->SetCoinEndPos(this, CoinImg.Get(), CoinText.Get());
        return;
    }
    // The pointers refer to the infos held by the cells and are valid only until the next
    // RefreshTab.
    std::vector<const SkinInfo*> candidates;
    for (UIComponentSkin* cell : _cells[tab]) {
        if (cell == nullptr || cell->Info().IsUnlocked != 1) continue;
        // The free tile skin is never drawn, so nobody pays coins for it.
        if (tab == 0 && cell->Info().ID == GameConfig::GetFreeTileSkinID()) continue;
        candidates.push_back(&cell->Info());
    }
    // Comes before the click report, so a tab with nothing to draw reports nothing. It also
    // ensures count is at least 1, which keeps the clamp bounds in order.
    if (candidates.empty()) return;
    BiReport::Instance().ReportShopClick(BiReport::shop_click_random, Page(tab));
    const int count = static_cast<int>(candidates.size());
    // With three candidates a draw of 5 becomes 2 and a draw of -1 becomes 0.
    const int drawn = std::clamp(Draw()(count), 0, count - 1);
    const int id = candidates[static_cast<std::size_t>(drawn)]->ID;
    // Copied because RefreshTab below overwrites the cell infos before the name is reported.
    const std::string name = candidates[static_cast<std::size_t>(drawn)]->Name;
    // One save for the skin and its charge: a crash between two saves would keep the skin free.
    if (!user.UnlockSkinForCoins(tab, id, SkinRules::kRandomSkinCoin, tab == 0 ? 3 : 2)) return;
    if (UIManager* manager = UIManager::Instance()) {
        if (UISkinUnlocked* unlocked = manager->OpenWindow<UISkinUnlocked>()) {
            unlocked->Show();
            unlocked->SetUnlockedSkinID(id, tab);
        }
    }
    // Moves the new skin among the owned ones and swaps the button if it was the last locked one.
    RefreshTab(tab);
    BiReport::Instance().ReportSkinUnlock(Page(tab), name, static_cast<int>(user.GetUnlockedSkin(tab).size()));
}

// The ad may end after the store has closed, so the callback holds a reference and takes the tab
// by value. Any result other than ShowAndRewarded pays and reports nothing.
void UISkinStore::AskAdCoins(int tab) {
    Kinet::Ref<UISkinStore> self(this);
    AdManager::Instance().ShowRewardAd(
        "coin_increase",
        [self, tab](RewardResult result) {
            if (result != RewardResult::ShowAndRewarded) return;
            BiReport::Instance().ReportShopClick(BiReport::shop_click_reward_ad, Page(tab));
            if (UISkinStore* store = self.Get()) {
                store->GetCoinWhenAdOver(tab);
            } else {
                // The reward still pays when the store has closed; only the flight is skipped.
                User().AddCoinNumber(SkinRules::kAdCoin, 1, true);
            }
        },
        BiReport::app_scene_shop, "", 5.0f);
}

void UISkinStore::GetCoinWhenAdOver(int) {
    // The old total is read before the coins are added, since the flight counts from it to the new
    // one.
    const int old = User().GetCoinNumber();
    const int now = User().AddCoinNumber(SkinRules::kAdCoin, 1, true);
    PlaySound("se_cc_coin_receive");
    FlyCoins(WorldOf(AdButtonImg.Get()), CoinImg.Get(), old, now, CoinText.Get(), this);
}

// ---- unlocked popup ----

std::function<void()>& UISkinUnlocked::PlayLevelSkinAnimation() {
    static std::function<void()> play;
    return play;
}

std::function<void(int)>& UISkinUnlocked::GotoClassicLevel() {
    static std::function<void(int)> go;
    return go;
}

void UISkinUnlocked::OnVisible() {
    Kinet::Text* later = LaterText.Get();
    Kinet::Image* line = UnderLineImage.Get();
    if (later == nullptr || line == nullptr) return;
    // Fits the underline to the width of the text as it is now and keeps the line's own height.
    auto* lineRect = line->GetComponent<Kinet::RectTransform>();
    if (lineRect == nullptr) return;
    lineRect->SetSizeDelta({later->preferredWidth(), lineRect->sizeDelta().y});
}

// Must be called after the window is opened to tell it which skin to show. If no config row
// matches, the stored skin stays as it was.
void UISkinUnlocked::SetUnlockedSkinID(int id, int type) {
    PlaySound("se_item_unlock");
    const SkinImage* row = FindSkin(id, type);
    if (row == nullptr) return;
    _skinID = id;
    _type = type;
    // The free tile skin is left out of UnlockRandom, which reports its own unlocks, so reporting
    // it here does not count any skin twice.
    if (id == GameConfig::GetFreeTileSkinID() && type == 0)
        BiReport::Instance().ReportSkinUnlock(BiReport::shop_page_cube, row->TextureOrBg,
                                              static_cast<int>(User().GetUnlockedSkin(0).size()));
    // Held in a member so the sprite stays loaded while the popup shows it; OnDestroy lets it go.
    _asyncHandle = UITexts::LoadSprite("SkinUnlock/" + row->UnlockImage + ".png");
    Kinet::Image* shown = (type == 0 ? TileSkinImage : BgSkinImage).Get();
    Kinet::Image* other = (type == 0 ? BgSkinImage : TileSkinImage).Get();
    // One popup serves both skin types, so the image for the other type is hidden.
    if (other) other->gameObject()->SetActive(false);
    if (shown) {
        shown->gameObject()->SetActive(true);
        shown->SetSprite(_asyncHandle);
    }
}

void UISkinUnlocked::OnClickPlayWithIt() {
    // A second tap while the window is closing is ignored, as is a tap on the other button, which
    // uses the same flag.
    if (_closing) return;
    _closing = true;
    // Copied before Close, so the rest of the method does not depend on the fields of a closed
    // window.
    const int id = _skinID;
    const int type = _type;
    Close();
    // -1 stands for no skin having been set; the popup just closes.
    if (id == -1) return;
    const SkinImage* row = FindSkin(id, type);
    const std::string name = row ? row->TextureOrBg : std::string();
    UserData& user = User();
    if (type == 1) {
        BiReport::Instance().ReportSkinUse(BiReport::shop_page_background, name);
        user.SetCurrentBackgroundSkin(id);
    } else {
        // Both buttons finish this guide step for the free skin, so it ends whichever one the
        // player picks.
        if (id == GameConfig::GetFreeTileSkinID()) user.FinishGuide(10);
        BiReport::Instance().ReportSkinUse(BiReport::shop_page_cube, name);
        user.SetCurrentTileSkinID(id);
    }
    UIManager* manager = UIManager::Instance();
    // During a level the new skin is applied in place and the store closes, so the player returns
    // to the same level and none is started.
    if (LevelRunning()) {
        if (UISkinStore::ApplySkinsToLevel()) UISkinStore::ApplySkinsToLevel()();
        if (manager) manager->CloseWindow<UISkinStore>();
        return;
    }
    const int newest = LevelQueries::GetNewestLevelID(LevelMode::Classic);
    // Starts the newest classic level only if it exists: with a last level of 50, a newest level
    // of 51 just closes the store. The store also closes when no hook is set.
    if (newest <= LevelQueries::GetMaxLevelID(LevelMode::Classic) && GotoClassicLevel()) {
        GotoClassicLevel()(newest);
    } else if (manager) {
        manager->CloseWindow<UISkinStore>();
    }
}

void UISkinUnlocked::OnClickLater() {
    if (_closing) return;
    _closing = true;
    // Worked out before Close for the same reason as in OnClickPlayWithIt. For other skins this
    // button does nothing beyond closing.
    const bool free = _skinID == GameConfig::GetFreeTileSkinID() && _type == 0;
    Close();
    if (!free) return;
    User().FinishGuide(10);
    if (PlayLevelSkinAnimation()) PlayLevelSkinAnimation()();
}

void UISkinUnlocked::OnDestroy() {
    _asyncHandle.reset();
    UIWindow::OnDestroy();
}

// ---- store invitation ----

std::function<void(bool)>& UIStoreGuide::HomeHand() {
    // Receives true when the invitation appears and false when it closes; the two calls belong
    // together.
    static std::function<void(bool)> hand;
    return hand;
}

void UIStoreGuide::OnVisible() {
    PlaySound("se_item_unlock");
    BiReport::Instance().ReportSkinsGuidePv();
    // Only an open home window has a hand to hide; none is created for it.
    if (HomeHand()) HomeHand()(true);
}

void UIStoreGuide::OnClose() {
    if (HomeHand()) HomeHand()(false);
}

void UIStoreGuide::OnClickStore() {
    UIManager* manager = UIManager::Instance();
    Close();
    if (manager == nullptr) return;
    if (UISkinStore* store = manager->OpenWindow<UISkinStore>()) store->Show();
}

// ---- coin shortage ----

void UICoinNotEnough::OnVisible() { BiReport::Instance().ReportCoinLackPv(); }

// The count is both the amount shown and the amount paid once the ad is rewarded. The callback
// runs just before that payment.
void UICoinNotEnough::SetGotCoinInfo(int count, std::function<void()> callback) {
    _coinCount = count;
    _callback = std::move(callback);
    SetText(CoinText, Kinet::Format("+{0}", count));
}

void UICoinNotEnough::SetCoinEndPos(UIWindow* parent, Kinet::RectTransform* target, Kinet::Text* endText) {
    // Kept as references because the store may disappear during the ad; GetCoin checks them before
    // starting the flight.
    _parentWindow = Kinet::Ref<UIWindow>(parent);
    _endCoinPos = Kinet::Ref<Kinet::RectTransform>(target);
    _endText = Kinet::Ref<Kinet::Text>(endText);
}

void UICoinNotEnough::OnClickGetButton() {
    // Blocks a second ad request while one is pending. A failed ad clears the flag so the player
    // can try again; a rewarded one leaves it set, since the window then closes.
    if (_asking) return;
    _asking = true;
    Kinet::Ref<UICoinNotEnough> self(this);
    // Everything the ad callback needs is copied, so the reward is still paid if this window is
    // gone by then.
    const int count = _coinCount;
    auto callback = _callback;
    auto parent = _parentWindow;
    auto target = _endCoinPos;
    auto text = _endText;
    AdManager::Instance().ShowRewardAd(
        "coin_increase",
        [self, count, callback, parent, target, text](RewardResult result) {
            if (result != RewardResult::ShowAndRewarded) {
                if (UICoinNotEnough* window = self.Get()) window->_asking = false;
                return;
            }
            if (callback) callback();
            // The start point is read before the window closes and takes its icon with it.
            const glm::vec3 start = self.Get() ? WorldOf(self.Get()->CoinImg.Get()) : glm::vec3(0.0f);
            GetCoin(self, count, start, parent, target, text);
        },
        BiReport::app_scene_shop, "", 5.0f);
}

void UICoinNotEnough::GetCoin(Kinet::Ref<UICoinNotEnough> self, int count, glm::vec3 start,
                              Kinet::Ref<UIWindow> parent, Kinet::Ref<Kinet::RectTransform> target,
                              Kinet::Ref<Kinet::Text> text) {
    // The method works without an instance: a missing window only skips this close, and the coins
    // are still credited below.
    if (UICoinNotEnough* window = self.Get()) window->Close();
    const int old = User().GetCoinNumber();
    // A negative count is treated as zero, so the reward cannot take coins away.
    const int now = User().AddCoinNumber(std::max(0, count), 1, true);
    PlaySound("se_cc_coin_receive");
    if (target.Get() != nullptr && parent.Get() != nullptr)
        FlyCoins(start, target.Get(), old, now, text.Get(), parent.Get());
}

// ---- coin flight ----

void UICoinEffect::Start() {
    UIManager* manager = UIManager::Instance();
    // A nonzero token means the handler is already in place.
    if (manager == nullptr || _windowToken != 0) return;
    Kinet::Ref<UICoinEffect> self(this);
    _windowToken = manager->OnWindowCreatedEvent.Subscribe([self](UIWindow* window, bool created) {
        UICoinEffect* effect = self.Get();
        // Reacts only when some other window goes away, and only for a flight tied to a window. A
        // flight without one is ended by CloseAfter.
        if (effect == nullptr || created || !effect->_hasRelated || window == effect) return;
        // Ends the flight when the related window itself closes, or when any closing reveals that
        // it no longer exists. Another window closing while the related one lives changes nothing.
        if (window != effect->_relatedWindow.Get() && effect->_relatedWindow.Get() != nullptr) return;
        if (EffectManager* effects = EffectManager::Instance()) effects->StopCoinEffect();
        effect->Close();
    });
}

void UICoinEffect::OnClose() {
    if (UIManager* manager = UIManager::Instance(); manager && _windowToken != 0)
        manager->OnWindowCreatedEvent.Unsubscribe(_windowToken);
    _windowToken = 0;
    // If the window closes in the middle of the count, the text jumps to the final total instead
    // of staying at a value in between.
    if (_counting) WriteCount(_newCoin);
    _counting = false;
    StopWaits();
}

void UICoinEffect::StopWaits() {
    for (const auto& wait : _waits) StopRoutine(wait);
    _waits.clear();
}

void UICoinEffect::WriteCount(int value) {
    // Only while the text's window lives: a closed window's text is gone or reused.
    if (_hasRelated && _relatedWindow.Get() == nullptr) return;
    if (Kinet::Text* text = _text.Get()) text->SetText(std::to_string(value));
}

void UICoinEffect::RefreshCoin(Kinet::RectTransform* start, Kinet::RectTransform* end, int oldCoin, int newCoin,
                               Kinet::Text* text, UIWindow* relatedWindow, bool vibrate) {
    RefreshCoinFrom(WorldOf(start), end, oldCoin, newCoin, text, relatedWindow, vibrate);
}

void UICoinEffect::RefreshCoinFrom(glm::vec3 startWorld, Kinet::RectTransform* end, int oldCoin, int newCoin,
                                   Kinet::Text* text, UIWindow* relatedWindow, bool vibrate) {
    // Ends the routines of an earlier flight, so two counts do not write to the text in turn.
    StopWaits();
    _counting = false;
    UIManager* manager = UIManager::Instance();
    Kinet::Camera* camera = manager ? manager->UICamera() : nullptr;
    const glm::vec2 from = Kinet::RectTransformUtility::WorldToScreenPoint(camera, startWorld);
    const glm::vec2 to = Kinet::RectTransformUtility::WorldToScreenPoint(camera, WorldOf(end));
    // Without an effect manager both times stay zero, and the count then goes straight to the new
    // total after its first wait.
    std::pair<float, float> times{0.0f, 0.0f};
    if (EffectManager* effects = EffectManager::Instance()) times = effects->PlayCoinEffect(WindowRoot(), from, to);
    _flyTime1 = times.first;
    // Keeps the counting time from going negative: times of 0.8 and 0.5 give 0.8 and a duration of
    // 0, while 0.5 and 1.2 leave 0.7 for counting.
    _flyTime2 = std::max(times.first, times.second);
    _relatedWindow = Kinet::Ref<UIWindow>(relatedWindow);
    _hasRelated = relatedWindow != nullptr;
    _text = Kinet::Ref<Kinet::Text>(text);
    // Stored before the routines start, because CountUp reads both totals while it runs.
    _oldCoin = oldCoin;
    _newCoin = newCoin;
    if (text != nullptr) {
        // Puts the old total back first, as the coins are already credited and the text may show
        // the new one.
        WriteCount(oldCoin);
        _counting = true;
        _waits.push_back(StartRoutine(CountUp(_flyTime1, _flyTime2 - _flyTime1)));
    }
    // Only a flight without a related window closes on a timer; otherwise the subscription made in
    // Start closes it.
    if (!_hasRelated) _waits.push_back(StartRoutine(CloseAfter(_flyTime2)));
    if (vibrate) _waits.push_back(StartRoutine(Pulse(_flyTime2)));
}

// Waits, then raises the text from the old total to the new one along an easing curve. Going from
// 100 to 200, half the time gives 1 - 0.5 * 0.5 = 0.75 and shows 175.
Kinet::Routine UICoinEffect::CountUp(float delay, float duration) {
    co_yield Kinet::WaitForSeconds(delay);
    float elapsed = 0.0f;
    while (elapsed < duration) {
        // Waits one frame first, so the time added next belongs to the frame in which the routine
        // resumed.
        co_yield nullptr;
        elapsed += Kinet::Time::deltaTime();
        const float t = duration > 0.0f ? std::min(1.0f, elapsed / duration) : 1.0f;
        // The tweening library's default ease: out-quad.
        const float eased = 1.0f - (1.0f - t) * (1.0f - t);
        WriteCount(_oldCoin + static_cast<int>(std::lround(eased * static_cast<float>(_newCoin - _oldCoin))));
    }
    // Cleared before the last write, so a later OnClose does not write the total again. That write
    // also covers a duration of zero, where the loop never runs.
    _counting = false;
    WriteCount(_newCoin);
}

Kinet::Routine UICoinEffect::CloseAfter(float seconds) {
    co_yield Kinet::WaitForSeconds(seconds);
    if (EffectManager* effects = EffectManager::Instance()) effects->StopCoinEffect();
    Close();
}

// Gives light pulses spaced 0.11 seconds apart for about the length of the flight, after stopping
// any vibration in progress.
Kinet::Routine UICoinEffect::Pulse(float t2) {
    VibrationManager::Instance().Cancel();
    co_yield Kinet::WaitForSeconds(0.1f);
    // Equals t2 + 0.01. For t2 = 0.5 the limit is 0.51, so pulses 0 to 4 pass (0.44 is below it,
    // 0.55 is not), which makes five. Even t2 = 0 gives one pulse.
    const float limit = t2 - 0.1f + 0.11f;
    for (int pulse = 0; 0.11f * static_cast<float>(pulse) < limit; ++pulse) {
        // The first pulse has already had its 0.1 second wait, so only later ones wait here.
        if (pulse > 0) co_yield Kinet::WaitForSeconds(0.11f);
        VibrationManager::Instance().Vibrate(VibrationManager::HapticMode::Light);
    }
}

// Registers through a static initializer, so later calls do nothing.
void RegisterSkinStoreTypes() {
    static const bool once = [] {
        using namespace Kinet;
        RegisterUiCoreTypes();
        // A cell is a component and not a window, so it has no UIWindow base here and is not
        // passed to RegisterWindowClass.
        Serialized<UIComponentSkin>()
            .Field("SkinImage", &UIComponentSkin::SkinImage)
            .Field("UsedImage", &UIComponentSkin::UsedImage)
            .Field("UnlockedStateObj", &UIComponentSkin::UnlockedStateObj)
            .Field("FreeSkinText", &UIComponentSkin::FreeSkinText);
        Methods<UIComponentSkin>().Add("OnClickSkin", &UIComponentSkin::OnClickSkin);
        Serialized<UISkinStore>()
            .Base<UIWindow>()
            .Field("SkinPrefab", &UISkinStore::SkinPrefab)
            .Field("SkinPrefab1", &UISkinStore::SkinPrefab1)
            .Field("SkinTabSelect", &UISkinStore::SkinTabSelect)
            .Field("SkinTabDeselect", &UISkinStore::SkinTabDeselect)
            .Field("BackgroundSkinTabSelect", &UISkinStore::BackgroundSkinTabSelect)
            .Field("BackgroundSkinTabDeselect", &UISkinStore::BackgroundSkinTabDeselect)
            .Field("SkinPanel", &UISkinStore::SkinPanel)
            .Field("BackgroundSkinPanel", &UISkinStore::BackgroundSkinPanel)
            .Field("SkinContent", &UISkinStore::SkinContent)
            .Field("BackgroundSkinContent", &UISkinStore::BackgroundSkinContent)
            .Field("CoinText", &UISkinStore::CoinText)
            .Field("AdGetCoinText1", &UISkinStore::AdGetCoinText1)
            .Field("AdGetCoinText2", &UISkinStore::AdGetCoinText2)
            .Field("ConsumeCoinText1", &UISkinStore::ConsumeCoinText1)
            .Field("ConsumeCoinText2", &UISkinStore::ConsumeCoinText2)
            .Field("TileSkinSoonButton", &UISkinStore::TileSkinSoonButton)
            .Field("BackgroundSkinSoonButton", &UISkinStore::BackgroundSkinSoonButton)
            .Field("TileSkinRandomButton", &UISkinStore::TileSkinRandomButton)
            .Field("BackgroundSkinRandomButton", &UISkinStore::BackgroundSkinRandomButton)
            .Field("CoinImg", &UISkinStore::CoinImg)
            .Field("AdButtonImg", &UISkinStore::AdButtonImg);
        // The strings are independent of the C++ names: renaming a method leaves its registered
        // name unchanged.
        Methods<UISkinStore>()
            .Add("OnClickSkinTab", &UISkinStore::OnClickSkinTab)
            .Add("OnClickBackgroundSkinTab", &UISkinStore::OnClickBackgroundSkinTab)
            .Add("OnClickUnlockRandomSkinButton", &UISkinStore::OnClickUnlockRandomSkinButton)
            .Add("OnClickUnlockRandomBackgroundSkinButton", &UISkinStore::OnClickUnlockRandomBackgroundSkinButton)
            .Add("OnClickSkinAdButton", &UISkinStore::OnClickSkinAdButton)
            .Add("OnClickBackgroundSkinAdButton", &UISkinStore::OnClickBackgroundSkinAdButton)
            .Add("ClickCloseButton", &UISkinStore::ClickCloseButton);
        Serialized<UISkinUnlocked>()
            .Base<UIWindow>()
            .Field("TileSkinImage", &UISkinUnlocked::TileSkinImage)
            .Field("BgSkinImage", &UISkinUnlocked::BgSkinImage)
            .Field("UnderLineImage", &UISkinUnlocked::UnderLineImage)
            .Field("LaterText", &UISkinUnlocked::LaterText);
        Methods<UISkinUnlocked>()
            .Add("OnClickPlayWithIt", &UISkinUnlocked::OnClickPlayWithIt)
            .Add("OnClickLater", &UISkinUnlocked::OnClickLater);
        Serialized<UIStoreGuide>().Base<UIWindow>();
        Methods<UIStoreGuide>().Add("OnClickStore", &UIStoreGuide::OnClickStore);
        Serialized<UICoinNotEnough>()
            .Base<UIWindow>()
            .Field("CoinText", &UICoinNotEnough::CoinText)
            .Field("CoinImg", &UICoinNotEnough::CoinImg);
        Methods<UICoinNotEnough>()
            .Add("OnClickGetButton", &UICoinNotEnough::OnClickGetButton)
            .Add("ClickCloseButton", &UICoinNotEnough::ClickCloseButton);
        Serialized<UICoinEffect>().Base<UIWindow>();
        // Covers the five windows defined here, which the code above opens and closes by type.
        UIManager::RegisterWindowClass<UISkinStore>();
        UIManager::RegisterWindowClass<UISkinUnlocked>();
        UIManager::RegisterWindowClass<UIStoreGuide>();
        UIManager::RegisterWindowClass<UICoinNotEnough>();
        UIManager::RegisterWindowClass<UICoinEffect>();
        return true;
    }();
    (void)once;
}
