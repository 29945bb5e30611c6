#pragma once
// The application root: the boot scene's component that runs the game's start-up (player
// records, reporter, the experiment package, the app-open events, sound, the tables, the splash
// and the privacy window), then the loading screen that starts the remaining services and opens
// the first scene; afterwards it holds the application's pause state and fans it out.
//
// The scene loader, the level entry, the tutorials and the home record live above this library:
// they reach the root through IGameAppPort, which the gameplay library installs. The start-up
// windows (splash, privacy, loading bar) come through IStartupWindows, which the window library
// installs. Until they are installed, stand-ins load nothing and show nothing.
// Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "game/app/base/mono_singleton.h"
#include "game/ui/i18n/i18n_manager.h"
#include "kinet/event.h"
#include "kinet/scene.h"
#include "kinet/task.h"

class IGameAppPort {
public:
    virtual ~IGameAppPort() = default;
    virtual void InitSceneController() = 0;
    virtual void InitGuideManager() = 0;
    // Opens the classic level with entry mode Normal.
    virtual void GotoClassicLevel(int levelId) = 0;
    virtual void LoadMain() = 0;
    // The scene load under way, or null.
    virtual std::shared_ptr<Kinet::AsyncOperation> AsyncLoadOperation() = 0;
    virtual bool IsLoadSuccess() = 0;
    // The scene loader's progress (0 to 1) while a load runs.
    virtual std::uint64_t SubscribeSceneLoading(std::function<void(float)> handler) = 0;
    virtual void UnsubscribeSceneLoading(std::uint64_t token) = 0;
    // Fixes the home screen's last classic level to the newest one when not yet set.
    virtual int LastClassicLevel() = 0;
    // The name of the first scene asked for ("Level classic=<id>" or "Main") is traced by the
    // root; the port only does the asking.
};

class IStartupWindows {
public:
    virtual ~IStartupWindows() = default;
    // Closes the boot scene's splash when there is one.
    virtual void CloseSplash() = 0;
    // Opens and shows the privacy window; false when it could not open.
    virtual bool ShowPrivacy() = 0;
    virtual bool IsPrivacyOpen() const = 0;
    // The player's accept on the privacy window (stores the agreement, then enters the game).
    virtual void AcceptPrivacy() = 0;
    // Opens and shows the loading window; false when it could not open.
    virtual bool ShowLoading() = 0;
    virtual void RefreshLoading(float progress) = 0;
};

class GameApp : public MonoSingleton<GameApp> {
public:
    using ApplicationPausedEvent = Kinet::Event<bool>;

    // Logged before the message when the experiment package's lookup or start fails; the start-up
    // goes on. Any other failure is logged as "GameApp start-up failed at <step>: <message>".
    static constexpr const char* kExperimentErrorPrefix = "实验库初始化失败: ";

    // (paused), raised when the application's pause state changes.
    ApplicationPausedEvent OnApplicationPausedEvent;
    // The screens' way onto the pause event of the current root: 0 (nothing subscribed) without
    // one, as in the tool runs.
    static std::uint64_t SubscribePause(std::function<void(bool)> listener);
    static void UnsubscribePause(std::uint64_t token);

    // The last pause state seen; false before any notification.
    bool IsPaused() const { return _pauseState == PauseState::Paused; }

    // Opens the loading screen and the first scene; once per start (a later call logs a warning).
    void EnterGame();
    void GoHome();
    // Forwards to the story library's hook; nothing (logged) without one.
    void GoStory(int chapterID);
    // A level scene is loaded.
    static bool IsInGameLevel();

    static void InstallPort(std::shared_ptr<IGameAppPort> port);
    static IGameAppPort& Port();
    static void InstallWindows(std::shared_ptr<IStartupWindows> windows);
    static IStartupWindows& Windows();
    static void SetStoryHook(std::function<void(int)> loadStory);
    // The language of a --language flag, applied right after the string tables load.
    static void SetLanguageOverride(std::optional<LocaleLanguage> language);
    // The language a name means (a LocaleLanguage name); none for another name.
    static std::optional<LocaleLanguage> ParseLanguage(const std::string& name);
    // The string tables in the override language (else the device's), the text system following
    // every later change; the start-up's string-table step.
    static void InitStringTables();

    // Where the start-up stands, for the command line and tests.
    bool SequenceDone() const { return _sequenceDone; }   // the 12 steps ran (or privacy waits)
    bool EnterGameDone() const { return _enterDone; }     // node 8 reported
    bool Failed() const { return !_failedStep.empty(); }
    const std::string& FailedStep() const { return _failedStep; }
    // Every value shown on the loading bar, in order (tests).
    const std::vector<float>& BarValues() const { return _barValues; }

protected:
    void Start() override;
    void OnApplicationPause(bool paused) override;
    void OnDestroy() override;

private:
    enum class PauseState { Unknown, Paused, Resumed };

    Kinet::Task<void> RunStartup();
    Kinet::Task<void> RunEnterGame();
    void Fail(const std::string& step, const std::string& message);
    // Runs a stretch of steps; a throw fails the start-up at the current step.
    bool RunStep(const std::function<void()>& steps);
    void ShowBar(float value);
    void OnSceneLoading(float progress);
    void DropLoadingHandler();
    static void ReportNode(int node);

    PauseState _pauseState = PauseState::Unknown;
    bool _started = false;
    bool _entered = false;
    bool _sequenceDone = false;
    bool _enterDone = false;
    std::string _failedStep;
    std::string _step;
    // Loading-bar state of the EnterGame run.
    float _progress = 0.0f;
    float _temp = 0.0f;
    double _startTime = 0.0;
    std::uint64_t _loadingToken = 0;
    std::vector<float> _barValues;
};
