#pragma once
// The endless display (floors, the bar through the cycle of ten floors, five coin marks, the
// way home), the endless-locked notice and the rating window. Main thread only.
#include <string>
#include <vector>

#include "game/ui/core/ui_components.h"
#include "game/ui/core/ui_window.h"
#include "kinet/animation.h"
#include "kinet/graphic.h"
#include "kinet/selectable.h"
#include "kinet/ui_text.h"

class UIEndlessLevelMain : public UIWindow {
public:
    Kinet::Ref<Kinet::Text> FloorText;
    Kinet::Ref<UIComponentProgressBar> ProgressBar;
    std::vector<Kinet::Ref<Kinet::Animator>> CoinAnimator;
    Kinet::Ref<Kinet::Button> ReturnButton;

    void Refresh(int completedFloor, bool hasNewFloor);
    static std::string GetFloorText(int floor);
    // The bar's fill for a floor count.
    static float Progress(int completedFloor, bool hasNewFloor);
    void ClickBackButton();

protected:
    // At creation, before the first refresh can switch a mark on.
    void OnCreate() override;
};

class UIEndlessLevelLocked : public UIWindow {
public:
    Kinet::Ref<Kinet::Text> UnlockedText;

    void SetUnlockedLevelID(int levelID);
    void RefreshUnlockedText();
    void OnClickContinueButton();
    void ClickCloseButton() { Close(); }

protected:
    // Shown without a level (a script's `open`), it names the configured one.
    void OnVisible() override;

private:
    int _unlockedLevelID = -1;
};

class UIScore : public UIWindow {
public:
    Kinet::Ref<Kinet::GameObject> SubmitButton, DisableSubmitButton;
    std::vector<Kinet::Ref<Kinet::GameObject>> StarImgs, SmileImgs;
    Kinet::Ref<Kinet::Text> LaterText;
    Kinet::Ref<Kinet::Image> UnderLineImage;

    void OnClickStart1() { ClickStar(1); }
    void OnClickStart2() { ClickStar(2); }
    void OnClickStart3() { ClickStar(3); }
    void OnClickStart4() { ClickStar(4); }
    void OnClickStart5() { ClickStar(5); }
    void ClickStar(int starIdx);
    void OnClickSubmit();
    void OnClickLater() { Close(); }
    int StarIdx() const { return _starIdx; }
    // The store page of this application.
    static std::string StoreAddress();

protected:
    void OnVisible() override;

private:
    int _starIdx = -1;
};

// Registers the endless windows and the rating window. Idempotent.
void RegisterEndlessWindowTypes();
