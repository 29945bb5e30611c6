#pragma once
// The controller of one chapter scene: shows the chapter as the player's story progress has it
// (passed levels built, the newest level as a dotted outline with its tap target, the characters
// placed), plays the build sequence of a level just passed with its dialogues and camera moves,
// then opens the chapter display. It owns the chapter music and the story camera. Found and
// started by the story manager once its scene has loaded. Main thread only.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "game/level/config/config_tables.h"
#include "kinet/animation.h"
#include "kinet/assets.h"
#include "kinet/camera.h"
#include "kinet/objects.h"
#include "kinet/routine.h"

class StoryCameraController;

class StoryController : public Kinet::Component {
public:
    // Set in the scene.
    Kinet::Ref<Kinet::Camera> MainCamera;
    Kinet::Ref<Kinet::GameObject> SceneObjRoot;

    StoryController();
    ~StoryController() override;

    // Starts the chapter; the story manager calls it once the scene has loaded.
    void Init();
    void PlayBackgroundMusic();
    void PauseBackgroundMusic();
    void UnpauseBackgroundMusic();

    virtual std::string GetBackgroundMusicName() const { return "se_meta_story_bgm"; }
    virtual float GetBuildEffectScale() const { return 1.0f; }
    virtual float GetBackgroundMusicVolume() const { return 1.0f; }
    virtual int GetPerson1IconIndex() const { return 0; }
    virtual int GetPerson2IconIndex() const { return 1; }

    const std::map<int, Nuvix::Config::StorySceneDetail>& StorySceneDetailConfig() const { return _config; }
    // Every level of the chapter has an entry; null for a level without a row or object.
    const std::map<int, Kinet::Ref<Kinet::GameObject>>& StoryLevelObjects() const { return _objects; }
    const std::map<int, Kinet::Ref<Kinet::GameObject>>& DottedOutlineSprites() const { return _outlines; }
    StoryCameraController* CameraController() const { return _cameraController.get(); }
    int StartLevelID() const { return _startLevelID; }
    int EndLevelID() const { return _endLevelID; }
    // True once the interactive sequence has run to its end.
    bool SequenceDone() const { return _sequenceDone; }

    // What an animator will play, in seconds: its first layer's clips that have a state.
    static float GetAnimationDuration(const Kinet::Animator* animator);

protected:
    void Update() override;
    void OnDestroy() override;

    virtual void PreInit() {}
    virtual void InitPlayer() {}
    virtual Kinet::Routine PlayBuildAnimation();
    virtual Kinet::Routine PlayUnlockedObjectsAnimation();
    virtual Kinet::Routine PlayCameraTransitionAnimation(glm::vec3 position, float size);
    virtual Kinet::Routine PlayPassedLevelAnimation();
    virtual void ShowPassedLevelChat();
    virtual void ReleaseCharacters() {}

    void InitConfig();
    void InitSceneObjects();
    void InitCamera();
    Kinet::Routine StartInteractiveProcess();
    void ShowUnlockedLevelChat();
    void ShowNewestLevelTip();
    Kinet::Routine ShowChapterCompleted();
    bool HasUnlockedObjectsAnimation() const;
    // Builds a dialogue from a row's two lines ("first" 1: boy first) and shows it.
    void ShowChat(const Nuvix::Config::StorySceneDetail* row, int boyText, int grandpaText, int boyFirst);
    static void EnableAnimators(Kinet::GameObject* object, bool on);

    const Nuvix::Config::StorySceneDetail* Row(int levelID) const;
    Kinet::GameObject* Object(int levelID) const;
    // The newly passed level (-1 when none) and the newest level, as the sequence read them.
    int PassedLevel() const;
    static int NewestLevel();

private:
    Kinet::Routine StartAfterCurtain();

    std::map<int, Nuvix::Config::StorySceneDetail> _config;
    std::map<int, Kinet::Ref<Kinet::GameObject>> _objects;
    std::map<int, Kinet::Ref<Kinet::GameObject>> _outlines;
    int _startLevelID = -1;
    int _endLevelID = -1;
    std::unique_ptr<StoryCameraController> _cameraController;
    bool _sequenceDone = false;
    bool _shutDown = false;
    bool _initCalled = false;
};

// Two animated characters, a boy and a grandpa.
class TravelController : public StoryController {
public:
    Kinet::Ref<Kinet::Animator> BoyAnimator;
    Kinet::Ref<Kinet::Animator> OldManAnimator;

    // How the characters' controllers load (tests swap it); by default the asset catalogue.
    using ControllerLoader = std::function<Kinet::AssetHandle<std::shared_ptr<Kinet::AnimatorController>>(const std::string&)>;
    static ControllerLoader& Loader();

protected:
    void InitPlayer() override;
    Kinet::Routine PlayPassedLevelAnimation() override;
    void ReleaseCharacters() override;
    // Gives the animator the controller at `address`; false (logged) when it cannot be loaded,
    // which keeps the current controller.
    bool LoadController(Kinet::Animator* animator, Kinet::AssetHandle<std::shared_ptr<Kinet::AnimatorController>>& handle,
                        const std::string& address);

    Kinet::AssetHandle<std::shared_ptr<Kinet::AnimatorController>> _boyAnimatorHandle;
    Kinet::AssetHandle<std::shared_ptr<Kinet::AnimatorController>> _oldManAnimatorHandle;
};

// The same characters with another music, look and build effect; level 208's object moves with
// the characters' finishing animation.
class AntiqueStoreStoryController : public TravelController {
public:
    std::string GetBackgroundMusicName() const override { return "se_meta_story_bgm_2"; }
    float GetBuildEffectScale() const override { return 0.65f; }
    float GetBackgroundMusicVolume() const override { return 0.35f; }
    int GetPerson1IconIndex() const override { return 2; }

protected:
    Kinet::Routine PlayPassedLevelAnimation() override;
};
