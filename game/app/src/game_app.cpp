/*
 * Runs the game's start-up from first frame to first scene. Start launches RunStartup, which waits
 * for the experiments, brings up the managers in a fixed order and then either calls EnterGame or
 * shows the privacy window. RunEnterGame continues with the loading window, the remaining managers
 * and the scene load, held back until the bar is full. Both coroutines do their work in stretches
 * passed to RunStep, which turns an exception into one recorded failure under the name in _step.
 * Scenes and windows are reached through replaceable interfaces, with do-nothing versions as
 * defaults.
 */
#include "game/app/game_app.h"

#include <cstdio>
#include <exception>
#include <utility>

#include "analytics/experiment/experiment.h"
#include "framework/game_context.h"
#include "game/app/ad_manager.h"
#include "game/app/audio_manager.h"
#include "game/app/base/ab_test_manager.h"
#include "game/app/base/nuvix_debug.h"
#include "game/app/bi_report.h"
#include "game/app/data_manager.h"
#include "game/app/effect_manager.h"
#include "game/app/level_queries.h"
#include "game/app/level_readout.h"
#include "game/app/notification_manager.h"
#include "game/app/vibration_manager.h"
#include "game/level/config/config_manager.h"
#include "kinet/application.h"
#include "kinet/async.h"
#include "kinet/random.h"
#include "kinet/text_system.h"
#include "kinet/time.h"
#include "kinet/trace.h"

namespace {

// Loads nothing: EnterGame then finds no load under way and goes home, which loads nothing
// either.
class NoScenePort : public IGameAppPort {
public:
    void InitSceneController() override {}
    void InitGuideManager() override {}
    void GotoClassicLevel(int) override {}
    void LoadMain() override {}
    std::shared_ptr<Kinet::AsyncOperation> AsyncLoadOperation() override { return nullptr; }
    bool IsLoadSuccess() override { return true; }
    std::uint64_t SubscribeSceneLoading(std::function<void(float)>) override { return 0; }
    void UnsubscribeSceneLoading(std::uint64_t) override {}
    int LastClassicLevel() override { return LevelQueries::GetNewestClassicLevelID(); }
};

// Since both Show calls answer false, start-up with these defaults fails at UIPrivacy if consent
// is still missing, and otherwise at EnterGame.UILoading.
class NoStartupWindows : public IStartupWindows {
public:
    void CloseSplash() override {}
    bool ShowPrivacy() override { return false; }
    bool IsPrivacyOpen() const override { return false; }
    void AcceptPrivacy() override {}
    bool ShowLoading() override { return false; }
    void RefreshLoading(float) override {}
};

// A static inside a function is built at first use, so the slot is ready however early InstallPort
// or Port is called. The three slots below work the same way.
std::shared_ptr<IGameAppPort>& PortSlot() {
    static std::shared_ptr<IGameAppPort> port = std::make_shared<NoScenePort>();
    return port;
}

std::shared_ptr<IStartupWindows>& WindowsSlot() {
    static std::shared_ptr<IStartupWindows> windows = std::make_shared<NoStartupWindows>();
    return windows;
}

std::function<void(int)>& StoryHook() {
    static std::function<void(int)> hook;
    return hook;
}

std::optional<LocaleLanguage>& LanguageOverride() {
    static std::optional<LocaleLanguage> language;
    return language;
}

std::string Seconds(double t) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", t);
    return text;
}

void FollowLanguage(LocaleLanguage language) {
    Kinet::TextSystem::Get().SetLanguage(Kinet::LanguageTag(LocaleLanguageName(language)));
}

}  // namespace

void GameApp::InitStringTables() {
    I18nManager& i18n = I18nManager::Instance();
    i18n.Init();
    // The override is applied after Init, so it wins over whatever language Init settled on.
    if (LanguageOverride()) i18n.ChangeToLocaleLanguage(*LanguageOverride());
    // Called directly once, because the subscription below comes too late to hear of the language
    // chosen above.
    FollowLanguage(i18n.CurrentLocaleLanguage());
    static bool following = false;
    // The static flag keeps a second call of InitStringTables from subscribing again, which would
    // set the text language twice on each change.
    if (!following) i18n.OnLanguageChangedEvent.Subscribe(&FollowLanguage);
    following = true;
}

namespace {

// An exception_ptr cannot be read directly; rethrowing it is the way to reach what(). Anything not
// derived from std::exception gets a fixed text.
std::string MessageOf(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

}  // namespace

void GameApp::InstallPort(std::shared_ptr<IGameAppPort> port) {
    // Installing null brings back the do-nothing port, so Port() can dereference the slot without
    // a check. InstallWindows follows the same rule.
    PortSlot() = port ? std::move(port) : std::make_shared<NoScenePort>();
}
IGameAppPort& GameApp::Port() { return *PortSlot(); }
void GameApp::InstallWindows(std::shared_ptr<IStartupWindows> windows) {
    WindowsSlot() = windows ? std::move(windows) : std::make_shared<NoStartupWindows>();
}
IStartupWindows& GameApp::Windows() { return *WindowsSlot(); }
void GameApp::SetStoryHook(std::function<void(int)> loadStory) { StoryHook() = std::move(loadStory); }
void GameApp::SetLanguageOverride(std::optional<LocaleLanguage> language) { LanguageOverride() = language; }

std::optional<LocaleLanguage> GameApp::ParseLanguage(const std::string& name) {
    // The search starts at 1, so the language with value 0 cannot be chosen by name. The name has
    // to match exactly, including case.
    for (int value = 1; value <= static_cast<int>(LocaleLanguage::English); ++value) {
        const auto language = static_cast<LocaleLanguage>(value);
        if (LocaleLanguageName(language) == name) return language;
    }
    return std::nullopt;
}

bool GameApp::IsInGameLevel() { return LevelReadout::Current() != nullptr; }

void GameApp::Start() {
    Kinet::Application::SetTargetFrameRate(60);
    // The frame rate is set on each call, but the start-up coroutine is launched just once per
    // object.
    if (_started) return;
    _started = true;
    Kinet::Forget(RunStartup());
}

void GameApp::OnDestroy() {
    // The handler leaves the port before this object goes, so scene progress no longer calls into
    // it.
    DropLoadingHandler();
    MonoSingleton<GameApp>::OnDestroy();
}

void GameApp::OnApplicationPause(bool paused) {
    // The host reports only changes, and no resume at launch: the first notification always
    // passes, whichever state it brings.
    const PauseState state = paused ? PauseState::Paused : PauseState::Resumed;
    if (state == _pauseState) return;
    _pauseState = state;
    if (OnApplicationPausedEvent.Count() > 0) OnApplicationPausedEvent.Raise(paused);
}

std::uint64_t GameApp::SubscribePause(std::function<void(bool)> listener) {
    GameApp* root = Instance();
    // Without an instance the token is 0, which UnsubscribePause treats as nothing to remove, so
    // callers can pass back whatever they got.
    return root ? root->OnApplicationPausedEvent.Subscribe(std::move(listener)) : 0;
}

void GameApp::UnsubscribePause(std::uint64_t token) {
    if (GameApp* root = Instance(); root && token != 0) root->OnApplicationPausedEvent.Unsubscribe(token);
}

void GameApp::GoHome() { Port().LoadMain(); }

void GameApp::GoStory(int chapterID) {
    if (!StoryHook()) {
        NuvixDebug::LogError("GameApp GoStory: no story scene in this build");
        return;
    }
    StoryHook()(chapterID);
}

// Nodes 1 to 3 are reported by RunStartup and 4 to 8 by RunEnterGame; the last one seen shows how
// far a launch came.
void GameApp::ReportNode(int node) {
    Kinet::Trace::Line("startup", "node " + std::to_string(node) + " t=" + Seconds(Kinet::Time::timeAsDouble()));
    BiReport::Instance().ReportGameConfigInit(node);
}

void GameApp::Fail(const std::string& step, const std::string& message) {
    // The first failure is the one kept; a later one would hide the step where things went wrong.
    if (Failed()) return;
    _failedStep = step;
    DropLoadingHandler();
    NuvixDebug::LogError("GameApp start-up failed at " + step + ": " + message);
    Kinet::Trace::Line("startup", "failed at " + step + ": " + message);
}

namespace {

// Resolves the experiment package and waits for its start. The waits are the frame loop's own,
// so that a run ending meanwhile cancels them; the init task then completes at once.
Kinet::Task<void> WaitForExperiments() {
    auto experiments = Terravel::GameServices::GameContext::Resolve<Terravel::Experiment::IGroupExperiment>();
    // This exception does not end start-up: it is stored in the task, and RunStartup logs it and
    // goes on.
    if (!experiments) throw std::runtime_error("no experiment package is registered");
    using Terravel::GameServices::Status;
    for (Status status = experiments->CurrentStatus(); status != Status::Initialized && status != Status::InitializeFailed;
         status = experiments->CurrentStatus())
        co_await Kinet::NextFrame();
    // Failure goes on like Success; the package decides how long its start takes.
    (void)co_await experiments->InitTask();
}

}  // namespace

// The steps set _step as they go, so the catch names the one that was running. If audio->Init()
// throws, the failure is recorded at "AudioManager" and the rest of the stretch is skipped. False
// tells the coroutine to end.
bool GameApp::RunStep(const std::function<void()>& steps) {
    try {
        steps();
        return true;
    } catch (...) {
        Fail(_step, MessageOf(std::current_exception()));
        return false;
    }
}

// No try block spans an await: each stretch between two waits runs inside RunStep.
Kinet::Task<void> GameApp::RunStartup() {
    // The object can be destroyed during a wait, so self is tested after each one before any
    // member is touched.
    Kinet::Ref<GameApp> self(this);
    const bool ready = RunStep([this] {
        _step = "DataManager.Init";
        if (!DataManager::Instance().IsInitialized()) DataManager::Instance().Init();
        _step = "BiReport.Init";
        BiReport::Instance().Init();
    });
    if (!ready) co_return;
    // The task is polled frame by frame instead of being awaited, so an exception stays inside it
    // and can be examined below rather than thrown here.
    Kinet::Task<void> experiments = WaitForExperiments();
    while (!experiments.IsCompleted()) co_await Kinet::NextFrame();
    // A cancelled wait means the run is ending, so start-up stops quietly; a faulted one is merely
    // logged.
    if (self.Get() == nullptr || experiments.IsCanceled()) co_return;
    if (experiments.IsFaulted())
        NuvixDebug::LogError(std::string(kExperimentErrorPrefix) + MessageOf(experiments.Exception()));
    RunStep([this] {
        _step = "BiReport.AppOpen";
        BiReport& bi = BiReport::Instance();
        bi.ReportAppFirstOpenIfNeeded();
        bi.ReportAppUpdateIfNeeded();
        bi.ReportAppOpen();
        bi.ReportPushClickIfNeeded(false);
        // The asset catalogue is read synchronously: its initialisation is done already.
        ReportNode(1);
        _step = "AudioManager";
        AudioManager* audio = AudioManager::Instance();
        // An instance that already exists is used as it is; the resource is loaded only when there
        // is none.
        if (audio == nullptr) audio = AudioManager::CreateInstanceFromResourcePath("AudioManager");
        if (audio == nullptr) throw std::runtime_error("no instantiable AudioManager asset");
        // The boot scene's managers outlive the scene loads.
        Kinet::Object::DontDestroyOnLoad(audio->gameObject());
        audio->Init();
        ReportNode(2);
        _step = "AbTestManager.Init";
        AbTestManager::Instance().Init();
        _step = "I18nManager.Init";
        InitStringTables();
        _step = "ConfigManager.Init";
        Nuvix::Config::ConfigManager::Instance().Init();
        ReportNode(3);
        _step = "UISplash";
        Windows().CloseSplash();
        _step = "UIPrivacy";
        _sequenceDone = true;
        // Without consent this coroutine ends once the window is shown. EnterGame then has to be
        // called from outside, after the player agrees.
        if (DataManager::Instance().SettingData().IsPrivacyAgreed()) {
            EnterGame();
            return;
        }
        if (!Windows().ShowPrivacy()) throw std::runtime_error("the privacy window could not open");
        Kinet::Trace::Line("startup", "privacy window shown");
    });
}

void GameApp::EnterGame() {
    // The flag is not cleared again in this code, so a second call, such as a double tap on the
    // agree button, cannot start a second load.
    if (_entered) {
        NuvixDebug::LogWarning("GameApp EnterGame: the game is already being entered");
        return;
    }
    _entered = true;
    Kinet::Forget(RunEnterGame());
}

void GameApp::ShowBar(float value) {
    _progress = value;
    _barValues.push_back(value);
    Windows().RefreshLoading(value);
}

void GameApp::OnSceneLoading(float p) {
    // Scene progress fills the part of the bar still left above _temp. With _temp = 0.6, p = 0.5
    // shows 0.6 + 0.4 * 0.5 = 0.8.
    ShowBar(_temp + (1.0f - _temp) * p);
    if (p >= 0.9f) {
        // From 0.9 on the handler is removed and the bar rests at 0.99; the last step to 1 belongs
        // to RunEnterGame.
        DropLoadingHandler();
        ShowBar(0.99f);
    }
}

void GameApp::DropLoadingHandler() {
    // Token 0 means no subscription, so this can be called again at no cost, as it is from
    // progress, failure, destruction and the normal end.
    if (_loadingToken == 0) return;
    Port().UnsubscribeSceneLoading(_loadingToken);
    _loadingToken = 0;
}

Kinet::Task<void> GameApp::RunEnterGame() {
    Kinet::Ref<GameApp> self(this);
    // Lives in the coroutine's frame, because one stretch stores the operation and a later one
    // activates it.
    std::shared_ptr<Kinet::AsyncOperation> operation;
    if (!RunStep([this] {
            _step = "EnterGame.UILoading";
            _startTime = Kinet::Time::timeAsDouble();
            Kinet::Trace::Line("startup", "enter game t=" + Seconds(_startTime));
            if (!Windows().ShowLoading()) throw std::runtime_error("the loading window could not open");
            ShowBar(Kinet::Random::Range(0.1f, 0.3f));
        }))
        co_return;
    co_await Kinet::Delay(100);
    if (!self.Get()) co_return;
    if (!RunStep([this] {
            ReportNode(4);
            _step = "EffectManager";
            EffectManager* effects = EffectManager::Instance();
            if (effects == nullptr) effects = EffectManager::CreateInstanceFromResourcePath("EffectManager");
            if (effects == nullptr) throw std::runtime_error("no instantiable EffectManager asset");
            Kinet::Object::DontDestroyOnLoad(effects->gameObject());
            ReportNode(5);
            _step = "VibrationManager.Init";
            VibrationManager::Instance().Init();
            _step = "SceneController.Init";
            Port().InitSceneController();
            _step = "GuideManager.Init";
            Port().InitGuideManager();
            _step = "NotificationManager.Init";
            NotificationManager::Instance().Init();
            _step = "AdManager.Init";
            AdManager::Instance().Init();
            _step = "UserData.CheckNewSkinUnlocked";
            DataManager::Instance().UserData().CheckNewSkinUnlocked();
            ReportNode(6);
            ShowBar(Kinet::Random::Range(0.5f, 0.65f));
        }))
        co_return;
    co_await Kinet::Delay(100);
    if (!self.Get()) co_return;
    if (!RunStep([this, self, &operation] {
            _step = "EnterGame.Load";
            // The value shown so far becomes the base for OnSceneLoading, so the bar goes on from
            // there and does not jump back.
            _temp = _progress;
            // Subscribed before the load is requested, so that progress reported right at the
            // start is not lost. The handler holds a weak handle, as the port may keep it longer
            // than this object lives.
            _loadingToken = Port().SubscribeSceneLoading([self](float p) {
                if (GameApp* app = self.Get()) app->OnSceneLoading(p);
            });
            const int newest = LevelQueries::GetNewestClassicLevelID();
            // Players whose newest level is 5 or lower go straight into that level; from 6 on the
            // home scene comes first.
            if (newest < 6) {
                Kinet::Trace::Line("startup", "first scene Level classic=" + std::to_string(newest));
                Port().GotoClassicLevel(newest);
            } else {
                Kinet::Trace::Line("startup", "first scene Main");
                Port().LoadMain();
            }
            operation = Port().AsyncLoadOperation();
            if (!operation) {
                // The entry refused the level and loaded nothing: the home scene instead.
                NuvixDebug::LogError("GameApp EnterGame: no scene load under way for classic level " +
                                     std::to_string(newest) + "; loading the home scene");
                if (newest < 6) Kinet::Trace::Line("startup", "first scene Main");
                Port().LoadMain();
                operation = Port().AsyncLoadOperation();
            }
            // Holds the finished scene back until the bar has reached 1; the last stretch lets it
            // go. The operation may still be null here, as with the do-nothing port.
            if (operation) operation->SetAllowSceneActivation(false);
        }))
        co_return;
    for (bool loaded = false;;) {
        // The query runs inside RunStep as well, so an exception from the port is recorded as a
        // failure of EnterGame.Load.
        if (!RunStep([&loaded] { loaded = Port().IsLoadSuccess(); })) co_return;
        if (loaded) break;
        co_await Kinet::NextFrame();
        if (!self.Get()) co_return;
    }
    if (!RunStep([] { ReportNode(7); })) co_return;
    const double elapsed = Kinet::Time::timeAsDouble() - _startTime;
    // Keeps the loading window up for at least two seconds from _startTime. After 1.25 s, the wait
    // is 2000 - 1250 = 750 ms.
    if (elapsed < 2.0) {
        co_await Kinet::Delay(2000 - static_cast<int>(elapsed * 1000.0));
        if (!self.Get()) co_return;
    }
    // Removed before the bar is set to 1, so a late progress call cannot pull it back.
    DropLoadingHandler();
    ShowBar(1.0f);
    co_await Kinet::Delay(100);
    if (!self.Get()) co_return;
    // _enterDone is set last, so it stays unset if activation or one of the calls after it throws.
    RunStep([this, &operation] {
        _step = "EnterGame.Activation";
        if (operation) operation->SetAllowSceneActivation(true);
        ReportNode(8);
        _step = "MainManager.LastClassicLevel";
        (void)Port().LastClassicLevel();
        _enterDone = true;
    });
}
