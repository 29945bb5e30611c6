#pragma once
// The skin store and the windows around it: the unlocked-skin popup, the store invitation,
// the coin-shortage window and the coin flight. Prices and rewards are the rule constants of
// the level configuration. Main thread only.
#include <functional>
#include <string>
#include <vector>

#include "game/ui/core/ui_window.h"
#include "kinet/event.h"
#include "kinet/graphic.h"
#include "kinet/routine.h"
#include "kinet/selectable.h"
#include "kinet/texture.h"
#include "kinet/ui_text.h"

class UISkinStore;

namespace SkinRules {
inline constexpr int kRandomSkinCoin = 1000;
inline constexpr int kAdCoin = 200;
inline constexpr int kGuideCoin = 1000;
}  // namespace SkinRules

class UIComponentSkin : public Kinet::Component {
public:
    struct SkinInfo {
        int ID = 0;
        int Type = 0;
        int IsInUsed = 1;     // 0: the skin in use for its type
        int IsUnlocked = 1;   // 0: owned
        int UnlockedIndex = 0;
        Kinet::SpritePtr SkinIcon;
        std::string SkinUnlockImg;
        std::string Name;
    };

    Kinet::Ref<Kinet::Image> SkinImage;
    Kinet::Ref<Kinet::GameObject> UsedImage;
    Kinet::Ref<Kinet::GameObject> UnlockedStateObj;
    Kinet::Ref<Kinet::Text> FreeSkinText;

    void SetSkinCellInfo(SkinInfo info, UISkinStore* store);
    void RefreshCell();
    void OnClickSkin();
    const SkinInfo& Info() const { return _skinInfo; }

private:
    SkinInfo _skinInfo;
    Kinet::Ref<UISkinStore> _uiSkinStore;
};

class UISkinStore : public UIWindow {
public:
    using SkinInfo = UIComponentSkin::SkinInfo;

    Kinet::Ref<Kinet::GameObject> SkinPrefab, SkinPrefab1;
    Kinet::Ref<Kinet::GameObject> SkinTabSelect, SkinTabDeselect, BackgroundSkinTabSelect, BackgroundSkinTabDeselect;
    Kinet::Ref<Kinet::GameObject> SkinPanel, BackgroundSkinPanel;
    Kinet::Ref<Kinet::RectTransform> SkinContent, BackgroundSkinContent;
    Kinet::Ref<Kinet::Text> CoinText, AdGetCoinText1, AdGetCoinText2, ConsumeCoinText1, ConsumeCoinText2;
    Kinet::Ref<Kinet::GameObject> TileSkinSoonButton, BackgroundSkinSoonButton;
    Kinet::Ref<Kinet::GameObject> TileSkinRandomButton, BackgroundSkinRandomButton;
    Kinet::Ref<Kinet::RectTransform> CoinImg, AdButtonImg;

    // (true) when the store is shown, (false) when it closes.
    static Kinet::Event<bool>& OnSkinStoreOpenEvent();
    // Applies the current skins to a running level's board (installed by the level glue).
    static std::function<void()>& ApplySkinsToLevel();
    // Whether a level scene is running (installed by the level glue; false without it).
    static std::function<bool()>& IsLevelRunning();
    // The draw of the random unlock: a uniform integer in [0, count).
    static std::function<int(int count)>& Draw();

    void OnClickSkinTab() { SelectTab(0); }
    void OnClickBackgroundSkinTab() { SelectTab(1); }
    void OnClickUnlockRandomSkinButton() { UnlockRandom(0); }
    void OnClickUnlockRandomBackgroundSkinButton() { UnlockRandom(1); }
    void OnClickSkinAdButton() { AskAdCoins(0); }
    void OnClickBackgroundSkinAdButton() { AskAdCoins(1); }
    void ClickCloseButton() { Close(); }
    void RefreshTab(int tab);
    // -1 when a sorts before b, 1 otherwise (equal records too).
    static int SortFunc(const SkinInfo& a, const SkinInfo& b);
    static void SortInfos(std::vector<SkinInfo>& infos);

    int TabIndex() const { return _tabIndex; }
    const std::vector<UIComponentSkin*>& Cells(int tab) const { return _cells[tab == 0 ? 0 : 1]; }
    void GetCoinWhenAdOver(int tab);

protected:
    void OnVisible() override;
    void OnClose() override;

private:
    void SelectTab(int tab);
    void UnlockRandom(int tab);
    void AskAdCoins(int tab);
    void RefreshCoin();

    std::vector<UIComponentSkin*> _cells[2];
    std::vector<Kinet::SpritePtr> _sprites[2];
    int _tabIndex = -1;
    Kinet::Event<int, int>::Token _coinToken = 0;
    Kinet::Event<bool>::Token _pauseToken = 0;
};

class UISkinUnlocked : public UIWindow {
public:
    Kinet::Ref<Kinet::Image> TileSkinImage, BgSkinImage, UnderLineImage;
    Kinet::Ref<Kinet::Text> LaterText;

    void SetUnlockedSkinID(int id, int type);
    void OnClickPlayWithIt();
    void OnClickLater();
    // The level display's skin animation (installed by the level display).
    static std::function<void()>& PlayLevelSkinAnimation();
    // Starts the newest classic level from home (installed by the level glue).
    static std::function<void(int levelId)>& GotoClassicLevel();

protected:
    void OnVisible() override;
    void OnDestroy() override;

private:
    int _skinID = -1;
    int _type = -1;
    bool _closing = false;
    Kinet::SpritePtr _asyncHandle;
};

class UIStoreGuide : public UIWindow {
public:
    void OnClickStore();
    // The home window's pointing hand (installed by the home window).
    static std::function<void(bool hide)>& HomeHand();

protected:
    void OnVisible() override;
    void OnClose() override;
};

class UICoinNotEnough : public UIWindow {
public:
    Kinet::Ref<Kinet::Text> CoinText;
    Kinet::Ref<Kinet::RectTransform> CoinImg;

    void SetGotCoinInfo(int count, std::function<void()> callback);
    void SetCoinEndPos(UIWindow* parent, Kinet::RectTransform* target, Kinet::Text* endText);
    void OnClickGetButton();
    void ClickCloseButton() { Close(); }

protected:
    void OnVisible() override;

private:
    static void GetCoin(Kinet::Ref<UICoinNotEnough> self, int count, glm::vec3 start, Kinet::Ref<UIWindow> parent,
                        Kinet::Ref<Kinet::RectTransform> target, Kinet::Ref<Kinet::Text> text);
    int _coinCount = -1;
    bool _asking = false;
    Kinet::Ref<Kinet::RectTransform> _endCoinPos;
    Kinet::Ref<UIWindow> _parentWindow;
    Kinet::Ref<Kinet::Text> _endText;
    std::function<void()> _callback;
};

class UICoinEffect : public UIWindow {
public:
    // Flies coins from start to end and counts `text` from oldCoin to newCoin while they land.
    void RefreshCoin(Kinet::RectTransform* start, Kinet::RectTransform* end, int oldCoin, int newCoin,
                     Kinet::Text* text, UIWindow* relatedWindow, bool vibrate);
    // Same, from a world point (the start's window may have closed already).
    void RefreshCoinFrom(glm::vec3 startWorld, Kinet::RectTransform* end, int oldCoin, int newCoin,
                         Kinet::Text* text, UIWindow* relatedWindow, bool vibrate);
    float GetFlyTime1() const { return _flyTime1; }
    float GetFlyTime2() const { return _flyTime2; }

protected:
    void Start() override;
    void OnClose() override;

private:
    Kinet::Routine CountUp(float delay, float duration);
    Kinet::Routine CloseAfter(float seconds);
    Kinet::Routine Pulse(float t2);
    void WriteCount(int value);
    void StopWaits();

    Kinet::Ref<UIWindow> _relatedWindow;
    bool _hasRelated = false;
    float _flyTime1 = 0.0f, _flyTime2 = 0.0f;
    int _oldCoin = 0, _newCoin = 0;
    Kinet::Ref<Kinet::Text> _text;
    bool _counting = false;
    std::vector<Kinet::RoutineHandle> _waits;
    Kinet::Event<UIWindow*, bool>::Token _windowToken = 0;
};

// Registers the store windows for prefabs and scripts. Idempotent.
void RegisterSkinStoreTypes();
