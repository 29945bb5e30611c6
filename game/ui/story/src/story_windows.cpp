/*
 * Runs the story windows: chapter progress, the scrolling chapter list, the complete and unlocked
 * notices, the tap target that hovers over a level's model, the level list and the locked notice.
 * A window or card is typically handed an id, stores it and then refreshes its widgets from the
 * config rows, LevelQueries and the user data. Level ids hold the chapter in the hundreds and the
 * level in the rest, so 304 is level 4 of chapter 3. Windows open one another through OpenAndShow,
 * while leaving for a level or for home goes through the hooks in StoryExits. Widget references
 * are looked up at the moment of use and skipped when empty.
 */
#include "game/ui/story/story_windows.h"

#include <algorithm>
#include <cmath>

#include "game/app/ad_manager.h"
#include "game/app/audio_manager.h"
#include "game/app/base/nuvix_debug.h"
#include "game/app/bi_report.h"
#include "game/app/data_manager.h"
#include "game/app/level_queries.h"
#include "game/app/game_app.h"
#include "game/level/config/config_manager.h"
#include "game/play/guide_manager.h"
#include "game/play/level_manager.h"
#include "game/ui/core/ui_components.h"
#include "game/ui/core/ui_manager.h"
#include "game/ui/core/ui_texts.h"
#include "game/ui/i18n/i18n_manager.h"
#include "game/ui/story/story_controller.h"
#include "game/ui/story/story_manager.h"
#include "kinet/format.h"
#include "kinet/layout.h"
#include "kinet/renderer.h"

namespace {

using UiParts::SetShown;
using UiParts::SetText;

UserData& User() { return DataManager::Instance().UserData(); }

// Switches the whole game object that carries the component, not the component alone; an empty
// reference is ignored.
template <typename C>
void SetShown(const Kinet::Ref<C>& component, bool shown) {
    if (C* c = component.Get()) c->gameObject()->SetActive(shown);
}

// Returns null when there is no UIManager or the window could not be opened, so callers test the
// result. Show has already run by the time the caller gets the window, so any id is handed over
// afterwards.
template <typename T>
T* OpenAndShow() {
    UIManager* manager = UIManager::Instance();
    T* window = manager ? manager->OpenWindow<T>() : nullptr;
    if (window) window->Show();
    return window;
}

// The chapter picture by its row's name; no picture (logged) for a name that leaves its folder.
Kinet::SpritePtr ChapterPicture(const std::string& name) {
    const auto address = Nuvix::Config::TableAssetAddress("StoryChapter/", name, ".png");
    return address ? UITexts::LoadSprite(*address) : nullptr;
}

// Used for the names sent in reports; a chapter without a row gives an empty string.
std::string EnglishSubName(int chapterID) {
    const auto row = LevelQueries::GetStoryChapterConfigByChapterID(chapterID);
    return row ? I18nManager::Instance().GetDefaultI18nText(row->SubName) : std::string();
}

}  // namespace

// Hands out a reference to one shared set of hooks, so replacing a hook changes it for all later
// callers. A hook may be empty, which is why the call sites test it first.
StoryExits& StoryExits::Current() {
    static StoryExits exits{
        [](int id, EntryMode mode) { LevelManager::GotoStoryLevel(id, mode); },
        [](int id, EntryMode mode) { LevelManager::GotoClassicLevel(id, mode); },
        [] {
            // The loader is looked up when the hook runs, not when it is built, so it may be set
            // later; without one, going home does nothing.
            if (auto& home = LevelManager::HomeLoader()) home();
        },
    };
    return exits;
}

// ---- progress ----

StoryProgress StoryProgress::Of(int s, int e, int n) {
    StoryProgress p;
    // A newest level beyond the chapter's last one means the chapter is finished, and the counts
    // are then not filled in.
    if (e < n) {
        p.complete = true;
        return p;
    }
    // The newest level itself is not counted as done. With s = 301, e = 310 and n = 304, done is 3
    // and total is 10.
    p.done = n - s;
    p.total = e - s + 1;
    return p;
}

void StoryProgress::ApplyTo(UIComponentProgressBar* bar) const {
    if (bar == nullptr) return;
    if (complete) {
        bar->SetProgress(1.0f, UITexts::Get(10));
        return;
    }
    // Both counts are converted before dividing, since 3 / 10 in integers would be 0. A total of 0
    // gives an empty bar instead of a division by zero.
    const float value = total > 0 ? static_cast<float>(done) / static_cast<float>(total) : 0.0f;
    bar->SetProgress(value, Kinet::Format("{0}/{1}", done, total));
}

// ---- chapter display ----

void UIStoryMain::Refresh() {
    const int c = StoryManager::StoryChapterID();
    int s = -1, e = -1;
    LevelQueries::GetStoryChapterRangesByChapterID(c, s, e);
    const int n = LevelQueries::GetNewestStoryLevelID();
    UIComponentProgressBar* bar = ProgressBar.Get();
    // The chapter is complete when the newest level belongs to a later chapter (c = 3, n = 402) or
    // lies past this chapter's last level. Within the same chapter the bar shows a count, and for
    // a chapter that meets neither test it is left as it was.
    if (c < n / 100 || e < n) {
        StoryProgress{true, 0, 0}.ApplyTo(bar);
    } else if (c == n / 100) {
        StoryProgress::Of(s, e, n).ApplyTo(bar);
    }
}

void UIStoryMain::ClickBackButton() { OpenAndShow<UIStoryChapter>(); }

void UIStoryMain::ClickLevelButton() {
    if (UIStoryLevel* list = OpenAndShow<UIStoryLevel>()) list->SetChapterID(StoryManager::StoryChapterID());
}

// ---- chapter list ----

int UIStoryChapter::MaxChapterID() { return LevelQueries::GetMaxLevelID(LevelMode::Story) / 100; }

// Prepares the list each time the window becomes visible: templates hidden, cards built,
// first-time guide shown. Inside the story scene it also pauses the music, which
// UIComponentStoryCard::ClickCard resumes if the player picks the chapter already running.
void UIStoryChapter::OnVisible() {
    BiReport::Instance().ReportStoryPv();
    if (Kinet::ScrollRect* scroll = StoryScrollRect.Get()) scroll->horizontal = false;
    // Both prefabs are templates for Refresh to copy and must not show up as cards themselves.
    SetShown(StoryCardPrefab, false);
    SetShown(LockedtoryCardPrefab, false);
    AdManager::Instance().ShowBannerAd();
    Refresh();
    RefreshHomeGuide();
    if (StoryManager::InStoryScene()) StoryManager::Instance()->PauseBackgroundMusic();
}

void UIStoryChapter::Refresh() {
    Kinet::RectTransform* content = StoryPanelContent.Get();
    // Counts down because each new card is put in front of the earlier ones: with three chapters
    // the order grows as 3, then 2 3, then 1 2 3.
    for (int k = MaxChapterID(); k >= 1; --k) {
        UIComponentStoryCard* source =
            (LevelQueries::IsStoryChapterUnlocked(k) ? StoryCardPrefab : LockedtoryCardPrefab).Get();
        if (source == nullptr || content == nullptr) continue;
        UIComponentStoryCard* card = Kinet::Object::Instantiate(source, content->transform());
        if (card == nullptr) continue;
        // The template was hidden in OnVisible, so its copy is switched on explicitly.
        card->gameObject()->SetActive(true);
        card->transform()->SetAsFirstSibling();
        card->gameObject()->SetName("Chapter" + std::to_string(k));
        card->SetChapterID(k);
    }
    // The content must have its final height before SelectChapter sets a scroll position, which is
    // a fraction of that height.
    if (content) Kinet::LayoutRebuilder::ForceRebuildLayoutImmediate(content);
    SelectChapter(StoryManager::InStoryScene() ? StoryManager::StoryChapterID() : 1);
}

void UIStoryChapter::SelectChapter(int chapterID) {
    // Choosing the current chapter again keeps the player's own scroll position.
    if (chapterID == _curChapterID) return;
    const int m = MaxChapterID();
    // One past the last chapter is allowed and means the very bottom. The inner max keeps the
    // upper bound at 1 or more, because std::clamp needs its bounds in order.
    const int k = std::clamp(chapterID, 1, std::max(1, m + 1));
    _curChapterID = k;
    // Without a story range there is nowhere to scroll: the list stays at the top.
    const float position = m > 0 ? 1.0f - static_cast<float>(k - 1) / static_cast<float>(m) : 1.0f;
    // Position 1 is the top and 0 the bottom. With m = 10, chapter 1 gives 1.0, chapter 3 gives
    // 0.8 and chapter 11 gives 0.0.
    if (Kinet::ScrollRect* scroll = StoryScrollRect.Get()) scroll->SetVerticalNormalizedPosition(std::clamp(position, 0.0f, 1.0f));
}

void UIStoryChapter::RefreshHomeGuide() {
    GuideManager& guides = GuideManager::Instance();
    const bool first = !guides.IsGuideFinished(14);
    SetShown(HandGuide, first);
    // The guide counts as finished as soon as it is shown, so the next visit hides the hand even
    // if the player did not follow it.
    if (first) guides.FinishGuide(14);
}

void UIStoryChapter::ClickBackButton() {
    // Keeps a second tap from starting the exit again.
    if (Kinet::Button* back = BackButton.Get()) back->SetInteractable(false);
    // In the story scene, home is another place to load, so the hook takes over and the window is
    // not closed here. Elsewhere, closing this window is enough, followed by hiding the banner and
    // reporting the home view.
    if (StoryManager::InStoryScene()) {
        if (StoryExits::Current().goHome) StoryExits::Current().goHome();
        return;
    }
    Close();
    AdManager::Instance().HideBannerAd();
    BiReport::Instance().ReportHomePv();
}

void UIStoryChapter::GoNextChapter(int chapterID) { StartRoutine(PlayGoNextChapterAnimation(chapterID)); }

// Scrolls down step by step from wherever the list stands to the given chapter. It ends early when
// there are no chapters or the scroll view is gone.
Kinet::Routine UIStoryChapter::PlayGoNextChapterAnimation(int chapterID) {
    const int m = MaxChapterID();
    if (m <= 0) co_return;
    const int k = std::clamp(chapterID, 1, m + 1);
    Kinet::ScrollRect* scroll = StoryScrollRect.Get();
    if (scroll == nullptr) co_return;
    // Measured from the top, the reverse of the scroll view's own scale, so that moving down makes
    // the number grow.
    float from = 1.0f - scroll->verticalNormalizedPosition();
    const float to = static_cast<float>(k - 1) / static_cast<float>(m);
    // With m = 10, going from chapter 3 to chapter 4 means 0.2 to 0.3, and each step is 0.1 /
    // kScrollFrames.
    const float step = (to - from) / static_cast<float>(kScrollFrames);
    // Moves downwards only: a target at or above the present position leaves the list still.
    while (to > from) {
        // The min makes the last step land exactly on the target, so rounding cannot carry it
        // past.
        from = std::min(from + step, to);
        // Fetched again on each pass because the window may have been destroyed while the routine
        // was suspended.
        if ((scroll = StoryScrollRect.Get()) == nullptr) co_return;
        scroll->SetVerticalNormalizedPosition(std::clamp(1.0f - from, 0.0f, 1.0f));
        co_yield nullptr;
    }
}

// ---- chapter card ----

void UIComponentStoryCard::SetChapterID(int chapterID) {
    _chapterID = chapterID;
    _levelRangeConfig = LevelQueries::GetStoryChapterConfigByChapterID(chapterID);
    Refresh();
}

void UIComponentStoryCard::Refresh() {
    // Without a config row the card keeps the look it was copied with.
    if (!_levelRangeConfig) return;
    const auto& row = *_levelRangeConfig;
    SetText(NameText, UITexts::Get(row.SubName));
    SetShown(WarningImage, User().NewStoryChapterID == _chapterID);
    const bool unlocked = LevelQueries::IsStoryChapterUnlocked(_chapterID);
    SetShown(UnlockedChapterImage, unlocked);
    SetShown(ProgressBar, unlocked);
    SetShown(LockedChapterImage, !unlocked);
    SetShown(LockStateObj, !unlocked);
    // The sprite is kept in a member as well as given to the image; the lock state picks both the
    // picture and the image that shows it.
    _asyncHandle = ChapterPicture(unlocked ? row.ChapterImageUnLock : row.ChapterImageLock);
    if (Kinet::Image* image = (unlocked ? UnlockedChapterImage : LockedChapterImage).Get()) image->SetSprite(_asyncHandle);
    if (unlocked) {
        int s = -1, e = -1;
        LevelQueries::GetStoryChapterRangesByChapterID(_chapterID, s, e);
        const int n = LevelQueries::GetNewestStoryLevelID();
        // For a chapter from 301 to 310, a newest level of 311 or 401 shows it complete, while 305
        // shows 4/10.
        if (e < n)
            StoryProgress{true, 0, 0}.ApplyTo(ProgressBar.Get());
        else if (s != -1)
            StoryProgress::Of(s, e, n).ApplyTo(ProgressBar.Get());
    }
    // A locked card makes no click sound, in line with ClickCard ignoring the tap.
    if (auto* sound = GetComponent<UIComponentSoundButton>()) sound->SetEnabled(unlocked);
}

void UIComponentStoryCard::ClickCard() {
    if (!LevelQueries::IsStoryChapterUnlocked(_chapterID)) return;
    BiReport::Instance().ReportStoryDiscoverClick(BiReport::story_discover_click_story_card);
    if (User().NewStoryChapterID == _chapterID) User().PlayNewStoryChapter();
    // Undoes the pause made when the list opened, as the player is returning to the chapter that
    // is already running.
    if (StoryManager::InStoryScene() && StoryManager::StoryChapterID() == _chapterID)
        StoryManager::Instance()->UnpauseBackgroundMusic();
    // Copied to a local because GoStory may take this card down with its window; nothing after
    // that call reads the card.
    const int chapter = _chapterID;
    StoryManager::GoStory(chapter);
    BiReport::Instance().ReportStoryScenePv(EnglishSubName(chapter), BiReport::story_scene_pv_story_card);
}

// ---- chapter complete ----

void UIStoryComplete::Start() {
    StoryManager* manager = StoryManager::Instance();
    StoryController* controller = manager ? manager->GetStoryController() : nullptr;
    // The level to return to later; 1.0 stands in when no chapter controller exists.
    _volume = controller ? controller->GetBackgroundMusicVolume() : 1.0f;
    AudioManager* audio = AudioManager::Instance();
    if (audio == nullptr) return;
    // Halves the music under the award sound, for example from 0.8 to 0.4. The flag set next tells
    // RestoreMusic that there is something to undo.
    audio->SetBackgroundMusic(_volume * 0.5f);
    _lowered = true;
    if (!audio->IsEnabled()) {
        // With sound off the award sound never plays, so its end would never come.
        RestoreMusic();
        return;
    }
    // The sound can outlast the window, so the callback holds a Ref and checks it instead of
    // capturing a bare this.
    Kinet::Ref<UIStoryComplete> self(this);
    audio->PlaySound(kSound, [self](AudioObject*) {
        if (UIStoryComplete* w = self.Get()) w->RestoreMusic();
    }, true);
}

// Reached from the end of the sound, from closing, from destruction and from the sound-off path in
// Start. The first call restores the volume and clears the flag, so later ones cannot overwrite a
// volume set since.
void UIStoryComplete::RestoreMusic() {
    if (!_lowered) return;
    _lowered = false;
    if (AudioManager* audio = AudioManager::Instance()) audio->SetBackgroundMusic(_volume);
}

// The music is restored before the chapter list opens, since the list pauses it in the story
// scene. After the last chapter, next is one too high, which the list accepts as its bottom end.
void UIStoryComplete::OnClose() {
    RestoreMusic();
    const int next = StoryManager::StoryChapterID() + 1;
    if (UIStoryChapter* list = OpenAndShow<UIStoryChapter>()) list->GoNextChapter(next);
}

// Covers a window destroyed without having been closed, which would otherwise leave the music at
// half volume.
void UIStoryComplete::OnDestroy() {
    RestoreMusic();
    UIWindow::OnDestroy();
}

// ---- story unlocked ----

void UIStoryUnlocked::OnVisible() { BiReport::Instance().ReportStoryGuidePv(); }

void UIStoryUnlocked::SetUnlockedChapterID(int chapterID) {
    if (AudioManager* audio = AudioManager::Instance()) audio->PlaySound("se_item_unlock", {}, true);
    _unlockedChapterID = chapterID;
    RefreshUnlockedInfo();
}

void UIStoryUnlocked::RefreshUnlockedInfo() {
    const auto row = LevelQueries::GetStoryChapterConfigByChapterID(_unlockedChapterID);
    // An unknown chapter leaves the image as it is.
    if (!row) return;
    _asyncHandle = ChapterPicture(row->ChapterImageUnLock);
    if (Kinet::Image* image = UnlockedChapterImage.Get()) image->SetSprite(_asyncHandle);
}

void UIStoryUnlocked::OnClickPlayButton() {
    Close();
    // Asks for the newest unlocked chapter again instead of using _unlockedChapterID, so play
    // leads to whichever is newest at the moment of the tap.
    const int c = LevelQueries::GetNewestUnlockedStoryChapterID();
    if (User().NewStoryChapterID == c) User().PlayNewStoryChapter();
    StoryManager::GoStory(c);
    BiReport::Instance().ReportStoryScenePv(EnglishSubName(c), BiReport::story_scene_pv_level_home);
}

// ---- tap target ----

void UIStoryLevelClick::Start() {
    // The tip stays hidden until there is something to follow. SetFollowedObject may already have
    // run before Start, and then the tip is left to LateUpdate.
    if (!_isInit) SetShown(TipPanel, false);
}

void UIStoryLevelClick::SetLevelInfo(int levelID) {
    // A level already passed needs no tap target, so the window closes itself before storing
    // anything.
    if (User().GetPassedStoryLevelID() >= levelID) {
        Close();
        return;
    }
    _levelID = levelID;
    const auto& dict = Nuvix::Config::ConfigManager::Instance().StorySceneDetailDict;
    const auto it = dict.find(levelID);
    // The left panel is used only when the level has a row with LockMarkRight at 0; a missing row
    // falls to the right panel.
    const bool left = it != dict.end() && it->second.LockMarkRight == 0;
    int unlocking = -1;
    const bool unlocked = LevelQueries::IsStoryLevelUnlocked(levelID, unlocking);
    if (!unlocked) {
        // Both panels get the hint, naming the level that does the unlocking; the calls below show
        // at most one of them.
        const std::string hint = Kinet::Format(UITexts::Get(11), unlocking);
        SetText(LeftLockedText, hint);
        SetText(RightLockedText, hint);
    }
    SetShown(RightTextPanel, !unlocked && !left);
    SetShown(LeftTextPanel, !unlocked && left);
    const int first = LevelQueries::GetMinLevelID(LevelMode::Story);
    // The hand appears just on the first story level, and only while that level is still marked as
    // new.
    SetShown(HandGuide, User().HasNewStoryLevel() && User().GetNewStoryLevelID() == first && levelID == first);
}

Kinet::Bounds UIStoryLevelClick::CalculateTileBounds(Kinet::GameObject* object) {
    if (object == nullptr) return {};
    bool any = false;
    // Fallback for an object without an active mesh renderer: a fixed box around its position.
    Kinet::Bounds box{object->transform()->Position(), glm::vec3(1.0f)};
    auto take = [&](Kinet::Renderer* r) {
        if (!r->IsActiveAndEnabled()) return;
        // The first renderer replaces the fallback box instead of extending it, so the fallback
        // never widens a real result.
        if (!any) {
            box = r->WorldBounds();
            any = true;
        } else {
            box.Encapsulate(r->WorldBounds());
        }
    };
    for (auto* r : object->GetComponentsInChildren<Kinet::MeshRenderer>(false)) take(r);
    return box;
}

void UIStoryLevelClick::SetFollowedObject(Kinet::GameObject* object) {
    StoryManager* manager = StoryManager::Instance();
    if (manager == nullptr || manager->GetStoryController() == nullptr) return;
    // The box is measured once, here; LateUpdate projects this stored box again as the camera pans
    // and zooms.
    _bounds = CalculateTileBounds(object);
    _followed = Kinet::Ref<Kinet::GameObject>(object);
    // Set last, once the box and the object are both in place, because LateUpdate starts using
    // them on this flag. A null object is caught there, and following stops.
    _isInit = true;
}

void UIStoryLevelClick::LateUpdate() {
    if (!_isInit) return;
    StoryManager* manager = StoryManager::Instance();
    StoryController* controller = manager ? manager->GetStoryController() : nullptr;
    Kinet::Camera* camera = controller ? controller->MainCamera.Get() : nullptr;
    if (camera == nullptr || !_followed.Get()) {
        // The chapter scene has gone: nothing left to follow.
        _isInit = false;
        SetShown(TipPanel, false);
        return;
    }
    Kinet::RectTransform* tip = TipPanel.Get();
    if (tip == nullptr) return;
    tip->gameObject()->SetActive(true);
    // Projects two opposite corners of the box. If they land at x = 100 and x = 300 with the upper
    // one at y = 500, the tip goes to (200, 500), centred on the model's top edge.
    const glm::vec3 low = camera->WorldToScreenPoint(_bounds.center - _bounds.extents);
    const glm::vec3 high = camera->WorldToScreenPoint(_bounds.center + _bounds.extents);
    const glm::vec2 screen{(low.x + high.x) * 0.5f, high.y};
    UIManager* ui = UIManager::Instance();
    Kinet::RectTransform* root = WindowRoot();
    glm::vec2 local{0.0f};
    // If the point cannot be converted, the tip keeps its last position.
    if (root && Kinet::RectTransformUtility::ScreenPointToLocalPointInRectangle(*root, screen, ui ? ui->UICamera() : nullptr, local))
        tip->transform()->SetLocalPosition({local.x, local.y, 0.0f});
}

void UIStoryLevelClick::ClickLevelModel() {
    int unlocking = -1;
    // An unlocked level starts directly. For a locked one, the query fills in the level that
    // unlocks it, and the notice shows that number.
    if (LevelQueries::IsStoryLevelUnlocked(_levelID, unlocking)) {
        if (StoryExits::Current().gotoStoryLevel) StoryExits::Current().gotoStoryLevel(_levelID, EntryMode::Normal);
        return;
    }
    if (UIStoryLevelLocked* locked = OpenAndShow<UIStoryLevelLocked>()) {
        // The id must be stored before the refresh, which builds the text from it.
        locked->StoreUnlockedLevelID(unlocking);
        locked->RefreshUnlockedText();
    }
}

// ---- level list ----

void UIStoryLevel::OnVisible() {
    BiReport::Instance().ReportStoryLevelsPv();
    // Hiding first means the banner is shown from a hidden state, whatever the previous window
    // left behind.
    AdManager::Instance().HideBannerAd();
    AdManager::Instance().ShowBannerAd();
    SetShown(LevelCardPrefab, false);
    if (Kinet::ScrollRect* scroll = LevelCardPanel.Get()) scroll->horizontal = false;
}

void UIStoryLevel::SetChapterID(int chapterID) {
    _chapterID = chapterID;
    Refresh();
}

void UIStoryLevel::Refresh() {
    int s = -1, e = -1;
    LevelQueries::GetStoryChapterRangesByChapterID(_chapterID, s, e);
    if (s == -1) return;
    const int passed = User().GetPassedStoryLevelID();
    Kinet::RectTransform* parent = LevelCardParent.Get();
    UIComponentStoryLevelCard* source = LevelCardPrefab.Get();
    // Lists passed levels only, within this chapter. For 301 to 310, a last passed level of 304
    // gives four cards, and 402 stops at 310.
    for (int id = s; id <= passed && id <= e; ++id) {
        if (parent == nullptr || source == nullptr) break;
        UIComponentStoryLevelCard* card = Kinet::Object::Instantiate(source, parent->transform());
        if (card == nullptr) continue;
        card->gameObject()->SetActive(true);
        card->gameObject()->SetName("Level" + std::to_string(id));
        card->SetLevelID(id);
    }
    Kinet::ScrollRect* scroll = LevelCardPanel.Get();
    if (parent) {
        // The heights compared below are valid only after the new cards have been laid out.
        Kinet::LayoutRebuilder::ForceRebuildLayoutImmediate(parent);
        if (scroll) {
            Kinet::RectTransform* view = scroll->GetComponent<Kinet::RectTransform>();
            const float viewHeight = view ? view->rect().height : 0.0f;
            // Scrolling is switched on slightly before the content fills the view: with a view 800
            // high, from 750 upwards.
            scroll->vertical = parent->rect().height >= viewHeight - 50.0f;
        }
    }
    // The hint takes the place of the cards when no level of the chapter has been passed.
    SetShown(HintText, s > e || s > passed);
}

std::vector<UIComponentStoryLevelCard*> UIStoryLevel::Cards() const {
    std::vector<UIComponentStoryLevelCard*> cards;
    Kinet::RectTransform* parent = LevelCardParent.Get();
    if (parent == nullptr) return cards;
    // Leaves out the template, which may sit under the same parent, and cards whose destruction is
    // already requested but not yet carried out.
    for (auto* card : parent->GetComponentsInChildren<UIComponentStoryLevelCard>(false))
        if (card != LevelCardPrefab.Get() && !card->IsDestroyRequested()) cards.push_back(card);
    return cards;
}

void UIStoryLevel::OnClose() {
    // Closing the list puts the player back in the chapter scene, so a scene view is reported with
    // the list as its source.
    BiReport::Instance().ReportStoryScenePv(EnglishSubName(_chapterID), BiReport::story_scene_pv_level_list);
}

void UIStoryLevel::OnDestroy() {
    // Pairs with the banner shown in OnVisible, so it does not outlive the window.
    AdManager::Instance().HideBannerAd();
    UIWindow::OnDestroy();
}

void UIComponentStoryLevelCard::SetLevelID(int levelID) {
    _levelID = levelID;
    const auto& dict = Nuvix::Config::ConfigManager::Instance().StoryLevelDetailDict;
    const auto it = dict.find(levelID);
    if (it == dict.end()) return;
    // The folder follows from the id: 304 looks in StoryLevel/Chapter3/. A rejected image name
    // gives no address, and the icon then gets a null sprite.
    const auto address = Nuvix::Config::TableAssetAddress(
        "StoryLevel/Chapter" + std::to_string(levelID / 100) + "/", it->second.LevelListImage, ".png");
    _asyncHandle = address ? UITexts::LoadSprite(*address) : nullptr;
    if (Kinet::Image* icon = IconImg.Get()) icon->SetSprite(_asyncHandle);
    SetText(NameTxt, UITexts::Get(it->second.StoryLevelTitle));
    // Shows the number within the chapter, so 304 reads as 4.
    SetText(LevelText, Kinet::Format("{0}", levelID % 100));
}

void UIComponentStoryLevelCard::ClickLevelCard() {
    // The entry mode tells this start, made from the list, apart from a tap on the model, which
    // passes EntryMode::Normal.
    if (StoryExits::Current().gotoStoryLevel) StoryExits::Current().gotoStoryLevel(_levelID, EntryMode::StoryLevelList);
}

// ---- locked notice ----

void UIStoryLevelLocked::SetUnlockedLevelID(int levelID) {
    // Stores and refreshes in one call; ClickLevelModel does the same in two.
    _unlockedLevelID = levelID;
    RefreshUnlockedText();
}

void UIStoryLevelLocked::RefreshUnlockedText() { SetText(UnlockedText, Kinet::Format(UITexts::Get(6), _unlockedLevelID)); }

void UIStoryLevelLocked::OnClickContinueButton() {
    const int newest = LevelQueries::GetNewestLevelID(LevelMode::Classic);
    // A newest level above the highest one means the classic levels are all passed, so there is
    // none to continue with.
    if (newest > LevelQueries::GetMaxLevelID(LevelMode::Classic)) return;
    if (StoryExits::Current().gotoClassicLevel) StoryExits::Current().gotoClassicLevel(newest, EntryMode::Normal);
}
