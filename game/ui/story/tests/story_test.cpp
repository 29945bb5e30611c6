// The story mode on the virtual clock over the shipped chapter tables and scenes: entering and
// switching chapters, the scene set-up by progress, the build sequence, the story camera, the
// chats and the story windows.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <nlohmann/json.hpp>

#include "game/app/ad_manager.h"
#include "game/app/base/simple_encrypt.h"
#include "game/app/level_queries.h"
#include "game/app/game_app.h"
#include "game/app/tests/app_test_support.h"
#include "game/level/config/config_manager.h"
#include "game/play/guide_manager.h"
#include "game/play/scene_controller.h"
#include "game/ui/core/ui_manager.h"
#include "game/ui/story/story_camera.h"
#include "game/ui/story/story_chat.h"
#include "game/ui/story/story_controller.h"
#include "game/ui/story/story_manager.h"
#include "game/ui/story/story_scenes.h"
#include "game/ui/story/story_windows.h"
#include "game/ui/windows/guide_window.h"
#include "game/ui/windows/level_effects.h"
#include "game/ui/windows/boot_scene.h"
#include "kinet/application.h"
#include "kinet/assets.h"
#include "kinet/filesystem.h"
#include "kinet/host.h"
#include "kinet/console.h"
#include "kinet/time.h"
#include "kinet/trace.h"
#include "kinet/scene.h"

namespace {

using Nuvix::Config::ConfigManager;

// The traced lines of one word while it lives.
class TraceLines {
public:
    // Takes over the trace sink for its lifetime. There is one sink, so a second instance alive at
    // the same time would take the first one's lines.
    explicit TraceLines(std::string word) : word_(std::move(word)) {
        Kinet::Trace::Enable(word_);
        // The sink holds a bare `this`, so the object must stay where it was built until its
        // destructor has taken the sink away.
        Kinet::Trace::SetSink([this](const std::string& line) { lines_.push_back(line); });
    }
    ~TraceLines() {
        // The sink goes first, so that no line can reach `lines_` while the object is being torn
        // down.
        Kinet::Trace::SetSink({});
        Kinet::Trace::Enable(word_, false);
    }
    bool Contains(const std::string& text) const {
        // Matches any part of a line, so a caller need not know the prefix a trace line carries.
        for (const auto& l : lines_)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
    const std::vector<std::string>& Lines() const { return lines_; }

private:
    std::string word_;
    std::vector<std::string> lines_;
};

// Reads from the source tree's assets, so the tests run over the shipped tables and their expected
// numbers depend on that content.
std::string Source(const std::string& rel) {
    return Kinet::FileSystem::ReadAllText(std::string(ZORRIN_ASSETS_SOURCE_DIR) + "/" + rel);
}

// Boots the app, fills the config tables from the shipped files and replaces the exits to levels
// and home with recorders. Whatever it changes in process-wide state has to be put back in
// TearDown, or it would leak into the next test.
class StoryTest : public AppTest::Fixture {
protected:
    void BeforeBoot() override { Kinet::Assets::SetRoot(ZORRIN_ASSETS_SOURCE_DIR); }
    void SetUp() override {
        AppTest::Fixture::SetUp();
        Started();
        auto& config = ConfigManager::Instance();
        config.LevelRangeTable = ConfigManager::ReadConfig<Nuvix::Config::LevelRange>(Source("Config/LevelRange.csv"), "LevelRange");
        // The dictionaries are keyed by level id and outlive a test, so they are emptied before
        // filling; otherwise a row that an earlier test added or altered could remain.
        config.StoryLevelDetailDict.clear();
        for (const auto& row : ConfigManager::ReadConfig<Nuvix::Config::StoryLevelDetail>(Source("Config/StoryLevelDetail.csv"), "StoryLevelDetail"))
            config.StoryLevelDetailDict[row.LevelID] = row;
        config.StorySceneDetailDict.clear();
        for (const auto& row : ConfigManager::ReadConfig<Nuvix::Config::StorySceneDetail>(Source("Config/StorySceneDetail.csv"), "StorySceneDetail"))
            config.StorySceneDetailDict[row.LevelID] = row;
        const auto strings = nlohmann::json::parse(Source("Languages/StringDescription.json"));
        for (const auto& s : strings["StringDescriptions"])
            config.StringDescriptionDict[s["ID"].get<int>()] = {s["ID"].get<int>(), s["Key"].get<std::string>(),
                                                                s["Description"].get<std::string>()};
        // Must follow the loading of the tables: answers cached from other tables would contradict
        // the rows just read. Tests that change a range afterwards reset the cache again for the
        // same reason.
        LevelQueries::ResetCache();
        BootScene::EnsureUiRoot();
        ASSERT_NE(UIManager::Instance(), nullptr);
        StoryScenes::Install();
        // A bare scene to leave to. Loading it in the default mode takes the Story scene down,
        // which is how the tests play the walk home.
        Kinet::SceneManager::RegisterScene("TestHome", [](Kinet::Scene) { Kinet::GameObject::Create("Home"); });
        SceneController::Instance().Init();
        // The chapter id is static and outlives the Story scene, so without this a test would
        // start with the chapter of the one before.
        StoryManager::ResetChapterID();
        // Saved before the replacements below, which capture this fixture and would dangle if they
        // stayed installed after the test.
        savedExits_ = StoryExits::Current();
        // The mode is kept as its number so that a start can be compared as a plain pair, such as
        // (201, 3).
        StoryExits::Current().gotoStoryLevel = [this](int id, EntryMode mode) { started_.push_back({id, static_cast<int>(mode)}); };
        StoryExits::Current().gotoClassicLevel = [this](int id, EntryMode) { classic_.push_back(id); };
        StoryExits::Current().goHome = [this] { ++home_; };
        // The default progress: chapter 1 is open, chapter 2 is still locked, and story level 105,
        // which opens at classic level 20, is locked too. Tests that need more set their own
        // value.
        User().PassedClassicLevelID = 13;
    }
    void TearDown() override {
        // Comes first, so that nothing closed or destroyed below can still call into this
        // fixture's recorders.
        StoryExits::Current() = savedExits_;
        // The loader is shared by the whole process, so the catalogue loader is put back each
        // time, even if the test never swapped it.
        TravelController::Loader() = [](const std::string& a) { return Kinet::Assets::LoadAsset<Kinet::AnimatorController>(a); };
        if (UIManager* m = UIManager::Instance()) m->CloseNormalWindows();
        SceneController::Instance().Deinit();
        StoryManager::ResetChapterID();
        ConfigManager::Instance().StringDescriptionDict.clear();
        ConfigManager::Instance().StorySceneDetailDict.clear();
        AdManager::Instance().Deinit();
        AppTest::Fixture::TearDown();
        Kinet::Assets::SetRoot("");
    }
    UserData& User() { return Store().UserData(); }
    // Turns seconds into frames at 60 a second. Rounding to the nearest keeps a product such as
    // 0.15 * 60 at 9 frames, where plain truncation could lose one to floating-point error.
    static void RunSeconds(double seconds) { Kinet::Host::RunFrames(static_cast<int>(std::lround(seconds * 60.0))); }
    template <typename T>
    static bool IsOpen() {
        // True for a window that exists, even if its object is inactive; a test that needs it
        // visible must check the object as well.
        return UIManager::Instance()->GetWindow<T>() != nullptr;
    }
    // Null while there is no manager and also while the manager has no controller yet, so callers
    // can poll it from the first frame of a load.
    static StoryController* Controller() {
        StoryManager* m = StoryManager::Instance();
        return m ? m->GetStoryController() : nullptr;
    }
    // Enters from outside the Story scene and runs until the chapter's sequence has ended.
    StoryController* Enter(int chapter, double limit = 40.0) {
        // Steps one frame at a time and stops on the frame the sequence ends, so later timing
        // starts from a known point. When `limit` runs out it still returns what is there: null,
        // or a controller whose sequence is unfinished. Calling it while the same chapter is
        // already loading is fine; it then just waits.
        StoryManager::LoadStory(chapter);
        for (int i = 0; i < static_cast<int>(limit * 60); ++i) {
            Kinet::Host::RunFrames(1);
            if (Controller() && Controller()->SequenceDone()) break;
        }
        return Controller();
    }
    template <typename T>
    T* Open() {
        // Shows the window and runs one frame, so that work left for the first frame is done
        // before the test looks at it. A failed opening is recorded here and returns null; callers
        // assert on that before using the pointer.
        T* window = UIManager::Instance()->OpenWindow<T>();
        EXPECT_NE(window, nullptr);
        if (window) window->Show();
        Kinet::Host::RunFrames(1);
        return window;
    }
    // Looks at the object's own active flag only, not at its parents. A null object counts as not
    // shown.
    static bool Shown(Kinet::GameObject* o) { return o != nullptr && o->ActiveSelf(); }
    static bool Shown(const Kinet::Ref<Kinet::GameObject>& o) { return Shown(o.Get()); }

    StoryExits savedExits_;
    // Level id and entry mode of each story start, in order, so `back()` is the latest tap.
    std::vector<std::pair<int, int>> started_;
    std::vector<int> classic_;
    int home_ = 0;
};

// ---- manager ----

TEST_F(StoryTest, LoadStoryRefusesBadAndLockedChaptersAndChangesNothing) {
    Kinet::ConsoleCapture log;
    // The shipped tables have chapters 1 to 3, so 0 and 4 are the nearest ids outside on either
    // side.
    for (int bad : {0, 4}) {
        StoryManager::LoadStory(bad);
        EXPECT_TRUE(log.Contains("LoadStory error chapterID:" + std::to_string(bad))) << bad;
    }
    StoryManager::LoadStory(2);  // configured but locked at classic level 13
    RunSeconds(0.5);
    // The id must stay at 0: a refused request that still stored its chapter would make a later
    // entry start from the wrong place.
    EXPECT_EQ(StoryManager::StoryChapterID(), 0);
    EXPECT_FALSE(IsOpen<UIEntryEffect>());
    EXPECT_FALSE(StoryManager::InStoryScene());
}

TEST_F(StoryTest, EnteringShowsTheCurtainLoadsStoryAndActivatesTheChapterScene) {
    StoryManager::LoadStory(1);
    // Checked before any frame has run: the curtain and the chapter id are set inside the call
    // itself, not when the scene arrives.
    EXPECT_TRUE(IsOpen<UIEntryEffect>());
    EXPECT_EQ(StoryManager::StoryChapterID(), 1);
    StoryController* c = Enter(1);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(dynamic_cast<TravelController*>(c), nullptr);
    EXPECT_EQ(Kinet::SceneManager::GetActiveScene().Name(), "Chapter1_Travel");
    EXPECT_TRUE(Kinet::SceneManager::GetSceneByName("Story").IsValid());
    // The curtain opens over some time after the sequence has ended, hence the wait before
    // checking that it is gone.
    RunSeconds(1.5);
    EXPECT_FALSE(IsOpen<UIEntryEffect>()) << "the curtain opened again";
    EXPECT_TRUE(IsOpen<UIStoryMain>());
    // The chapter shown again only closes the list.
    Open<UIStoryChapter>();
    StoryManager::LoadStory(1);
    Kinet::Host::RunFrames(1);
    EXPECT_FALSE(IsOpen<UIStoryChapter>());
    EXPECT_FALSE(IsOpen<UIEntryEffect>());
    // The same pointer shows that the chapter was neither unloaded nor built a second time.
    EXPECT_EQ(Controller(), c);
}

TEST_F(StoryTest, ASwitchDuringAPendingLoadEndsOnTheRequestedChapterWithItsOwnRows) {
    // Enough progress to open chapters 2 and 3, since a locked chapter would be refused and no
    // switch would begin.
    User().PassedClassicLevelID = 80;
    User().PassedStoryLevelID = 210;
    LevelQueries::ResetCache();
    ASSERT_NE(Enter(1), nullptr);
    StoryManager::LoadStory(2);
    // The load must still be pending here, or the next request would be an ordinary switch and the
    // test would prove nothing.
    ASSERT_TRUE(StoryManager::Instance()->IsLoading());
    StoryManager::LoadStory(3);
    EXPECT_EQ(StoryManager::StoryChapterID(), 2) << "the loading chapter keeps its id";
    for (int i = 0; i < 60 * 20 && !(Controller() && Controller()->SequenceDone()); ++i) Kinet::Host::RunFrames(1);
    StoryController* c = Controller();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(StoryManager::StoryChapterID(), 3);
    // The first level id shows that the controller read the rows of chapter 3. Had it taken them
    // while the id was still 2, it would start in chapter 2's range.
    EXPECT_EQ(c->StartLevelID(), 301);
    EXPECT_EQ(Kinet::SceneManager::GetActiveScene().Name(), "Chapter3_AntiqueStore");
    // The chapter that was overtaken must not stay loaded beneath the one that was asked for last.
    EXPECT_FALSE(Kinet::SceneManager::GetSceneByName("Chapter2_Harbour").IsValid());
    RunSeconds(1.5);
    EXPECT_FALSE(IsOpen<UIEntryEffect>());
}

TEST_F(StoryTest, OnlyTheAskedChapterSceneCountsAsLoadedAndALeftManagerStopsListening) {
    StoryManager::LoadStory(1);
    // Entering takes two loads, first the Story scene and then the chapter. This stops, within 120
    // frames, at the moment the manager exists and waits for the second.
    for (int i = 0; i < 120 && !(StoryManager::Instance() && StoryManager::Instance()->IsLoading()); ++i)
        Kinet::Host::RunFrames(1);
    ASSERT_TRUE(StoryManager::Instance() && StoryManager::Instance()->IsLoading());
    // Another scene lands first: the manager keeps waiting for its chapter.
    (void)Kinet::SceneManager::LoadSceneAsync("TestHome", Kinet::LoadSceneMode::Additive);
    StoryController* c = Enter(1);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(Kinet::SceneManager::GetActiveScene().Name(), "Chapter1_Travel");
    // Leaving while a chapter still loads: the gone manager must not hear of it.
    Kinet::SceneManager::LoadScene("TestHome");
    RunSeconds(0.1);
    StoryManager::ResetChapterID();
    StoryManager::LoadStory(1);
    for (int i = 0; i < 120 && !(StoryManager::Instance() && StoryManager::Instance()->IsLoading()); ++i)
        Kinet::Host::RunFrames(1);
    ASSERT_TRUE(StoryManager::Instance() && StoryManager::Instance()->IsLoading());
    // The manager is destroyed while its chapter is still on the way. If its listener stayed
    // registered, the second of frames below would call into a destroyed object.
    Kinet::SceneManager::LoadScene("TestHome");
    RunSeconds(1.0);
    EXPECT_FALSE(StoryManager::InStoryScene());
    EXPECT_EQ(Kinet::Object::FindObjectOfType<StoryController>(true), nullptr);
}

TEST_F(StoryTest, AChapterSceneWithoutAnAssetLogsAndOpensTheCurtain) {
    // Index 1 is chapter 1's row; the row at index 0 is not a story range. The cache is reset next
    // because the table changed after SetUp.
    ConfigManager::Instance().LevelRangeTable[1].ChapterScene = "NoSuchScene";
    LevelQueries::ResetCache();
    Kinet::ConsoleCapture log;
    StoryManager::LoadStory(1);
    // Time for the Story scene to load, the chapter load to fail and the curtain to open. No
    // controller will come to open it, so the manager has to.
    RunSeconds(3.0);
    EXPECT_TRUE(log.Contains("LoadStoryChapter failed chapterID:1"));
    EXPECT_FALSE(IsOpen<UIEntryEffect>()) << "the curtain stayed closed";
}

// ---- scene set-up by progress ----

TEST_F(StoryTest, SceneSetUpFollowsPassedNewAndNewestLevels) {
    struct Case {
        int passed, newPassed, newLevel;
        std::vector<int> standing, hidden;
        int outline;  // the newest level's outline shown at the end
        glm::vec3 camera;
    };
    // With 103 passed, levels 101 to 103 stand and 104 is only an outline. The second case reaches
    // the same picture through the build sequence, so both ways must agree. With 110 passed
    // nothing is left to outline and the camera takes the finish view.
    const Case cases[] = {
        {103, -1, -1, {101, 102, 103}, {104, 110}, 104, {4, 6, -14}},
        {103, 103, 104, {101, 102, 103}, {104}, 104, {4, 6, -14}},
        {110, -1, -1, {101, 105, 110}, {}, -1, {0, 6, -11}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::to_string(k.passed) + "/" + std::to_string(k.newPassed));
        User().PassedStoryLevelID = k.passed;
        User().NewPassedStoryLevelID = k.newPassed;
        User().NewStoryLevelID = k.newLevel;
        User().PassedClassicLevelID = 60;
        StoryController* c = Enter(1);
        ASSERT_NE(c, nullptr);
        for (int id : k.standing) EXPECT_TRUE(Shown(c->StoryLevelObjects().at(id))) << id;
        for (int id : k.hidden) EXPECT_FALSE(Shown(c->StoryLevelObjects().at(id))) << id;
        // The case without an outline uses -1, which has no entry in the map, so `at` would throw.
        if (k.outline != -1) {
            EXPECT_TRUE(Shown(c->DottedOutlineSprites().at(k.outline)));
        }
        EXPECT_EQ(IsOpen<UIStoryLevelClick>(), k.outline != -1);
        ASSERT_NE(c->CameraController(), nullptr);
        const glm::vec3 at = c->CameraController()->Rig()->transform()->Position();
        EXPECT_NEAR(at.x, k.camera.x, 1e-3f);
        EXPECT_NEAR(at.z, k.camera.z, 1e-3f);
        // Holds in each case: the marks were either never set or were cleared by the sequence, so
        // the next entry does not play the same build again.
        EXPECT_EQ(User().NewPassedStoryLevelID, -1);
        EXPECT_EQ(User().NewStoryLevelID, -1);
        // Home, as the player would leave.
        Kinet::SceneManager::LoadScene("TestHome");
        RunSeconds(0.1);
        ASSERT_FALSE(StoryManager::InStoryScene());
    }
}

// ---- the pass timeline ----

TEST_F(StoryTest, APassBuildsGrowsAnimatesChatsMovesAndClearsTheMarksAtTheEndOnly) {
    User().PassedStoryLevelID = 101;
    User().NewPassedStoryLevelID = 101;
    User().NewStoryLevelID = 102;
    StoryManager::LoadStory(1);
    TraceLines trace("ui");
    StoryController* c = nullptr;
    for (int i = 0; i < 120 && !(c = Controller()); ++i) Kinet::Host::RunFrames(1);
    ASSERT_NE(c, nullptr);
    // The curtain covers the screen, then the set-up starts.
    for (int i = 0; i < 120 && c->StoryLevelObjects().empty(); ++i) Kinet::Host::RunFrames(1);
    // The clock starts when the level objects appear, which leaves the time for loading and for
    // the curtain out of the sums below.
    const double start = Kinet::Time::timeAsDouble();
    ASSERT_FALSE(c->StoryLevelObjects().empty());
    Kinet::GameObject* built = c->StoryLevelObjects().at(101).Get();
    ASSERT_NE(built, nullptr);
    // Growth begins at 0.5 + 1 = 1.5 s, so 1.4 s lies just before it.
    RunSeconds(1.4);
    EXPECT_FALSE(built->ActiveSelf()) << "shown before its growth";
    EXPECT_EQ(User().NewPassedStoryLevelID, 101) << "marks cleared before the end";
    // Now at 1.7 s, 0.2 s into a growth of 1 s: the object is active but still clearly below full
    // size.
    RunSeconds(0.3);
    EXPECT_TRUE(built->ActiveSelf());
    EXPECT_LT(built->transform()->LocalScale().x, 0.9f);
    // Now at 2.6 s, just past the end of the growth at 2.5 s, so the scale must have reached
    // exactly 1.
    RunSeconds(0.9);
    EXPECT_NEAR(built->transform()->LocalScale().x, 1.0f, 1e-4f);
    while (!IsOpen<UIStoryMain>() && Kinet::Time::timeAsDouble() - start < 40) Kinet::Host::RunFrames(1);
    const double end = Kinet::Time::timeAsDouble() - start;
    // 0.5 + 1 + 1 build, 2 own animation, 1.2 the characters' clips, 6.8 chat, 1.5 move, 6.8 chat.
    EXPECT_NEAR(end, 20.8, 0.6);
    EXPECT_EQ(User().NewPassedStoryLevelID, -1);
    EXPECT_EQ(User().NewStoryLevelID, -1);
    EXPECT_TRUE(IsOpen<UIStoryLevelClick>());
    EXPECT_FALSE(IsOpen<UIStoryComplete>());
}

TEST_F(StoryTest, ALastLevelPassEndsOnTheFinishViewWithBothWindows) {
    User().PassedClassicLevelID = 60;
    User().PassedStoryLevelID = 110;
    User().NewPassedStoryLevelID = 110;
    // 201 belongs to chapter 2, so this chapter has no newest level of its own and opens no tap
    // target.
    User().NewStoryLevelID = 201;
    StoryController* c = Enter(1);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(IsOpen<UIStoryMain>());
    EXPECT_TRUE(IsOpen<UIStoryComplete>());
    EXPECT_FALSE(IsOpen<UIStoryLevelClick>());
    const glm::vec3 at = c->CameraController()->Rig()->transform()->Position();
    EXPECT_NEAR(at.z, -11.0f, 1e-3f);
    // The finish view is wider than the player can pinch to: the limit in this chapter is 9.
    EXPECT_FLOAT_EQ(c->CameraController()->Rig()->OrthographicSize(), 12.0f);
    EXPECT_EQ(User().NewPassedStoryLevelID, -1);
    // This mark is left for the chapter that contains the level; clearing it here would lose the
    // unlocking of 201.
    EXPECT_EQ(User().NewStoryLevelID, 201) << "the new level lies in the next chapter";
    // Closing the complete window scrolls the list on.
    UIManager::Instance()->CloseWindow<UIStoryComplete>();
    Kinet::Host::RunFrames(1);
    EXPECT_TRUE(IsOpen<UIStoryChapter>());
}

TEST_F(StoryTest, Level208MovesWithTheCharactersOnlyUnderTheAntiqueStoreController) {
    // Both runs use the same scene, row and progress and differ only in the controller kind, so a
    // difference in the object's animation can come only from the override.
    for (const std::string& kind : {std::string("AntiqueStoreStoryController"), std::string("TravelController")}) {
        SCOPED_TRACE(kind);
        // Replaces the scene's registered builder by name. It must happen before the load, because
        // the builder runs when the scene is loaded.
        Kinet::SceneManager::RegisterScene("Chapter2_Harbour", [kind](Kinet::Scene) { StoryScenes::BuildChapter("Chapter2_Harbour", kind); });
        User().PassedClassicLevelID = 80;
        User().PassedStoryLevelID = 208;
        User().NewPassedStoryLevelID = 208;
        auto& row = ConfigManager::Instance().StorySceneDetailDict[208];
        // Gives the characters' finishing animation a length of 3 s, long enough to tell it apart
        // from the steps around it.
        row.AnimUnlockRoleTransTime = 3;
        StoryManager::LoadStory(2);
        StoryController* c = nullptr;
        for (int i = 0; i < 120 && !(c = Controller()); ++i) Kinet::Host::RunFrames(1);
        ASSERT_NE(c, nullptr);
        for (int i = 0; i < 120 && c->StoryLevelObjects().empty(); ++i) Kinet::Host::RunFrames(1);
        Kinet::GameObject* obj = c->StoryLevelObjects().at(208).Get();
        ASSERT_NE(obj, nullptr);
        auto* anim = obj->GetComponent<Kinet::Animator>();
        // The build ends at 2.5 s. At 2.4 s the animator must still be off under either
        // controller.
        RunSeconds(2.4);  // the build; no 2 s own animation for 208
        EXPECT_FALSE(anim->Enabled());
        RunSeconds(0.2);
        // At 2.6 s the characters have started. Only the antique store's controller starts the
        // object's animator along with them.
        EXPECT_EQ(anim->Enabled(), kind == "AntiqueStoreStoryController");
        // Now at 5.6 s, just past 2.5 + 3 = 5.5 s, when the finish chat is due.
        RunSeconds(3.0);
        EXPECT_EQ(IsOpen<UIStoryChat>() && UIManager::Instance()->GetWindow<UIStoryChat>()->WindowObject()->ActiveSelf(), true)
            << "the finish chat follows the characters' 3 s";
        Kinet::SceneManager::LoadScene("TestHome");
        RunSeconds(0.1);
    }
    // Puts the asset's own controller kind back. Install registers its scenes only once, so a
    // later test would otherwise get the kind of the last run.
    Kinet::SceneManager::RegisterScene("Chapter2_Harbour", [](Kinet::Scene) { StoryScenes::BuildChapter("Chapter2_Harbour"); });
}

TEST_F(StoryTest, AFailedCharacterControllerLoadKeepsTheCurrentOneAndCountsNoTime) {
    // Fails every address, which stands for a missing asset without touching the catalogue.
    TravelController::Loader() = [](const std::string& a) {
        return Kinet::AssetHandle<std::shared_ptr<Kinet::AnimatorController>>::Failed(a, "no asset");
    };
    User().PassedStoryLevelID = 101;
    User().NewPassedStoryLevelID = 101;
    auto& row = ConfigManager::Instance().StorySceneDetailDict[101];
    // Points both finish lines at string 0, and the erase below makes sure that no such string
    // exists. With neither text to show, the finish chat is skipped and its 6.8 s drop out of the
    // time measured.
    row.DialogueFinishBoy = row.DialogueFinishGrandpa = 0;
    ConfigManager::Instance().StringDescriptionDict.erase(0);
    Kinet::ConsoleCapture log;
    StoryManager::LoadStory(1);
    StoryController* c = nullptr;
    for (int i = 0; i < 120 && !(c = Controller()); ++i) Kinet::Host::RunFrames(1);
    ASSERT_NE(c, nullptr);
    // Unlike in the timeline test, the clock starts as soon as the controller exists, so the
    // curtain's closing is counted too.
    const double start = Kinet::Time::timeAsDouble();
    while (!c->SequenceDone() && Kinet::Time::timeAsDouble() - start < 30) Kinet::Host::RunFrames(1);
    // 0.5 wait, 2.5 build, 2 object animation, no character time, no finish chat, 1.5 move.
    EXPECT_LT(Kinet::Time::timeAsDouble() - start, 7.5);
    EXPECT_TRUE(log.Contains("animator controller Jump could not be loaded"));
    auto* travel = dynamic_cast<TravelController*>(c);
    ASSERT_NE(travel, nullptr);
    ASSERT_NE(travel->BoyAnimator.Get(), nullptr);
    // A failed load must leave the animator with what it had; without a controller the character
    // would stop animating.
    EXPECT_NE(travel->BoyAnimator.Get()->runtimeAnimatorController(), nullptr) << "the scene's controller was dropped";
}

TEST_F(StoryTest, AnimationDurationSumsTheClipsThatHaveAState) {
    EXPECT_EQ(StoryController::GetAnimationDuration(nullptr), 0.0f);
    auto* object = Kinet::GameObject::Create("Probe");
    auto* animator = object->AddComponent<Kinet::Animator>();
    // An animator without a controller has no layer to read, so it counts as 0 like a null one.
    EXPECT_EQ(StoryController::GetAnimationDuration(animator), 0.0f);
    auto handle = Kinet::Assets::LoadAsset<Kinet::AnimatorController>("Clap");
    animator->SetController(handle.Result());
    EXPECT_FLOAT_EQ(StoryController::GetAnimationDuration(animator), 1.2f);
    // Released only after the duration has been read, so the controller stays loaded for as long
    // as the animator is asked about it.
    handle.Release();
    Kinet::Object::Destroy(object);
}

// ---- camera ----

TEST_F(StoryTest, CameraPinchDragAndMoveFollowTheRig) {
    StoryController* c = Enter(1);
    ASSERT_NE(c, nullptr);
    StoryCameraController& cam = *c->CameraController();
    Kinet::VirtualCamera* rig = cam.Rig();
    ASSERT_NE(rig, nullptr);
    EXPECT_FLOAT_EQ(cam.MinSize(), 4.0f);
    EXPECT_FLOAT_EQ(cam.MaxSize(), 9.0f);
    const float h = static_cast<float>(Kinet::Application::screenHeight());
    ASSERT_EQ(h, 1920.0f);
    rig->SetOrthographicSize(8.0f);
    // The factors of 5 cancel out, so the argument is 128. A positive value means fingers moving
    // apart, which zooms in: 8 - 5 * 3 * 128 / 1920 = 7.
    cam.OnTouchScale(128.0f * 5.0f / 5.0f * 5.0f / 5.0f);  // 128 px apart
    EXPECT_NEAR(rig->OrthographicSize(), 8.0f - 5.0f * 3.0f * 128.0f / 1920.0f, 1e-4f);
    // Huge values in both directions check that the size stops at the chapter's limits, 4 and 9,
    // instead of turning negative or growing without end.
    cam.OnTouchScale(100000.0f);
    EXPECT_FLOAT_EQ(rig->OrthographicSize(), 4.0f);
    cam.OnTouchScale(-100000.0f);
    EXPECT_FLOAT_EQ(rig->OrthographicSize(), 9.0f);
    rig->SetOrthographicSize(6.0f);
    const glm::vec3 before = rig->transform()->Position();
    cam.OnTouchMove({100.0f, 0.0f});
    // An orthographic size of 6 shows 12 units over 1920 pixels, so 100 pixels are 100 * 12 / 1920
    // = 0.625 units. The rig moves against the finger, so that the scene appears to follow it.
    EXPECT_NEAR(glm::length(rig->transform()->Position() - before), 0.625f, 1e-4f);
    EXPECT_LT(rig->transform()->Position().x, before.x);
    // Far past the confiner: the drag's end leaves the rig where the camera really went.
    cam.OnTouchMove({-100000.0f, 0.0f});
    // The camera needs a frame to follow the rig up to the confiner's edge. Only then does the end
    // of the drag have a real camera position to take over.
    Kinet::Host::RunFrames(1);
    cam.OnTouchMoveEnd();
    const glm::vec3 after = rig->transform()->Position();
    EXPECT_LE(after.x, 14.0f);
    Kinet::Host::RunFrames(1);
    // With rig and camera in the same place, the next drag moves the picture at once. A rig left
    // far outside would first have to travel back unseen.
    EXPECT_NEAR(c->MainCamera.Get()->transform()->Position().x, after.x, 1e-3f);
}

TEST_F(StoryTest, AMoveWithoutARigEndsAtOnceAndLeavesTheCameraWhereItIs) {
    // No chapter scene is loaded: there is no rig to find.
    auto* object = Kinet::GameObject::Create("Camera");
    auto* camera = object->AddComponent<Kinet::Camera>();
    object->transform()->SetPosition({1, 2, 3});
    StoryCameraController cam(camera);
    ASSERT_EQ(cam.Rig(), nullptr);
    Kinet::RoutineHandle move = camera->StartRoutine(cam.ChangeToSizeAndPosition({5, 6, 7}, 7.0f));
    // The routine has to end within its start, before any frame runs; a sequence that waits for
    // the move would otherwise hang or lose time.
    EXPECT_FALSE(move.IsRunning());
    cam.SetSizeAndPosition({5, 6, 7}, 7.0f);
    Kinet::Host::RunFrames(2);
    EXPECT_EQ(object->transform()->Position(), glm::vec3(1, 2, 3));
    Kinet::Object::Destroy(object);
}

// ---- chats ----

TEST_F(StoryTest, ChatsPaceTheirBubblesAndCloseAfterTwoAndAHalfSecondsALinePlusOnePointEight) {
    // One line closes the chat after 2.5 + 1.8 = 4.3 s, two lines after 5 + 1.8 = 6.8 s.
    for (int lines : {1, 2}) {
        SCOPED_TRACE(lines);
        UIStoryChat* chat = Open<UIStoryChat>();
        ASSERT_NE(chat, nullptr);
        std::vector<int> people{0, 1};
        std::vector<std::string> texts{"Hello there", "Hi!"};
        people.resize(static_cast<std::size_t>(lines));
        texts.resize(static_cast<std::size_t>(lines));
        chat->SetChatContent(people, texts);
        Kinet::Host::RunFrames(1);
        ASSERT_EQ(chat->Bubbles().size(), 1u);
        EXPECT_EQ(chat->Bubbles()[0].Get()->Name(), "LeftChatPanel");
        if (lines == 2) {
            RunSeconds(2.5);
            ASSERT_EQ(chat->Bubbles().size(), 2u);
            EXPECT_EQ(chat->Bubbles()[1].Get()->Name(), "RightChatPanel");
        }
        // Stops 0.1 s before the close. The 2.5 s already spent waiting for the second bubble are
        // taken off, so both cases run 4.2 s here.
        RunSeconds(2.5 * lines + 1.8 - (lines == 2 ? 2.5 : 0.0) - 0.1);
        EXPECT_TRUE(IsOpen<UIStoryChat>());
        // Goes 0.05 s past the moment of closing, so a chat that closes even slightly late is
        // caught.
        RunSeconds(0.15);
        EXPECT_FALSE(IsOpen<UIStoryChat>());
    }
}

TEST_F(StoryTest, AChatIconOutOfRangeShowsNoHeadAndAShorterTextListIsLogged) {
    UIStoryChat* chat = Open<UIStoryChat>();
    ASSERT_NE(chat, nullptr);
    Kinet::ConsoleCapture log;
    // Speaker 7 has no icon, and the second speaker has no line. The shorter list decides: one
    // bubble appears, without a head, and the mismatch is logged.
    chat->SetChatContent({7, 1}, {"Only one line"});
    Kinet::Host::RunFrames(1);
    EXPECT_TRUE(log.Contains("2 speakers but 1 lines"));
    ASSERT_EQ(chat->Bubbles().size(), 1u);
    EXPECT_EQ(chat->Bubbles()[0].Get()->HeadIcon.Get()->sprite(), nullptr);
    // 4.3 s is the length for one line. If the speakers were counted instead, the chat would still
    // be open until 6.8 s.
    RunSeconds(4.3);
    EXPECT_FALSE(IsOpen<UIStoryChat>());
}

TEST_F(StoryTest, DestroyingTheChatMidLineKillsTheTyping) {
    UIStoryChat* chat = Open<UIStoryChat>();
    ASSERT_NE(chat, nullptr);
    chat->SetChatContent({0}, {"A long line that is typed out letter by letter"});
    RunSeconds(1.0);
    // Held as a reference, not a raw pointer, so that it can be asked after the close whether the
    // bubble is still alive.
    Kinet::Ref<UIComponentStoryChat> bubble = chat->Bubbles()[0];
    Kinet::Ref<Kinet::Text> text = bubble.Get()->ChatText;
    // The typing must still be running, or closing the window would have nothing to stop.
    ASSERT_TRUE(bubble.Get()->Typing());
    UIManager::Instance()->CloseWindow<UIStoryChat>();
    RunSeconds(0.1);
    EXPECT_FALSE(bubble.IsAlive());
    RunSeconds(2.0);  // a live tween would write into a freed text
}

// ---- windows ----

TEST_F(StoryTest, SelectChapterScrollsByChapterAndTheNextChapterScrollTakesFiftyFramesDownOnly) {
    UIStoryChapter* list = Open<UIStoryChapter>();
    ASSERT_NE(list, nullptr);
    Kinet::ScrollRect* scroll = list->StoryScrollRect.Get();
    ASSERT_NE(scroll, nullptr);
    // With three chapters the position is 1 - (k - 1) / 3, where 1 is the top: chapter 2 gives 2/3
    // and chapter 3 gives 1/3. Chapter 9 would give a negative value and is held at 0. Chapter 1
    // comes last so that the animated scroll below starts from the top.
    const std::pair<int, float> cases[] = {{2, 2.0f / 3}, {3, 1.0f / 3}, {9, 0.0f}, {1, 1.0f}};
    for (auto [k, v] : cases) {
        list->SelectChapter(k);
        EXPECT_NEAR(scroll->verticalNormalizedPosition(), v, 1e-4f) << k;
    }
    list->GoNextChapter(2);
    // Half of the 50 frames: the list must be on its way and not yet at its target. The 26 frames
    // that follow take it one past the end.
    Kinet::Host::RunFrames(25);
    EXPECT_GT(scroll->verticalNormalizedPosition(), 2.0f / 3 + 1e-3f);
    Kinet::Host::RunFrames(26);
    EXPECT_NEAR(scroll->verticalNormalizedPosition(), 2.0f / 3, 1e-4f);
    // Chapter 1 lies at 1.0, above the present 2/3, so the request must leave the list where it
    // is.
    list->GoNextChapter(1);  // already below: no move up
    Kinet::Host::RunFrames(3);
    EXPECT_NEAR(scroll->verticalNormalizedPosition(), 2.0f / 3, 1e-4f);
}

TEST_F(StoryTest, CardsShowProgressLockAndTheHandOnlyOnTheFirstVisit) {
    User().PassedStoryLevelID = 107;
    // Enough for chapter 1 but not for chapter 2, so the list holds an open and a locked card side
    // by side.
    User().PassedClassicLevelID = 40;
    EXPECT_FALSE(GuideManager::Instance().IsGuideFinished(14));
    UIStoryChapter* list = Open<UIStoryChapter>();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(Shown(list->HandGuide));
    // The guide is marked as finished when the hand is shown, not when the player taps, so a
    // second opening shows no hand even if the first was ignored.
    EXPECT_TRUE(GuideManager::Instance().IsGuideFinished(14));
    auto* content = list->StoryPanelContent.Get()->transform();
    // Finds cards by their object name, "Chapter" and the id, so the list must name its cards that
    // way.
    auto card = [&](int k) { return content->Find("Chapter" + std::to_string(k))->gameObject()->GetComponent<UIComponentStoryCard>(); };
    ASSERT_NE(card(1), nullptr);
    EXPECT_EQ(card(1)->ProgressBar.Get()->ProgressText.Get()->text(), "7/10");
    EXPECT_FALSE(Shown(card(1)->LockStateObj));
    EXPECT_TRUE(Shown(card(2)->LockStateObj));
    // A tap on a locked card does nothing.
    TraceLines trace("bi");
    card(2)->ClickCard();
    // A locked card must not even report the tap, and the chapter id must stay at 0.
    EXPECT_TRUE(trace.Lines().empty());
    EXPECT_EQ(StoryManager::StoryChapterID(), 0);
    UIManager::Instance()->CloseWindow<UIStoryChapter>();
    list = Open<UIStoryChapter>();
    EXPECT_FALSE(Shown(list->HandGuide));
}

TEST(StoryProgressRule, ChapterProgressIsDoneOverTotalOrComplete) {
    // The third argument is the newest level, not the last passed one: at 108 the levels 101 to
    // 107 are done, 108 - 101 = 7, out of 120 - 101 + 1 = 20.
    const StoryProgress p = StoryProgress::Of(101, 120, 108);
    EXPECT_FALSE(p.complete);
    EXPECT_EQ(p.done, 7);
    EXPECT_EQ(p.total, 20);
    EXPECT_NEAR(static_cast<float>(p.done) / p.total, 0.35f, 1e-6f);
    // 121 is the first id past the chapter's end; at 120 the last level would still be open.
    EXPECT_TRUE(StoryProgress::Of(101, 120, 121).complete);
}

TEST_F(StoryTest, LevelListCardsRunFromTheFirstLevelToTheLastPassedOne) {
    struct Case {
        int passed;
        std::vector<std::string> numbers;
        bool hint;
    };
    // Cards count from 1 within the chapter, so 201 to 205 read 1 to 5. Progress 130 lies below
    // 201: there are no cards, and the hint takes their place.
    const Case cases[] = {{205, {"1", "2", "3", "4", "5"}, false}, {130, {}, true}};
    for (const auto& k : cases) {
        User().PassedStoryLevelID = k.passed;
        UIStoryLevel* list = Open<UIStoryLevel>();
        ASSERT_NE(list, nullptr);
        list->SetChapterID(2);
        std::vector<std::string> numbers;
        for (auto* c : list->Cards()) numbers.push_back(c->LevelText.Get()->text());
        EXPECT_EQ(numbers, k.numbers);
        EXPECT_EQ(Shown(list->HintText), k.hint);
        if (!list->Cards().empty()) {
            list->Cards()[0]->ClickLevelCard();
            // A replay from the list carries mode 3, whereas the tap target starts its level with
            // mode 0.
            EXPECT_EQ(started_.back(), std::make_pair(201, 3));
        }
        UIManager::Instance()->CloseWindow<UIStoryLevel>();
    }
}

TEST_F(StoryTest, TapTargetClosesForAPassedLevelAndPutsTheLockedHintBySide) {
    User().PassedStoryLevelID = 103;
    UIStoryLevelClick* tip = Open<UIStoryLevelClick>();
    ASSERT_NE(tip, nullptr);
    // 102 is already passed at 103, so the target has nothing to offer and closes itself.
    tip->SetLevelInfo(102);
    Kinet::Host::RunFrames(1);
    EXPECT_FALSE(IsOpen<UIStoryLevelClick>());
    // Story level 101 + k opens at classic level 12 + 2 k: 105 at 20, locked at classic level 13.
    auto& dict = ConfigManager::Instance().StorySceneDetailDict;
    struct Case {
        int lockMarkRight;  // -1: no row
        bool left;
    };
    // A mark of 0 puts the hint on the left and 1 on the right; without a row it goes right as
    // well. The case without a row is last because it erases the row that the others write to.
    const Case cases[] = {{0, true}, {1, false}, {-1, false}};
    for (const auto& k : cases) {
        if (k.lockMarkRight == -1)
            dict.erase(105);
        else
            dict[105].LockMarkRight = k.lockMarkRight;
        // 104 passed makes 105 the next level, so the window stays open and shows the lock instead
        // of closing as above.
        User().PassedStoryLevelID = 104;
        tip = Open<UIStoryLevelClick>();
        ASSERT_NE(tip, nullptr);
        tip->SetLevelInfo(105);
        EXPECT_EQ(Shown(tip->LeftTextPanel), k.left) << k.lockMarkRight;
        EXPECT_EQ(Shown(tip->RightTextPanel), !k.left) << k.lockMarkRight;
        // The left text is filled in even when the right panel is the one shown. The number is 12
        // + 2 * 4 = 20.
        EXPECT_EQ(tip->LeftLockedText.Get()->text(), "Pass level 20 to unlock");
        // On a locked level the tap opens the notice and hands it the classic level that is
        // needed, not the story level.
        tip->ClickLevelModel();
        Kinet::Host::RunFrames(1);
        auto* locked = UIManager::Instance()->GetWindow<UIStoryLevelLocked>();
        ASSERT_NE(locked, nullptr);
        EXPECT_EQ(locked->UnlockedLevelID(), 20);
        // Both windows are closed so that the next case gets a newly opened target and no notice
        // left from this one.
        UIManager::Instance()->CloseWindow<UIStoryLevelLocked>();
        UIManager::Instance()->CloseWindow<UIStoryLevelClick>();
    }
}

TEST_F(StoryTest, TheFirstStoryLevelPendingGetsTheHand) {
    // Level 101 opens at classic level 12 and the player has passed 13, so it is playable and
    // neither lock panel may show.
    User().NewStoryLevelID = 101;
    UIStoryLevelClick* tip = Open<UIStoryLevelClick>();
    ASSERT_NE(tip, nullptr);
    tip->SetLevelInfo(101);
    EXPECT_TRUE(Shown(tip->HandGuide));
    EXPECT_FALSE(Shown(tip->LeftTextPanel));
    EXPECT_FALSE(Shown(tip->RightTextPanel));
    tip->ClickLevelModel();
    EXPECT_EQ(started_.back(), std::make_pair(101, 0));
    // The same window is given another level: the hand has to be switched off again, not merely
    // left out when the window opens.
    tip->SetLevelInfo(102);
    EXPECT_FALSE(Shown(tip->HandGuide));
}

TEST_F(StoryTest, TheLockedNoticeContinuesOnlyWhileAClassicLevelIsLeft) {
    UIStoryLevelLocked* locked = Open<UIStoryLevelLocked>();
    ASSERT_NE(locked, nullptr);
    locked->SetUnlockedLevelID(18);
    EXPECT_EQ(locked->UnlockedText.Get()->text(), "Pass level 18 to unlock");
    locked->OnClickContinueButton();
    // Continue starts the next classic level after the 13 passed, not level 18, which the notice
    // names as the goal.
    EXPECT_EQ(classic_, std::vector<int>{14});
    User().PassedClassicLevelID = LevelQueries::GetMaxLevelID(LevelMode::Classic);
    locked->OnClickContinueButton();
    // With the last classic level passed there is no next one, so the second tap adds no start.
    EXPECT_EQ(classic_.size(), 1u);
}

TEST_F(StoryTest, NoStoryRangeLeavesTheChapterListAtTheTop) {
    auto& ranges = ConfigManager::Instance().LevelRangeTable;
    // Keeps only the first row, which is not a story range, so the game is left without any
    // chapter.
    ranges.erase(ranges.begin() + 1, ranges.end());
    ConfigManager::Instance().StoryLevelDetailDict.clear();
    LevelQueries::ResetCache();
    UIStoryChapter* list = Open<UIStoryChapter>();
    ASSERT_NE(list, nullptr);
    const float v = list->StoryScrollRect.Get()->verticalNormalizedPosition();
    // A scroll position is a share of the number of chapters. With none there is nothing to divide
    // by, and a NaN would spread into the layout, hence the checks on the content's position too.
    EXPECT_FALSE(std::isnan(v));
    const glm::vec2 at = list->StoryPanelContent.Get()->anchoredPosition();
    EXPECT_TRUE(std::isfinite(at.x) && std::isfinite(at.y));
    EXPECT_EQ(list->CurChapterID(), 1);
}

TEST_F(StoryTest, TheHomeScreensStoryUnlockedWindowShowsItsChapterPicture) {
    ManagedGuideWindows windows;
    // Goes through the home screen's guide windows instead of opening the popup directly, so it
    // also covers the passing on of the chapter id.
    ASSERT_TRUE(windows.ShowStoryUnlocked(1));
    UIStoryUnlocked* unlocked = UIManager::Instance()->GetWindow<UIStoryUnlocked>();
    ASSERT_NE(unlocked, nullptr);
    ASSERT_NE(unlocked->UnlockedChapterImage.Get(), nullptr);
    EXPECT_NE(unlocked->UnlockedChapterImage.Get()->sprite(), nullptr);
}

TEST_F(StoryTest, TheHookReachesLoadStory) {
    Kinet::ConsoleCapture log;
    // Chapter 0 is refused with a message that names it, so the log proves that the call arrived
    // without a scene having to load.
    StoryManager::GoStory(0);
    EXPECT_TRUE(log.Contains("LoadStory error chapterID:0"));
}

}  // namespace
