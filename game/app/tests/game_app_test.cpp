// The application root's start-up on the virtual clock, with a scene port and start-up windows
// of the test's own: the nodes and their times, the first scene, the loading bar, the
// experiment package's wait, the pause fan-out and the failures.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app_test_support.h"
#include "analytics/experiment/experiment.h"
#include "framework/game_context.h"
#include "framework/testing.h"
#include "game/app/audio_manager.h"
#include "game/app/base/mono_singleton.h"
#include "game/app/base/text_assets.h"
#include "game/app/effect_manager.h"
#include "game/app/game_app.h"
#include "game/app/level_readout.h"
#include "kinet/assets.h"
#include "kinet/audio.h"
#include "kinet/console.h"
#include "kinet/host.h"
#include "kinet/time.h"
#include "kinet/trace.h"

#ifndef ZORRIN_ASSETS_SOURCE_DIR
#error "ZORRIN_ASSETS_SOURCE_DIR names the source tree's assets"
#endif

namespace {

namespace GS = Terravel::GameServices;

// The experiment package: its init task completes, throws or never completes, as told.
class FakeExperiments final : public GS::IPackageAPI, public Terravel::Experiment::IGroupExperiment {
public:
    // Throw fails inside the InitTask call itself, while Never returns a task that stays pending
    // and keeps the status at Initializing.
    enum class Mode { Complete, Throw, Never };
    explicit FakeExperiments(Mode mode) : mode_(mode) {}
    void Init() override {}
    bool AutoInit() const override { return false; }
    bool Enable() const override { return true; }
    std::string Id() const override { return "FakeExperiments"; }
    // Throw mode still reports Initialized, so a start-up that looked only at the status would
    // miss that failure. Only Never looks unfinished here.
    GS::Status CurrentStatus() const override {
        return mode_ == Mode::Never ? GS::Status::Initializing : GS::Status::Initialized;
    }
    // Complete returns a finished task whose result is Failure, so the tests that use it also show
    // that a Failure result does not stop the start-up. Throw raises before any task exists, so
    // the caller has to guard the call as well as the await.
    Kinet::Task<GS::InitResult> InitTask() override {
        if (mode_ == Mode::Throw) throw std::runtime_error("grouping table unreadable");
        if (mode_ == Mode::Never) return never_.GetTask();
        return Kinet::Task<GS::InitResult>::FromResult(GS::InitResult::Failure);
    }

private:
    Mode mode_;
    Kinet::TaskCompletionSource<GS::InitResult> never_;
};

// A scene loader whose loads reach 0.9 linearly over `loadSeconds`, then wait for activation.
class FakePort final : public IGameAppPort {
public:
    double loadSeconds = 0.5;
    // A refused level leaves operation_ null and loads empty, which is how the port says that no
    // load is under way.
    bool refuseLevels = false;
    bool throwAtSceneInit = false;
    std::vector<std::string> loads;
    // Stays at -1 until a load first reaches 0.9. A later load on the same port would not
    // overwrite it.
    double loadEnd = -1.0;  // the game-clock time the load reached 0.9

    // The frame callback captures this, so it must be removed before the port goes away.
    ~FakePort() override { Stop(); }
    // Can be called repeatedly: an id of 0 means no callback is registered, and the id is cleared
    // after removal.
    void Stop() {
        if (callback_) Kinet::Host::RemoveFrameCallback(callback_);
        callback_ = 0;
    }
    void InitSceneController() override {
        if (throwAtSceneInit) throw std::runtime_error("scene notifications unavailable");
    }
    void InitGuideManager() override {}
    void GotoClassicLevel(int levelId) override {
        if (refuseLevels) return;
        Begin("Level classic=" + std::to_string(levelId));
    }
    void LoadMain() override { Begin("Main"); }
    std::shared_ptr<Kinet::AsyncOperation> AsyncLoadOperation() override { return operation_; }
    // A null operation counts as not loaded. The comparison is made in float because the progress
    // is stored as float, and 0.9 narrowed to float equals 0.9f exactly.
    bool IsLoadSuccess() override { return operation_ && operation_->Progress() >= 0.9f; }
    std::uint64_t SubscribeSceneLoading(std::function<void(float)> handler) override {
        return loading.Subscribe(std::move(handler));
    }
    void UnsubscribeSceneLoading(std::uint64_t token) override { loading.Unsubscribe(token); }
    int LastClassicLevel() override { return 0; }

    Kinet::Event<float> loading;
    bool activated = false;

private:
    // Starts a load in place of any earlier one. Stop removes the previous callback before the new
    // one is added, so a single callback drives the current operation, and the start time is fixed
    // here so progress counts from the request.
    void Begin(std::string name) {
        loads.push_back(std::move(name));
        operation_ = std::make_shared<Kinet::AsyncOperation>();
        const double start = Kinet::Time::timeAsDouble();
        Stop();
        callback_ = Kinet::Host::AddFrameCallback(Kinet::FramePhase::Update, [this, start] {
            if (!operation_) return;
            // With loadSeconds = 3.0, one second in gives 0.9 * 1 / 3 = 0.3. The cap holds the
            // value at 0.9 when a frame lands past the end of the load.
            const double p = std::min(0.9, 0.9 * (Kinet::Time::timeAsDouble() - start) / loadSeconds);
            // The frame that reaches 0.9 only reports 0.9. Activation is looked at from the next
            // frame on, and until it is allowed nothing more is raised.
            if (operation_->Progress() < 0.9f) {
                operation_->SetProgress(static_cast<float>(p));
                if (p >= 0.9 && loadEnd < 0) loadEnd = Kinet::Time::timeAsDouble();
                loading.Raise(static_cast<float>(p));
            } else if (operation_->AllowSceneActivation()) {
                activated = true;
                loading.Raise(1.0f);
                // Removing the callback here means that 1.0 is raised once per load.
                Stop();
            }
        });
    }
    std::shared_ptr<Kinet::AsyncOperation> operation_;
    Kinet::Host::CallbackId callback_ = 0;
};

class FakeWindows final : public IStartupWindows {
public:
    bool splashClosed = false;
    bool privacyOpen = false;
    bool privacyOpens = true;
    int loadingOpened = 0;
    void CloseSplash() override { splashClosed = true; }
    // Assigns and returns in one step: the result tells the caller whether the window really
    // opened.
    bool ShowPrivacy() override { return privacyOpen = privacyOpens; }
    bool IsPrivacyOpen() const override { return privacyOpen; }
    // Plays the player's tap. The agreement is stored before EnterGame is called, so the root
    // finds it already set, and a GameApp must exist by then.
    void AcceptPrivacy() override {
        privacyOpen = false;
        DataManager::Instance().SettingData().PrivacyAgreed = true;
        GameApp::Instance()->EnterGame();
    }
    bool ShowLoading() override {
        ++loadingOpened;
        return true;
    }
    // The bar's values are read from GameApp::BarValues instead, so nothing is kept here.
    void RefreshLoading(float) override {}
};

// Passes the shipped tables through but one, which it replaces.
class TablesWithOneReplaced final : public ITextAssetSource {
public:
    TablesWithOneReplaced(std::string address, std::string text) : address_(std::move(address)), text_(std::move(text)) {}
    std::optional<TextAsset> Load(std::string_view address) override { return Swap(catalog_.Load(address)); }
    // Existence is answered by the catalog alone, so replacing an address the catalog lacks does
    // not make it appear.
    bool Exists(std::string_view address) override { return catalog_.Exists(address); }
    // Tables fetched by label get the same replacement as tables fetched by address. Each asset
    // goes into Swap as a filled optional and comes back filled, so the dereference always has a
    // value.
    std::vector<TextAsset> LoadLabel(std::string_view label) override {
        auto assets = catalog_.LoadLabel(label);
        for (auto& asset : assets) asset = *Swap(asset);
        return assets;
    }

private:
    // Only the bytes change; the asset keeps its address. An empty optional passes through, so a
    // missing table stays missing.
    std::optional<TextAsset> Swap(std::optional<TextAsset> asset) {
        if (asset && asset->Address == address_) asset->Bytes.assign(text_.begin(), text_.end());
        return asset;
    }
    CatalogTextAssets catalog_;
    std::string address_, text_;
};

// The engine's pause callback, reached directly: the host reports only changes, so a first
// resume or a repeated state never comes through it.
class PausableApp : public GameApp {
public:
    void Notify(bool paused) { OnApplicationPause(paused); }
};

// One parsed "startup: node" trace line: the node's number and the time printed with it.
struct Node {
    int node;
    double t;
};

class GameAppTest : public AppTest::Fixture {
protected:
    // The timeline test's tolerance of 0.021 s is this 0.02 s step plus a little for rounding.
    void BeforeBoot() override { options_.fixedDeltaTime = 0.02; }
    // Some tests call TearDown and SetUp again for each case in their tables, so everything
    // recorded by an earlier case is cleared here rather than left to the constructor.
    void SetUp() override {
        AppTest::Fixture::SetUp();
        GS::Testing::ResetFramework();
        lines_.clear();
        nodes_.clear();
        enterTime_ = -1;
        // Saved before the root is changed, so that TearDown can put it back even when a test has
        // moved the root again.
        previousRoot_ = Kinet::Application::AssetsPath();
        Kinet::Assets::SetRoot(ZORRIN_ASSETS_SOURCE_DIR);
        // The shipped tables replace the fixture's small ones.
        AppTest::SetTables({}, {});
        Kinet::Audio::Open({true});
        // A fresh port and fresh windows for each set-up start every count and flag from its
        // default. They are installed before any GameApp is created.
        port_ = std::make_shared<FakePort>();
        windows_ = std::make_shared<FakeWindows>();
        GameApp::InstallPort(port_);
        GameApp::InstallWindows(windows_);
        AudioManager::RegisterTypes();
        EffectManager::RegisterTypes();
        // Builds the manager in code, so the start-up needs no prefab asset for it. The template
        // is created first because the manager's field points at it, and it is inactive so that it
        // serves only as a pattern.
        PrefabFactories::Register("AudioManager", [] {
            auto* templ = Kinet::GameObject::Create("AudioObject");
            templ->AddComponent<Kinet::AudioSource>();
            templ->AddComponent<AudioObject>();
            templ->SetActive(false);
            auto* object = Kinet::GameObject::Create("AudioManager");
            object->AddComponent<AudioManager>()->AudioObjectTemplate.object = templ;
            return object;
        });
        PrefabFactories::Register("EffectManager", [] {
            auto* object = Kinet::GameObject::Create("EffectManager");
            object->AddComponent<EffectManager>();
            return object;
        });
        // Tracing is on before a test creates the root, so node 1 is not missed.
        Kinet::Trace::Enable("startup");
        Kinet::Trace::SetSink([this](const std::string& line) {
            lines_.push_back(line);
            int node = 0;
            double t = 0;
            // sscanf returns 2 only if the text, the number and the time all match: "startup: node
            // 4 t=1.25" becomes {4, 1.25}. Other startup lines are kept in lines_ alone, where Has
            // can find them.
            if (std::sscanf(line.c_str(), "startup: node %d t=%lf", &node, &t) == 2) nodes_.push_back({node, t});
            if (std::sscanf(line.c_str(), "startup: enter game t=%lf", &t) == 1) enterTime_ = t;
        });
    }
    // The port's callback is removed before the host is reset. The trace is reset because its sink
    // captures this fixture, and the null source, port and windows drop whatever a test installed.
    void TearDown() override {
        port_->Stop();
        Kinet::Host::ResetForTests();
        Kinet::Trace::Reset();
        PrefabFactories::Unregister("AudioManager");
        PrefabFactories::Unregister("EffectManager");
        TextAssets::SetSource(nullptr);
        GameApp::InstallPort(nullptr);
        GameApp::InstallWindows(nullptr);
        Kinet::Audio::Close();
        Kinet::Assets::SetRoot(previousRoot_);
        GS::Testing::ResetFramework();
        AppTest::Fixture::TearDown();
    }
    // Call this before Boot: the start-up waits for the package ahead of its first node.
    void Experiments(FakeExperiments::Mode mode) {
        GS::GameContext::RegisterPackage(std::make_shared<FakeExperiments>(mode));
    }
    // The player's records before the start-up reads them.
    void Player(bool privacyAgreed, int passedClassic) {
        DataManager::Instance().Init();
        DataManager::Instance().SettingData().PrivacyAgreed = privacyAgreed;
        DataManager::Instance().UserData().PassedClassicLevelID = passedClassic;
    }
    // Runs a single frame, so the start-up has only begun on return. Callers run further frames or
    // wait for EnterGameDone.
    GameApp* Boot() {
        auto* object = Kinet::GameObject::Create("GameApp");
        GameApp* app = object->AddComponent<GameApp>();
        Kinet::Host::RunFrames(1);
        return app;
    }
    bool Has(const std::string& text) const {
        for (const auto& line : lines_)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    std::vector<int> NodeNumbers() const {
        std::vector<int> out;
        for (const auto& n : nodes_) out.push_back(n.node);
        return out;
    }
    // A node that was never logged gives -1, which is far from any expected time and so fails the
    // comparison.
    double NodeTime(int node) const {
        for (const auto& n : nodes_)
            if (n.node == node) return n.t;
        return -1;
    }

public:
    // These members are public because the failure table's lambdas reach them through a
    // GameAppTest reference, and a derived test class may not use protected members through a
    // reference to its base.
    std::string NoAssets() const { return Path("no-assets"); }
    std::shared_ptr<FakePort> port_;
    std::shared_ptr<FakeWindows> windows_;
    std::vector<std::string> lines_;
    std::vector<Node> nodes_;
    double enterTime_ = -1;
    std::string previousRoot_;
};

TEST_F(GameAppTest, TimelinesOverPrivacyNewestLevelAndLoadTime) {
    // The cases lie on both sides of two limits: newest level 5 is entered directly while 6 goes
    // to Main, and loads of 0.5 s and 3.0 s fall below and above the 2 s minimum of the loading
    // screen.
    struct Case {
        bool agreed;
        int passed;  // newest classic level = passed + 1
        double load;
        const char* scene;
    };
    const Case cases[] = {
        {true, 4, 0.5, "Level classic=5"},  {true, 4, 3.0, "Level classic=5"}, {true, 5, 0.5, "Main"},
        {true, 5, 3.0, "Main"},             {false, 4, 0.5, "Level classic=5"}, {false, 5, 3.0, "Main"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.scene) + (c.agreed ? " agreed" : " accepted later") + " load " +
                     std::to_string(c.load));
        // The framework has already called SetUp once, so each case tears down first. The last
        // case's set-up is matched by the framework's final TearDown.
        TearDown();
        SetUp();
        Experiments(FakeExperiments::Mode::Complete);
        Player(c.agreed, c.passed);
        // Set before Boot, since the load can begin as soon as frames run.
        port_->loadSeconds = c.load;
        GameApp* app = Boot();
        Kinet::Host::RunFrames(30);
        EXPECT_TRUE(windows_->splashClosed);
        if (!c.agreed) {
            // Nodes 1-3, then nothing until the player accepts.
            EXPECT_EQ(NodeNumbers(), (std::vector<int>{1, 2, 3}));
            EXPECT_TRUE(Has("startup: privacy window shown"));
            // A long wait adds no node, so no timeout lets the player past the privacy window.
            Kinet::Host::RunFrames(300);
            EXPECT_EQ(NodeNumbers().size(), 3u);
            windows_->AcceptPrivacy();
        }
        ASSERT_TRUE(Kinet::Host::RunUntil([&] { return app->EnterGameDone(); }, 1000));
        EXPECT_EQ(NodeNumbers(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
        // Comparing the whole list also proves that just one load was requested.
        ASSERT_EQ(port_->loads, std::vector<std::string>{c.scene});
        EXPECT_TRUE(Has(std::string("startup: first scene ") + c.scene));
        // The loading screen stays at least 2 s; the bar shows 1 for 100 ms before activation.
        const double expected = c.load < 2.0 ? enterTime_ + 2.1 : port_->loadEnd + 0.1;
        // For a 0.5 s load the minimum decides: 2.0 + 0.1 = 2.1 s after entering. For a 3.0 s load
        // the end of the load decides, plus 0.1 s. Both loads are far enough from 2 s that the
        // short delay before loading starts cannot change which rule applies.
        EXPECT_NEAR(NodeTime(8), expected, 0.021);
        EXPECT_NEAR(NodeTime(4), enterTime_ + 0.1, 0.021);
        // The port sees the permission to activate in its own Update callback, which may run a
        // frame after node 8 is logged.
        Kinet::Host::RunFrames(2);
        EXPECT_TRUE(port_->activated);
        EXPECT_EQ(windows_->loadingOpened, 1);
    }
}

TEST_F(GameAppTest, TheBarNeverMovesBackwards) {
    Experiments(FakeExperiments::Mode::Complete);
    Player(true, 0);
    port_->loadSeconds = 1.0;
    GameApp* app = Boot();
    ASSERT_TRUE(Kinet::Host::RunUntil([&] { return app->EnterGameDone(); }, 1000));
    const std::vector<float>& bar = app->BarValues();
    // Two opening values, at least one that follows the load, then 0.99 and 1. Asserted because
    // the indexing below relies on it.
    ASSERT_GE(bar.size(), 5u);
    // The first two values are checked against ranges, 0.1 to 0.3 and 0.5 to 0.65, rather than
    // exact numbers, so the formula below starts from the value actually seen.
    EXPECT_GE(bar[0], 0.1f);
    EXPECT_LE(bar[0], 0.3f);
    EXPECT_GE(bar[1], 0.5f);
    EXPECT_LE(bar[1], 0.65f);
    for (std::size_t i = 1; i < bar.size(); ++i) EXPECT_GE(bar[i], bar[i - 1]) << "value " << i;
    EXPECT_FLOAT_EQ(bar[bar.size() - 2], 0.99f);
    EXPECT_FLOAT_EQ(bar.back(), 1.0f);
    // Between the jump and 0.99 the bar follows temp + (1 - temp) * p.
    const float temp = bar[1];
    // Skips the two opening values and the closing 0.99 and 1. Adding 2 to i avoids subtracting
    // from an unsigned size.
    for (std::size_t i = 2; i + 2 < bar.size(); ++i) {
        // Solves the formula for p: with temp = 0.6, a bar value of 0.78 gives 0.18 / 0.4 = 0.45.
        const float p = (bar[i] - temp) / (1.0f - temp);
        EXPECT_GE(p, 0.0f);
        // The port's progress stops at 0.9; the extra 0.0001 allows for float rounding in the
        // division.
        EXPECT_LE(p, 0.9001f);
    }
}

TEST_F(GameAppTest, AThrowingExperimentPackageIsLoggedAndTheStartUpGoesOn) {
    Experiments(FakeExperiments::Mode::Throw);
    Player(true, 0);
    Kinet::ConsoleCapture console;
    GameApp* app = Boot();
    ASSERT_TRUE(Kinet::Host::RunUntil([&] { return app->EnterGameDone(); }, 1000));
    // The logged line carries the exception's own text after the prefix, so the cause is not lost.
    EXPECT_TRUE(console.Contains("实验库初始化失败: grouping table unreadable"));
    EXPECT_FALSE(app->Failed());
    // The app-open events were counted: the first start is recorded.
    EXPECT_FALSE(DataManager::Instance().BiReportData().IsFirstOpen);
}

TEST_F(GameAppTest, AnExperimentPackageThatNeverCompletesHoldsTheStartUp) {
    Experiments(FakeExperiments::Mode::Never);
    Player(true, 0);
    GameApp* app = Boot();
    Kinet::Host::RunFrames(600);
    // Not even node 1 is logged, which places the wait for the package before the first node. The
    // start-up is then neither done nor failed, just pending.
    EXPECT_TRUE(nodes_.empty());
    EXPECT_FALSE(app->SequenceDone());
    EXPECT_FALSE(app->Failed());
}

TEST_F(GameAppTest, PauseFanOut) {
    struct Case {
        std::vector<bool> notifications;
        std::vector<bool> raised;
    };
    const Case cases[] = {
        {{true}, {true}},                            // a first pause passes
        {{false}, {false}},                          // so does a first resume
        {{true, true, false, false}, {true, false}},  // repeats raise once
        {{false, true, false}, {false, true, false}},
    };
    // With a package that never completes, the start-up cannot advance past its wait and interfere
    // with the pause checks.
    Experiments(FakeExperiments::Mode::Never);
    for (const Case& c : cases) {
        // The root is created directly rather than through Boot, so no frame runs between the
        // notifications.
        auto* object = Kinet::GameObject::Create("GameApp");
        PausableApp* app = object->AddComponent<PausableApp>();
        ASSERT_NE(app, nullptr);
        std::vector<bool> raised;
        app->OnApplicationPausedEvent.Subscribe([&](bool paused) { raised.push_back(paused); });
        for (bool paused : c.notifications) app->Notify(paused);
        EXPECT_EQ(raised, c.raised);
        // The state follows the last notification even when that one was a repeat and raised
        // nothing.
        EXPECT_EQ(app->IsPaused(), c.notifications.back());
        // Destroyed at once because no frame runs in this loop to carry out a deferred destroy,
        // and the next case creates a root of its own.
        Kinet::Object::DestroyImmediate(object);
    }
    // The host's own pause reaches it; without a listener nothing is raised and nothing logged.
    auto* object = Kinet::GameObject::Create("GameApp");
    GameApp* app = object->AddComponent<GameApp>();
    Kinet::ConsoleCapture console;
    Kinet::Host::SetPaused(true);
    EXPECT_TRUE(app->IsPaused());
    Kinet::Host::SetPaused(false);
    EXPECT_FALSE(app->IsPaused());
    EXPECT_EQ(console.CountOf(Kinet::LogType::Error), 0u);
}

TEST_F(GameAppTest, ScreensListenThroughTheRootOnly) {
    Experiments(FakeExperiments::Mode::Never);
    std::vector<bool> heard;
    // No root (a tool run): nothing is subscribed, and unsubscribing nothing is harmless.
    EXPECT_EQ(GameApp::SubscribePause([&](bool paused) { heard.push_back(paused); }), 0u);
    // 0 is the token for no subscription, as returned just above when there was no root.
    GameApp::UnsubscribePause(0);
    auto* object = Kinet::GameObject::Create("GameApp");
    PausableApp* app = object->AddComponent<PausableApp>();
    const auto token = GameApp::SubscribePause([&](bool paused) { heard.push_back(paused); });
    ASSERT_NE(token, 0u);
    app->Notify(true);
    // A repeated pause is filtered before it reaches the listeners, so heard gains one entry for
    // the two calls.
    app->Notify(true);
    app->Notify(false);
    EXPECT_EQ(heard, (std::vector<bool>{true, false}));
    GameApp::UnsubscribePause(token);
    // This is a real change from resumed to paused, so the silence comes from the unsubscribing
    // and not from the filter on repeats.
    app->Notify(true);
    EXPECT_EQ(heard.size(), 2u);
    // The static helpers subscribe to this same event, so a count of zero shows that the token
    // removed the handler.
    EXPECT_EQ(app->OnApplicationPausedEvent.Count(), 0u);
    Kinet::Object::DestroyImmediate(object);
}

TEST_F(GameAppTest, EnterGameRunsOncePerStart) {
    Experiments(FakeExperiments::Mode::Complete);
    Player(false, 0);
    GameApp* app = Boot();
    Kinet::Host::RunFrames(5);
    ASSERT_TRUE(windows_->IsPrivacyOpen());
    Kinet::ConsoleCapture console;
    windows_->AcceptPrivacy();
    // AcceptPrivacy has already called EnterGame, so this call is the second for the same start.
    // It must add no loading window and no load, only the one log line counted below.
    app->EnterGame();  // a second tap on accept
    ASSERT_TRUE(Kinet::Host::RunUntil([&] { return app->EnterGameDone(); }, 1000));
    EXPECT_EQ(windows_->loadingOpened, 1);
    EXPECT_EQ(port_->loads.size(), 1u);
    EXPECT_EQ(NodeNumbers(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(console.Count("already being entered"), 1u);
}

TEST_F(GameAppTest, NoLoadUnderWayGoesHome) {
    Experiments(FakeExperiments::Mode::Complete);
    Player(true, 0);
    // Newest level 1 would be entered directly, but the port ignores the request and has no
    // operation to offer, so the root falls back to Main.
    port_->refuseLevels = true;
    Kinet::ConsoleCapture console;
    GameApp* app = Boot();
    ASSERT_TRUE(Kinet::Host::RunUntil([&] { return app->EnterGameDone(); }, 1000));
    // A refused level is not recorded by the port, so Main is the sole entry.
    EXPECT_EQ(port_->loads, std::vector<std::string>{"Main"});
    EXPECT_TRUE(console.Contains("no scene load under way"));
    EXPECT_TRUE(port_->activated);
}

TEST_F(GameAppTest, AFailingStepEndsTheStartUpWithItsLine) {
    struct Case {
        const char* step;
        // Takes the fixture as an argument because it has to run after the case's own SetUp.
        std::function<void(GameAppTest&)> arrange;
        int lastNode;
    };
    const Case cases[] = {
        {"AudioManager",
         [](GameAppTest& t) {
             PrefabFactories::Unregister("AudioManager");
             Kinet::Assets::SetRoot(t.NoAssets());  // no asset at that address either
         },
         1},
        {"ConfigManager.Init",
         [](GameAppTest&) {
             // The row has three fields under a two-column header, which is meant to make the
             // table unreadable while the other tables stay as shipped.
             TextAssets::SetSource(
                 std::make_shared<TablesWithOneReplaced>("Config/LevelRange.csv", "LevelType,StartLevelID\nx,y,z\n"));
         },
         2},
        {"SceneController.Init", [](GameAppTest& t) { t.port_->throwAtSceneInit = true; }, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        TearDown();
        SetUp();
        Experiments(FakeExperiments::Mode::Complete);
        Player(true, 0);
        // Placed between SetUp and Boot: earlier, SetUp would undo the change, and later, the
        // start-up could already be past the step.
        c.arrange(*this);
        Kinet::ConsoleCapture console;
        GameApp* app = nullptr;
        // An exception from a step must end up in Failed and the log, not escape through the
        // host's frame loop into the caller.
        EXPECT_NO_THROW({
            app = Boot();
            Kinet::Host::RunFrames(200);
        });
        ASSERT_NE(app, nullptr);
        EXPECT_TRUE(app->Failed());
        EXPECT_EQ(app->FailedStep(), c.step);
        EXPECT_FALSE(app->EnterGameDone());
        // The closing colon and space pin the full step name and show that a reason follows it.
        EXPECT_TRUE(Has(std::string("startup: failed at ") + c.step + ": "));
        EXPECT_TRUE(console.Contains(std::string("GameApp start-up failed at ") + c.step + ": "));
        ASSERT_FALSE(nodes_.empty());
        // The last node logged shows how far the start-up came: a failing SceneController.Init
        // leaves 5 as the last, and the remaining 200 frames add none.
        EXPECT_EQ(nodes_.back().node, c.lastNode);
        // The loading handler is gone with the failure.
        EXPECT_EQ(port_->loading.Count(), 0u);
    }
}

}  // namespace
