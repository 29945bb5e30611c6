#pragma once
// The windows around a story chapter: the chapter display over a chapter scene, the chapter list
// with its cards, the chapter-complete window and the story-unlocked popup; and the windows
// through which a story level starts: the tap target over the newest level's place, the list of
// the chapter's passed levels with its cards, and the locked-level notice. Main thread only.
#include <functional>
#include <string>

#include <glm/vec3.hpp>

#include "game/app/entry_mode.h"
#include "game/level/config/config_tables.h"
#include "game/ui/core/ui_components.h"
#include "game/ui/core/ui_window.h"
#include "kinet/geometry.h"
#include "kinet/graphic.h"
#include "kinet/routine.h"
#include "kinet/scroll_rect.h"
#include "kinet/texture.h"
#include "kinet/ui_text.h"

// The chapter progress rules the display and the cards share.
struct StoryProgress {
    bool complete = false;
    int done = 0;
    int total = 0;
    // Of a chapter with first level s and last level e, for the newest story level n.
    static StoryProgress Of(int s, int e, int n);
    void ApplyTo(UIComponentProgressBar* bar) const;
};

// Where the story windows leave for a level or home (the level entry; tests swap them).
struct StoryExits {
    std::function<void(int, EntryMode)> gotoStoryLevel;
    std::function<void(int, EntryMode)> gotoClassicLevel;
    std::function<void()> goHome;
    static StoryExits& Current();
};

class UIStoryMain : public UIWindow {
public:
    Kinet::Ref<UIComponentProgressBar> ProgressBar;

    void Refresh();
    void ClickBackButton();
    void ClickLevelButton();

protected:
    void OnVisible() override { Refresh(); }
};

class UIComponentStoryCard : public Kinet::Component {
public:
    Kinet::Ref<Kinet::Text> NameText;
    Kinet::Ref<Kinet::Image> UnlockedChapterImage;
    Kinet::Ref<Kinet::Image> LockedChapterImage;
    Kinet::Ref<UIComponentProgressBar> ProgressBar;
    Kinet::Ref<Kinet::GameObject> LockStateObj;
    Kinet::Ref<Kinet::GameObject> WarningImage;

    void SetChapterID(int chapterID);
    void Refresh();
    void ClickCard();
    int ChapterID() const { return _chapterID; }

protected:
    void OnDestroy() override { _asyncHandle.reset(); }

private:
    int _chapterID = -1;
    std::optional<Nuvix::Config::LevelRange> _levelRangeConfig;
    Kinet::SpritePtr _asyncHandle;
};

class UIStoryChapter : public UIWindow {
public:
    static constexpr int kScrollFrames = 50;

    Kinet::Ref<UIComponentStoryCard> StoryCardPrefab;
    Kinet::Ref<UIComponentStoryCard> LockedtoryCardPrefab;
    Kinet::Ref<Kinet::RectTransform> StoryPanelContent;
    Kinet::Ref<Kinet::ScrollRect> StoryScrollRect;
    Kinet::Ref<Kinet::GameObject> HandGuide;
    Kinet::Ref<Kinet::Button> BackButton;

    void Refresh();
    void SelectChapter(int chapterID);
    void RefreshHomeGuide();
    void ClickBackButton();
    void GoNextChapter(int chapterID);
    Kinet::Routine PlayGoNextChapterAnimation(int chapterID);
    int CurChapterID() const { return _curChapterID; }
    // The highest chapter id: the chapter of the highest story level.
    static int MaxChapterID();

protected:
    void OnVisible() override;

private:
    int _curChapterID = -1;
};

class UIStoryComplete : public UIWindow {
public:
    static constexpr const char* kSound = "se_cc_coin_award_box";

protected:
    void Start() override;
    void OnClose() override;
    void OnDestroy() override;

private:
    void RestoreMusic();
    float _volume = 1.0f;
    bool _lowered = false;
};

class UIStoryUnlocked : public UIWindow {
public:
    Kinet::Ref<Kinet::Image> UnlockedChapterImage;

    void SetUnlockedChapterID(int chapterID);
    void RefreshUnlockedInfo();
    void OnClickPlayButton();

protected:
    void OnVisible() override;
    void OnClose() override { _asyncHandle.reset(); }

private:
    int _unlockedChapterID = -1;
    Kinet::SpritePtr _asyncHandle;
};

class UIStoryLevelClick : public UIWindow {
public:
    Kinet::Ref<Kinet::Text> LeftLockedText;
    Kinet::Ref<Kinet::Text> RightLockedText;
    Kinet::Ref<Kinet::GameObject> LeftTextPanel;
    Kinet::Ref<Kinet::GameObject> RightTextPanel;
    Kinet::Ref<Kinet::GameObject> HandGuide;
    Kinet::Ref<Kinet::RectTransform> TipPanel;

    void SetLevelInfo(int levelID);
    void SetFollowedObject(Kinet::GameObject* object);
    void ClickLevelModel();
    static Kinet::Bounds CalculateTileBounds(Kinet::GameObject* object);
    int LevelID() const { return _levelID; }
    bool Following() const { return _isInit; }

protected:
    void Start() override;
    void LateUpdate() override;

private:
    int _levelID = -1;
    Kinet::Bounds _bounds{glm::vec3(0.0f), glm::vec3(0.0f)};
    bool _isInit = false;
    Kinet::Ref<Kinet::GameObject> _followed;
};

class UIComponentStoryLevelCard : public Kinet::Component {
public:
    Kinet::Ref<Kinet::Text> NameTxt;
    Kinet::Ref<Kinet::Image> IconImg;
    Kinet::Ref<Kinet::Text> LevelText;

    void SetLevelID(int levelID);
    void ClickLevelCard();
    int LevelID() const { return _levelID; }

protected:
    void OnDestroy() override { _asyncHandle.reset(); }

private:
    int _levelID = -1;
    Kinet::SpritePtr _asyncHandle;
};

class UIStoryLevel : public UIWindow {
public:
    Kinet::Ref<UIComponentStoryLevelCard> LevelCardPrefab;
    Kinet::Ref<Kinet::RectTransform> LevelCardParent;
    Kinet::Ref<Kinet::ScrollRect> LevelCardPanel;
    Kinet::Ref<Kinet::GameObject> HintText;

    void SetChapterID(int chapterID);
    void Refresh();
    std::vector<UIComponentStoryLevelCard*> Cards() const;

protected:
    void OnVisible() override;
    void OnClose() override;
    void OnDestroy() override;

private:
    int _chapterID = -1;
};

class UIStoryLevelLocked : public UIWindow {
public:
    Kinet::Ref<Kinet::Text> UnlockedText;

    void SetUnlockedLevelID(int levelID);
    void RefreshUnlockedText();
    void OnClickContinueButton();
    void ClickCloseButton() { Close(); }
    int UnlockedLevelID() const { return _unlockedLevelID; }
    void StoreUnlockedLevelID(int levelID) { _unlockedLevelID = levelID; }

private:
    int _unlockedLevelID = -1;
};

// Registers the story windows and the chapter controllers for prefabs, scenes and scripts.
// Idempotent.
void RegisterStoryTypes();
