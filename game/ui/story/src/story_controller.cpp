/*
 * Runs a story chapter from the moment its scene is up until the player can act. Init finds the
 * chapter's level range, sets up the camera controller and music, and starts a routine that waits
 * for the curtain, copies the config rows, prepares the level objects, characters and camera, and
 * then plays the sequence: build, character animation, chats, camera move, tip and main window.
 * The steps share the _config, _objects and _outlines maps, so these must be filled first. A
 * level's chapter is its ID divided by 100. TravelController and AntiqueStoreStoryController add
 * the two characters.
 */
#include "game/ui/story/story_controller.h"

#include <algorithm>

#include "game/app/audio_manager.h"
#include "game/app/base/nuvix_debug.h"
#include "game/app/data_manager.h"
#include "game/app/effect_manager.h"
#include "game/app/level_queries.h"
#include "game/level/config/config_manager.h"
#include "game/ui/core/ui_manager.h"
#include "game/ui/core/ui_texts.h"
#include "game/ui/story/story_camera.h"
#include "game/ui/story/story_chat.h"
#include "game/ui/story/story_manager.h"
#include "game/ui/story/story_windows.h"
#include "game/ui/windows/level_effects.h"
#include "kinet/particle_system.h"
#include "kinet/renderer.h"
#include "kinet/transform_tweens.h"

namespace {

// InitSceneObjects leaves this level's animators off and the sequence skips
// PlayUnlockedObjectsAnimation for it; AntiqueStoreStoryController switches them on while the
// characters play.
constexpr int kLevelWithOwnTiming = 208;

UserData& User() { return DataManager::Instance().UserData(); }

bool ChatOpen() {
    UIManager* manager = UIManager::Instance();
    return manager != nullptr && manager->GetWindow<UIStoryChat>() != nullptr;
}

template <typename T>
T* OpenAndShow() {
    UIManager* manager = UIManager::Instance();
    T* window = manager ? manager->OpenWindow<T>() : nullptr;
    if (window) window->Show();
    return window;
}

}  // namespace

StoryController::StoryController() = default;
StoryController::~StoryController() = default;

// Null for a level that InitConfig did not copy. The pointer leads into _config, so it must not be
// kept across another InitConfig, which clears the map.
const Nuvix::Config::StorySceneDetail* StoryController::Row(int levelID) const {
    auto it = _config.find(levelID);
    return it == _config.end() ? nullptr : &it->second;
}

Kinet::GameObject* StoryController::Object(int levelID) const {
    auto it = _objects.find(levelID);
    return it == _objects.end() ? nullptr : it->second.Get();
}

int StoryController::PassedLevel() const { return User().GetNewPassedStoryLevelID(); }
int StoryController::NewestLevel() { return LevelQueries::GetNewestStoryLevelID(); }

void StoryController::Init() {
    // Set ahead of the early return below, so OnDestroy does its teardown even for a chapter whose
    // range was not found.
    _initCalled = true;
    int s = -1, e = -1;
    LevelQueries::GetStoryChapterRangesByChapterID(StoryManager::StoryChapterID(), s, e);
    if (s == -1) return;
    _startLevelID = s;
    _endLevelID = e;
    // Without a camera _cameraController stays null; the steps that use it check for that and the
    // sequence still runs.
    if (Kinet::Camera* camera = MainCamera.Get()) {
        _cameraController = std::make_unique<StoryCameraController>(camera);
        _cameraController->Init();
    }
    PlayBackgroundMusic();
    StartRoutine(StartAfterCurtain());
}

Kinet::Routine StoryController::StartAfterCurtain() {
    UIManager* manager = UIManager::Instance();
    if (UIEntryEffect* curtain = manager ? manager->GetWindow<UIEntryEffect>() : nullptr) {
        // The curtain has to be told to leave before the wait, which ends when its out stage is
        // over or the window is gone.
        curtain->TriggerOutStage();
        // Looked up each frame: a curtain that is gone no longer covers anything.
        co_yield Kinet::WaitUntil([] {
            UIManager* ui = UIManager::Instance();
            UIEntryEffect* open = ui ? ui->GetWindow<UIEntryEffect>() : nullptr;
            return open == nullptr || open->IsInStageOver();
        });
    }
    PreInit();
    // The rows come first because the object, player and camera steps all read them through Row.
    // The sequence comes last because it needs the object and outline maps.
    InitConfig();
    InitSceneObjects();
    InitPlayer();
    InitCamera();
    co_yield StartInteractiveProcess();
}

void StoryController::InitConfig() {
    _config.clear();
    const auto& dict = Nuvix::Config::ConfigManager::Instance().StorySceneDetailDict;
    for (int k = _startLevelID; k <= _endLevelID; ++k)
        if (auto it = dict.find(k); it != dict.end()) _config[k] = it->second;
}

void StoryController::EnableAnimators(Kinet::GameObject* object, bool on) {
    if (object == nullptr) return;
    for (Kinet::Animator* a : object->GetComponentsInChildren<Kinet::Animator>(true)) a->SetEnabled(on);
}

// Puts each level object in its state before the sequence. With newest level 205 still pending and
// 204 just passed, 201 to 203 are visible and animated, 204 is hidden for PlayBuildAnimation to
// reveal, and 205 onwards are hidden.
void StoryController::InitSceneObjects() {
    const int n = NewestLevel();
    const int p = PassedLevel();
    const bool pending = User().HasNewStoryLevel();
    const int u = pending ? User().GetNewStoryLevelID() : -1;
    Kinet::GameObject* root = SceneObjRoot.Get();
    for (int k = _startLevelID; k <= _endLevelID; ++k) {
        const auto* row = Row(k);
        Kinet::Transform* found = (row && root) ? root->transform()->Find(row->StoryLevelTitle) : nullptr;
        if (found == nullptr) {
            // An empty reference makes Object return null, which the later steps take as nothing
            // to show for this level.
            _objects[k] = Kinet::Ref<Kinet::GameObject>();
            continue;
        }
        Kinet::GameObject* object = found->gameObject();
        _objects[k] = Kinet::Ref<Kinet::GameObject>(object);
        // The first sprite renderer found under the object is taken as its outline, so a level
        // object should not carry another sprite ahead of it. It stays hidden until
        // ShowNewestLevelTip.
        if (auto* sprite = object->GetComponentInChildren<Kinet::SpriteRenderer>(true)) {
            _outlines[k] = Kinet::Ref<Kinet::GameObject>(sprite->gameObject());
            sprite->gameObject()->SetActive(false);
        }
        if (p != -1 && k == p) {
            EnableAnimators(object, false);
            object->SetActive(false);
            continue;
        }
        // Levels below the newest one count as built. The level with its own timing is shown like
        // them, but its animators stay off.
        EnableAnimators(object, k < n && k != kLevelWithOwnTiming);
        object->SetActive(k < n && k != u);
    }
}

// Picks the opening view. A level just passed in this chapter wins, since its build animation
// plays first; next comes the newest level if it lies in this chapter; otherwise the chapter's
// finish view is used. Passed level 204 gives 204 / 100 = 2, so it counts for chapter 2 alone.
void StoryController::InitCamera() {
    if (!_cameraController) return;
    const int chapter = StoryManager::StoryChapterID();
    const int p = PassedLevel();
    const int n = NewestLevel();
    if (p != -1 && p / 100 == chapter) {
        if (const auto* row = Row(p)) _cameraController->SetSizeAndPosition(row->SceneCameraPos, row->SceneCameraSize);
        return;
    }
    if (n / 100 == chapter && n <= _endLevelID) {
        if (const auto* row = Row(n)) _cameraController->SetSizeAndPosition(row->SceneCameraPos, row->SceneCameraSize);
        return;
    }
    if (const auto range = LevelQueries::GetStoryChapterConfigByChapterID(chapter))
        _cameraController->SetSizeAndPosition(range->CameraPosChapterFinish, range->CameraSizeChapterFinish);
}

bool StoryController::HasUnlockedObjectsAnimation() const {
    Kinet::GameObject* object = Object(PassedLevel());
    return object != nullptr && !object->GetComponentsInChildren<Kinet::Animator>(true).empty();
}

// Plays the steps in order, each co_yield holding back the next until it is done. The passed
// level's steps run if that level belongs to this chapter, the unlock chat if a new level is
// pending here; the tip and the main window follow in either case.
Kinet::Routine StoryController::StartInteractiveProcess() {
    const int c = StoryManager::StoryChapterID();
    const int p = PassedLevel();
    const bool pending = User().HasNewStoryLevel();
    const int n = NewestLevel();
    const int nChapter = n / 100;
    auto enableInput = [this](bool on) {
        if (_cameraController && _cameraController->InputManager()) _cameraController->InputManager()->EnableInput(on);
    };
    // The player cannot move the camera while the sequence steers it; input comes back once the
    // windows are open.
    enableInput(false);
    if (p != -1 && p / 100 == c) {
        if (UIManager* manager = UIManager::Instance())
            if (UIStoryChat* chat = manager->OpenWindow<UIStoryChat>()) chat->Hide();
        co_yield PlayBuildAnimation();
        // HasUnlockedObjectsAnimation spares levels without animators the fixed two-second wait.
        if (HasUnlockedObjectsAnimation() && p != kLevelWithOwnTiming) co_yield PlayUnlockedObjectsAnimation();
        co_yield PlayPassedLevelAnimation();
        ShowPassedLevelChat();
        // Waits for the player to finish the chat. ShowChat closes the window when there is
        // nothing to say, so this wait ends at once in that case.
        co_yield Kinet::WaitUntil([] { return !ChatOpen(); });
        if (nChapter == c && n <= _endLevelID)
            if (const auto* row = Row(n)) co_yield PlayCameraTransitionAnimation(row->SceneCameraPos, row->SceneCameraSize);
    }
    if (pending && nChapter == c) {
        ShowUnlockedLevelChat();
        co_yield Kinet::WaitUntil([] { return !ChatOpen(); });
    }
    ShowNewestLevelTip();
    // Passing the chapter's last level moves the camera to the finish view first, then opens the
    // completion window after the main one.
    if (p != -1 && p == _endLevelID) {
        co_yield ShowChapterCompleted();
        OpenAndShow<UIStoryMain>();
        OpenAndShow<UIStoryComplete>();
    } else {
        OpenAndShow<UIStoryMain>();
    }
    enableInput(true);
    UserData& user = User();
    // Cleared last, because the steps above call PassedLevel again and would lose their level if
    // the record went earlier.
    user.ClearNewPassedStoryLevel();
    // A pending level of another chapter is kept, so that its unlock chat can still play when that
    // chapter runs.
    if (nChapter == c) user.ClearNewStoryLevel();
    _sequenceDone = true;
}

// Plays the effect and then grows the hidden object into view, over 0.5 + 1.0 + 1.0 = 2.5 seconds
// of waits. A level without an object skips all of it.
Kinet::Routine StoryController::PlayBuildAnimation() {
    const int p = PassedLevel();
    Kinet::GameObject* object = Object(p);
    if (object == nullptr) co_return;
    glm::vec3 position = object->transform()->Position();
    // BuildAnimPos is relative to the scene root, so the root's position is added. Without a row
    // or a root the effect plays at the object itself.
    if (const auto* row = Row(p); row && SceneObjRoot.Get())
        position = row->BuildAnimPos + SceneObjRoot.Get()->transform()->Position();
    co_yield Kinet::WaitForSeconds(0.5f);
    if (EffectManager* effects = EffectManager::Instance())
        effects->PlayBuildEffect(position, glm::vec3(1.0f) * GetBuildEffectScale());
    co_yield Kinet::WaitForSeconds(1.0f);
    // Looked up again because the object may have gone during the waits.
    if ((object = Object(p)) != nullptr) {
        object->SetActive(true);
        Kinet::Transform* t = object->transform();
        const glm::vec3 scale = t->LocalScale();
        // Starts at a hundredth of the object's own scale, not at a fixed size: a scale of 2
        // starts at 0.02 and returns to 2.
        t->SetLocalScale(scale * 0.01f);
        // The tween's callback may run after the transform has gone, so it holds a reference that
        // it checks instead of a bare pointer.
        Kinet::Ref<Kinet::Transform> grown(t);
        Kinet::DOScale(*t, scale, 0.8f)->OnComplete([grown, scale] {
            if (Kinet::Transform* g = grown.Get()) g->SetLocalScale(scale);
        });
        if (AudioManager* audio = AudioManager::Instance()) audio->PlaySound("se_meta_story_grow_out", {}, true);
    }
    // Longer than the 0.8 second tween, so the object is at full size before the next step.
    co_yield Kinet::WaitForSeconds(1.0f);
}

Kinet::Routine StoryController::PlayUnlockedObjectsAnimation() {
    Kinet::GameObject* object = Object(PassedLevel());
    if (object == nullptr) co_return;
    EnableAnimators(object, true);
    co_yield Kinet::WaitForSeconds(2.0f);
}

Kinet::Routine StoryController::PlayCameraTransitionAnimation(glm::vec3 position, float size) {
    if (!_cameraController) co_return;
    co_yield _cameraController->ChangeToSizeAndPosition(position, size);
}

// The base controller has no characters to move; TravelController supplies the version that plays
// them.
Kinet::Routine StoryController::PlayPassedLevelAnimation() { co_return; }

// Builds the chat as two parallel lists, the speaker's icon and the line. A boyFirst of 1 lets the
// boy speak first, and any other value lets the grandpa start.
void StoryController::ShowChat(const Nuvix::Config::StorySceneDetail* row, int boyText, int grandpaText, int boyFirst) {
    std::vector<int> people;
    std::vector<std::string> lines;
    if (row != nullptr) {
        const std::string boy = UITexts::Get(boyText);
        const std::string grandpa = UITexts::Get(grandpaText);
        auto add = [&](const std::string& text, int icon) {
            // A missing text drops its icon too, which keeps the two lists the same length.
            if (text.empty()) return;
            people.push_back(icon);
            lines.push_back(text);
        };
        if (boyFirst == 1) {
            add(boy, GetPerson1IconIndex());
            add(grandpa, GetPerson2IconIndex());
        } else {
            add(grandpa, GetPerson2IconIndex());
            add(boy, GetPerson1IconIndex());
        }
    }
    UIManager* manager = UIManager::Instance();
    if (manager == nullptr) return;
    // Closing matters here: the sequence waits until no chat window is open, and the passed-level
    // branch has already opened one, so leaving it would stall the chapter.
    if (lines.empty()) {
        manager->CloseWindow<UIStoryChat>();
        return;
    }
    if (UIStoryChat* chat = OpenAndShow<UIStoryChat>()) chat->SetChatContent(std::move(people), std::move(lines));
}

void StoryController::ShowPassedLevelChat() {
    const auto* row = Row(PassedLevel());
    ShowChat(row, row ? row->DialogueFinishBoy : 0, row ? row->DialogueFinishGrandpa : 0,
             row ? row->DialogueUnlockFinishFirst : 0);
}

void StoryController::ShowUnlockedLevelChat() {
    const auto* row = Row(NewestLevel());
    ShowChat(row, row ? row->DialogueUnlockBoy : 0, row ? row->DialogueUnlockGrandpa : 0,
             row ? row->DialogueUnlockBoyFirst : 0);
}

// Swaps the newest level's object for its outline and points the click window at it. Nothing
// happens when that level lies in another chapter or has no object or row.
void StoryController::ShowNewestLevelTip() {
    const int n = NewestLevel();
    Kinet::GameObject* object = Object(n);
    if (n / 100 != StoryManager::StoryChapterID() || object == nullptr || Row(n) == nullptr) return;
    Kinet::Transform* t = object->transform();
    for (int i = 0; i < t->ChildCount(); ++i) {
        Kinet::Transform* child = t->GetChild(i);
        // Turns the particle children off by themselves, so they stay off even if the object is
        // activated again later.
        if (child->gameObject()->GetComponentInChildren<Kinet::ParticleSystem>(true) != nullptr)
            child->gameObject()->SetActive(false);
    }
    object->SetActive(false);
    if (auto it = _outlines.find(n); it != _outlines.end())
        if (Kinet::GameObject* outline = it->second.Get()) {
            // The outline sits below the object that was just deactivated and could not show
            // there, so it moves up to the object's parent.
            outline->transform()->SetParent(t->Parent(), true);
            outline->SetActive(true);
        }
    if (UIStoryLevelClick* tip = OpenAndShow<UIStoryLevelClick>()) {
        tip->SetLevelInfo(n);
        tip->SetFollowedObject(object);
    }
}

Kinet::Routine StoryController::ShowChapterCompleted() {
    const auto range = LevelQueries::GetStoryChapterConfigByChapterID(StoryManager::StoryChapterID());
    if (!range) co_return;
    co_yield PlayCameraTransitionAnimation(range->CameraPosChapterFinish, range->CameraSizeChapterFinish);
    co_yield Kinet::WaitForSeconds(1.0f);
}

void StoryController::PlayBackgroundMusic() {
    if (AudioManager* audio = AudioManager::Instance())
        audio->PlayBackgroundMusic(GetBackgroundMusicName(), GetBackgroundMusicVolume());
}
void StoryController::PauseBackgroundMusic() {
    if (AudioManager* audio = AudioManager::Instance()) audio->PauseBackgroundMusic();
}
void StoryController::UnpauseBackgroundMusic() {
    if (AudioManager* audio = AudioManager::Instance()) audio->UnPauseBackgroundMusic();
}

void StoryController::Update() {
    if (_cameraController) _cameraController->OnUpdate();
}

void StoryController::OnDestroy() {
    // A chapter that was never started (it landed after the Story scene had gone) owns no music
    // and no windows: the next scene's must stay.
    if (_shutDown || !_initCalled) return;
    // Marks the teardown as done before it starts, so a second call returns at the check above.
    _shutDown = true;
    ReleaseCharacters();
    if (AudioManager* audio = AudioManager::Instance()) audio->StopBackgroundMusic();
    if (UIManager* manager = UIManager::Instance()) manager->CloseNormalWindows();
    if (_cameraController) _cameraController->Deinit();
    _cameraController.reset();
}

float StoryController::GetAnimationDuration(const Kinet::Animator* animator) {
    if (animator == nullptr || !animator->runtimeAnimatorController()) return 0.0f;
    const std::string layer = animator->GetLayerName(0);
    float total = 0.0f;
    for (const auto& clip : animator->runtimeAnimatorController()->animationClips())
        if (clip && animator->HasState(0, Kinet::Animator::StringToHash(layer + "." + clip->name))) total += clip->length;
    return total;
}

// ---- the two characters ----

TravelController::ControllerLoader& TravelController::Loader() {
    // Returned by reference, so a caller can put another loader in its place; LoadController also
    // copes with an empty one.
    static ControllerLoader loader = [](const std::string& address) {
        return Kinet::Assets::LoadAsset<Kinet::AnimatorController>(address);
    };
    return loader;
}

// Loads the new controller before touching the old one. On failure the animator and the handle
// stay as they were, and false tells the caller not to count on the new animation.
bool TravelController::LoadController(Kinet::Animator* animator,
                                      Kinet::AssetHandle<std::shared_ptr<Kinet::AnimatorController>>& handle,
                                      const std::string& address) {
    if (animator == nullptr) return false;
    auto loaded = Loader() ? Loader()(address) : Kinet::AssetHandle<std::shared_ptr<Kinet::AnimatorController>>();
    if (loaded.Status() != Kinet::AsyncOperationStatus::Succeeded || !loaded.Result()) {
        NuvixDebug::LogErrorFormat("story: animator controller {0} could not be loaded; the current one stays",
                                   address);
        if (loaded.IsValid()) loaded.Release();
        return false;
    }
    // The old handle is released once its replacement has loaded, so each character holds one
    // handle, which ReleaseCharacters gives back at the end.
    if (handle.IsValid()) handle.Release();
    handle = loaded;
    animator->SetController(handle.Result());
    animator->SetEnabled(true);
    return true;
}

void TravelController::InitPlayer() {
    const int c = StoryManager::StoryChapterID();
    const int p = PassedLevel();
    // Places the characters at the level just passed in this chapter, else at the newest level
    // capped to the chapter's end. For a chapter ending at 209, a newest level of 305 gives 209
    // and one of 206 gives 206.
    const int l = (p != -1 && p / 100 == c) ? p : std::min(EndLevelID(), NewestLevel());
    const auto* row = Row(l);
    if (row == nullptr) return;
    if (Kinet::Animator* boy = BoyAnimator.Get()) {
        boy->transform()->SetPosition(row->PosUnlockBoy);
        boy->transform()->SetEulerAngles({0.0f, static_cast<float>(row->RotateYUnlockBoy), 0.0f});
        if (!row->AnimUnlockBoy.empty()) LoadController(boy, _boyAnimatorHandle, row->AnimUnlockBoy);
    }
    if (Kinet::Animator* old = OldManAnimator.Get()) {
        old->transform()->SetPosition(row->PosUnlockGrandpa);
        old->transform()->SetEulerAngles({0.0f, static_cast<float>(row->RotateYUnlockGrandpa), 0.0f});
        if (!row->AnimUnlockGrandpa.empty()) LoadController(old, _oldManAnimatorHandle, row->AnimUnlockGrandpa);
    }
}

// Starts both finish animations together and waits for the longer one: 1.5 and 2.0 seconds give a
// wait of 2.0. A row time of 1 or more replaces that, so 3 waits 3 seconds.
Kinet::Routine TravelController::PlayPassedLevelAnimation() {
    const auto* row = Row(PassedLevel());
    if (row == nullptr) co_return;
    float d = 0.0f;
    // The duration is read after a successful load; a failed one would measure the controller that
    // was there before.
    if (!row->TransAnimFinishBoy.empty() && LoadController(BoyAnimator.Get(), _boyAnimatorHandle, row->TransAnimFinishBoy))
        d = GetAnimationDuration(BoyAnimator.Get());
    if (!row->TransAnimFinishGrandpa.empty() &&
        LoadController(OldManAnimator.Get(), _oldManAnimatorHandle, row->TransAnimFinishGrandpa))
        d = std::max(d, GetAnimationDuration(OldManAnimator.Get()));
    const float wait = row->AnimUnlockRoleTransTime >= 1 ? static_cast<float>(row->AnimUnlockRoleTransTime) : d;
    co_yield Kinet::WaitForSeconds(wait);
}

void TravelController::ReleaseCharacters() {
    if (_boyAnimatorHandle.IsValid()) _boyAnimatorHandle.Release();
    if (_oldManAnimatorHandle.IsValid()) _oldManAnimatorHandle.Release();
}

Kinet::Routine AntiqueStoreStoryController::PlayPassedLevelAnimation() {
    // Started as a routine of its own so that the object's animators can begin alongside it.
    // Yielding it directly would hold them back until the characters had finished.
    Kinet::RoutineHandle characters = StartRoutine(TravelController::PlayPassedLevelAnimation());
    if (PassedLevel() == kLevelWithOwnTiming) EnableAnimators(Object(PassedLevel()), true);
    co_yield characters;
}
