/*
 * Splits the display into a window and small components, and keeps both apart from the level
 * itself by way of HudLevel, a table of replaceable functions. UILevelMain holds references to one
 * count-down, one rocket item and one hint item, plus a list of combo components. The two items
 * share the base UIComponentItem, which has the button, panel and tip handling, and they override
 * the questions of price, visibility, free use and reuse as well as the action itself. Level facts
 * and requests go through HudLevel::Current(), while coin changes arrive with a new and an old
 * count.
 */
#pragma once
// The level display over a running classic or story level: label, moves, combo, the rocket and
// hint buttons with their prices, the hint count-down, the revive flash and the free-skin
// animation. The level redraws it by showing it after every click; it never polls.
#include <functional>
#include <string>
#include <vector>

#include "game/level/config/level_mode.h"
#include "game/ui/core/ui_window.h"
#include "kinet/animation.h"
#include "kinet/event.h"
#include "kinet/graphic.h"
#include "kinet/routine.h"
#include "kinet/selectable.h"
#include "kinet/texture.h"
#include "kinet/ui_text.h"

// What the display reads of the running level and asks of it; the level glue installs the
// running level manager's answers. Tests install their own.
struct HudLevel {
    // Each entry has a working default, so a caller can invoke any of them before a level is
    // installed. Assigning an empty std::function here would lose that, as calling one throws
    // std::bad_function_call.
    std::function<int()> levelId = [] { return 1; };
    std::function<LevelMode()> mode = [] { return LevelMode::Classic; };
    std::function<bool()> hasLimitSteps = [] { return true; };
    std::function<int()> leftSteps = [] { return 0; };
    std::function<int()> comboValue = [] { return 0; };
    std::function<bool()> inCombo = [] { return false; };
    // The answer comes in two parts, the return value and `stage`, which is passed by reference
    // and overwritten. With this default a caller's stage of 3 becomes -1 and the result is false,
    // so a replacement should set `stage` on both outcomes.
    std::function<bool(int&)> newComboStage = [](int& stage) {
        stage = -1;
        return false;
    };
    std::function<int()> normalTiles = [] { return 1; };
    std::function<int()> coinTiles = [] { return 0; };
    std::function<bool()> inHint = [] { return false; };
    std::function<bool()> bombTile = [] { return false; };
    std::function<void(bool)> hint = [](bool) {};
    std::function<void()> saveLevelState = [] {};
    std::function<void(int chapter)> goStory = [](int) {};
    // Returns a reference, so assigning to a member changes the answers for later callers too. A
    // test that installs its own functions has to put the earlier ones back.
    static HudLevel& Current();
};

// Progress is given as elapsed time, not time left, so the total has to be set through SetDuration
// first; until then the duration is 0.
class UIComponentCountDown : public Kinet::Component {
public:
    Kinet::Ref<Kinet::Image> ProgressImg;
    void SetDuration(float duration);
    void RefreshProgress(float elapsed);
    float Duration() const { return _duration; }

private:
    float _duration = 0.0f;
};

class UIComponentItem : public Kinet::Component {
public:
    int ItemType = 0;
    Kinet::Ref<Kinet::GameObject> ItemPanel, ItemFreePanel, ItemAdPanel, ItemCoinPanel, ItemTipObj, ItemClickEffect;
    Kinet::Ref<Kinet::Text> ItemCoinText;
    Kinet::Ref<Kinet::Animator> ItemAnimator;
    Kinet::Ref<Kinet::Button> ItemButton;

    // The base answers describe an item that can't be used: a price of 99999, shown in no level,
    // free use already spent, no second use, and an action that reports false. None of them is
    // pure virtual, so a new item that forgets an override still compiles and silently keeps the
    // closed answer.
    virtual int GetItemConsumeCoin() const { return 99999; }
    virtual bool IsItemShowInLevel(int, LevelMode) const { return false; }
    virtual bool HasUseFreeItem() const { return true; }
    virtual void UseFreeItem() {}
    virtual bool CheckCanUseAgain() const { return false; }
    virtual bool CarryOut() { return false; }

    void ClickItemButton();
    void RefreshItemPanel();
    void EnableItemButton(bool isEnabled);
    void ActivateItemEffect();
    void ShowItemTip();
    bool TipShown() const;

protected:
    void Start() override { StartUp(); }
    void StartUp();

private:
    Kinet::Routine HideTipAfter(float seconds);
    // Keeps the running tip timer reachable after ShowItemTip has returned.
    Kinet::RoutineHandle _tipTimer;
};

class UIComponentRocketItem : public UIComponentItem {
public:
    int GetItemConsumeCoin() const override;
    bool IsItemShowInLevel(int levelID, LevelMode mode) const override;
    bool HasUseFreeItem() const override;
    void UseFreeItem() override;
    bool CheckCanUseAgain() const override;
    bool CarryOut() override;
};

class UIComponentHintItem : public UIComponentItem {
public:
    // The member has the same name as its type, so inside this class the type must be written as
    // Kinet::Animation.
    Kinet::Ref<Kinet::Animation> Animation;
    int GetItemConsumeCoin() const override;
    bool IsItemShowInLevel(int levelID, LevelMode mode) const override;
    bool HasUseFreeItem() const override;
    void UseFreeItem() override;
    bool CheckCanUseAgain() const override;
    bool CarryOut() override;
    void EnableAnimation(bool isEnabled);
};

class UIComponentCombo : public Kinet::Component {
public:
    Kinet::Ref<Kinet::GameObject> Effect;
    // An Animator despite its name, unlike the member called Animation in the hint item.
    Kinet::Ref<Kinet::Animator> Animation;
    Kinet::Ref<Kinet::RectTransform> ObjBeforeNumber, ComboImageRoot;
    std::vector<Kinet::Ref<Kinet::Image>> ValueImage;
    float StartPos = -1.0f;

    void SetActive(bool active);
    void Refresh(int val, bool play);
    int Plays() const { return _plays; }

protected:
    void Awake() override;

private:
    Kinet::Ref<Kinet::RectTransform> FirstCharImgTrans;
    int _plays = 0;
};

class UILevelMain : public UIWindow {
public:
    Kinet::Ref<Kinet::Text> LevelIDTxt, LevelIDTxt1, LeftStepsTxt, ComboTxt;
    Kinet::Ref<Kinet::GameObject> LeftStepsPanel, NonLeftStepsPanel, ComboPanel, ComboFontPanel, SkinPanel, BackPanel;
    Kinet::Ref<Kinet::GameObject> ComboImage1, ComboImage2, ReviveEffect;
    Kinet::Ref<Kinet::Animator> ReviveAnimator, SkinAnimator;
    Kinet::Ref<UIComponentCountDown> CountDown;
    Kinet::Ref<UIComponentRocketItem> RocketItem;
    Kinet::Ref<UIComponentHintItem> HintItem;
    Kinet::Ref<Kinet::Button> SettingButton, BackButton;
    Kinet::Ref<Kinet::Image> SkinImage;

    static std::string GetPrefabPath();

    void Refresh();
    void RefreshForRevive();
    void ShowHintCountDown(bool show, float duration);
    void RefreshHintCountDown(float elapsed);
    void EnableHintAnimation(bool isEnabled);
    void RefreshItemPanel();
    void ActivateItemEffect();
    void ActivateHintItemEffect();
    glm::vec3 GetItemPosition() const;
    void PlaySkinAnimation();
    // The new count comes first. Both parameters are int, so swapped arguments would compile
    // unnoticed.
    void OnCoinChangeEvent(int newCount, int oldCount);

    void ClickSettingButton();
    void ClickSkinButton();
    void ClickBackButton();

    void RefreshLevelPanel();
    void RefreshLevelLeftSteps();
    void RefreshComboState();
    const std::vector<UIComponentCombo*>& Combos() const { return _combos; }
    bool ReviveFlashOn() const;
    // Hands out a reference to the window's own pointer; copy the SpritePtr to keep the picture
    // beyond the window's life.
    const Kinet::SpritePtr& SkinPicture() const { return _asyncOperationHandle; }

protected:
    void Start() override;
    void OnVisible() override;
    void OnClose() override;

private:
    void StartUp();
    Kinet::Routine ReviveOff(float seconds);

    bool _started = false;
    bool _leaving = false;
    // Plain pointers that keep nothing alive, so an entry is valid only while its component
    // exists.
    std::vector<UIComponentCombo*> _combos;
    Kinet::RoutineHandle _reviveTimer;
    // Holds the sprite itself, not a pending load, and is what SkinPicture returns.
    Kinet::SpritePtr _asyncOperationHandle;
    Kinet::Event<int, int>::Token _coinToken = 0;
};

// Registers the level display for prefabs and scripts. Idempotent.
void RegisterLevelHudTypes();
