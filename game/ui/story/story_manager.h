#pragma once
// The story mode's manager in the "Story" scene: keeps the process-wide chapter id, loads the
// current chapter's scene additively over the Story scene, makes it the active scene, finds its
// chapter controller and starts it; switches chapters without leaving the Story scene, forwards
// the chapter music and reports the app's pauses while the Story scene is open. Every way into
// the story mode goes through LoadStory. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "game/app/base/mono_singleton.h"
#include "kinet/camera.h"
#include "kinet/scene.h"

class StoryController;

class StoryManager : public MonoSingleton<StoryManager> {
public:
    // Set in the scene.
    Kinet::Ref<Kinet::Camera> MainCamera;

    // Enters the story mode at a chapter, or switches chapters inside it.
    static void LoadStory(int chapterID);
    // Going to a chapter: through the application root's GoStory when it runs, else LoadStory.
    static void GoStory(int chapterID);
    static bool InStoryScene() { return Instance() != nullptr; }
    // The current chapter id; 0 before the first LoadStory. Outlives the Story scene.
    static int StoryChapterID() { return _chapterID; }
    // Tests start from a fresh process state.
    static void ResetChapterID() { _chapterID = 0; }

    StoryController* GetStoryController() const;
    bool IsLoading() const { return _sceneLoadOp != nullptr; }
    void EnableCamera(bool on);
    void UnloadStoryChapter(int chapterID);
    void LoadStoryChapter();
    void InitStoryScene();
    void InitStoryChapter() { InitStoryScene(); }
    void PlayBackgroundMusic();
    void PauseBackgroundMusic();
    void UnpauseBackgroundMusic();

    // Makes a chapter scene loadable by name before its first load; false when it has no asset.
    static std::function<bool(const std::string&)>& SceneRegistrar();

    // The scene the pending load asked for ("" when none).
    const std::string& PendingScene() const { return _pendingScene; }

protected:
    void Start() override;
    void OnDestroy() override;

private:
    void OnSceneLoaded(Kinet::Scene scene);
    void OnPause(bool paused);
    // Opens the curtain again when no controller will: a failed load, or a scene without one.
    static void ReleaseCurtain();

    static inline int _chapterID = 0;
    std::shared_ptr<Kinet::AsyncOperation> _sceneLoadOp;
    std::string _pendingScene;
    Kinet::Ref<StoryController> _storyController;
    std::uint64_t _pauseToken = 0;
    std::uint64_t _loadedToken = 0;
    std::uint64_t _loadDoneToken = 0;
};
