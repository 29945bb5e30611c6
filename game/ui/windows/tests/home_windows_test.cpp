// The home window, the settings and about windows and the feedback mail, opened from their real
// layouts on the virtual clock over a fresh player record.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/app/ad_manager.h"
#include "game/app/ad_mediation.h"
#include "game/app/base/ab_test_manager.h"
#include "game/app/data_manager.h"
#include "game/app/effect_manager.h"
#include "game/app/tests/app_test_support.h"
#include "game/app/vibration_manager.h"
#include "game/level/config/config_manager.h"
#include "game/play/guide_manager.h"
#include "game/play/level_manager.h"
#include "game/play/main_manager.h"
#include "game/ui/core/ui_manager.h"
#include "game/ui/windows/endless_windows.h"
#include "game/ui/windows/home_window.h"
#include "game/ui/windows/level_effects.h"
#include "game/ui/windows/level_hud.h"
#include "game/ui/windows/settings_windows.h"
#include "game/ui/windows/boot_scene.h"
#include "kinet/assets.h"
#include "kinet/application.h"
#include "kinet/console.h"
#include "kinet/host.h"

namespace {

using Nuvix::Config::ConfigManager;

// A mediation backend that only counts what the windows ask of it.
class CountingMediation final : public IAdMediation {
public:
    // Set by a test before it opens a window; UmpPrivacyOptionsRequired hands it back unchanged.
    bool umpRequired = false;
    int bannerShows = 0, bannerHides = 0, umpForms = 0;
    void InitializeAsync(std::function<void()>) override {}
    bool TestMode() const override { return false; }
    void SetDebugMode(bool) override {}
    void CreateBannerLoader(const std::string&, AdPosition) override {}
    void CreateInterstitialLoader(const std::string&, bool) override {}
    void CreateRewardLoader(const std::string&, bool) override {}
    void LoadBanner(const std::string&) override {}
    void LoadInterstitial(const std::string&) override {}
    void LoadReward(const std::string&) override {}
    // The three ad kinds share one parameter object, so a value written through one accessor is
    // visible through the others.
    LocalExtraParams& BannerExtraParams() override { return params_; }
    LocalExtraParams& InterstitialExtraParams() override { return params_; }
    LocalExtraParams& RewardExtraParams() override { return params_; }
    void ShowBanner(const std::string&) override { ++bannerShows; }
    void HideBanner() override { ++bannerHides; }
    void Trigger(const std::string&, std::function<void(InterstitialResult)> onResult, std::function<void(bool)>,
                 const TriggerParams*) override {
        // Answers with a failure before Trigger returns, so a caller never waits for an ad; the
        // second callback is dropped without being called.
        if (onResult) onResult(InterstitialResult::Failure);
    }
    void TriggerWithProgress(const std::string&, float, std::function<void(float)>,
                             std::function<void(RewardResult)> onResult) override {
        // Also fails at once, so no reward is granted and the progress callback never runs.
        if (onResult) onResult(RewardResult::ShowFailure);
    }
    bool UmpPrivacyOptionsRequired() override { return umpRequired; }
    void ShowUmpPrivacyOptionsForm() override { ++umpForms; }

private:
    LocalExtraParams params_;
};

// A privacy page with public events, so a test can raise them as the page would and count who is
// still subscribed.
class FakePage final : public UIAbout::IPrivacyWeb {
public:
    Kinet::Event<IPrivacyWeb*>& OnCloseEvent() override { return close; }
    Kinet::Event<IPrivacyWeb*>& OnAgreeEvent() override { return agree; }
    Kinet::Event<IPrivacyWeb*>& OnRefuseEvent() override { return refuse; }
    Kinet::Event<IPrivacyWeb*> close, agree, refuse;
};

// Gives each test a booted app with a counting ad backend, a few string rows, registered home
// windows and a UI root. SetUp saves the two static page hooks of UIAbout, and TearDown puts them
// back and clears the global tables, since these singletons outlive a single test.
class HomeWindowsTest : public AppTest::Fixture {
protected:
    void BeforeBoot() override { Kinet::Assets::SetRoot(ZORRIN_ASSETS_SOURCE_DIR); }
    void SetUp() override {
        AppTest::Fixture::SetUp();
        Started();
        mediation_ = std::make_shared<CountingMediation>();
        // The manager is shut down before the backend is exchanged; TearDown keeps the same order
        // when it installs null.
        AdManager::Instance().Deinit();
        AdMediation::Install(mediation_);
        // Rows are written by hand as id, key and text, so the expected labels do not depend on a
        // loaded table. The {0} takes the level number: row 16 becomes "Unlocks at level 10".
        auto& strings = ConfigManager::Instance().StringDescriptionDict;
        strings[4] = {4, "level", "Level"};
        strings[9] = {9, "story_all_done", "All chapters complete"};
        strings[16] = {16, "unlock_at_level", "Unlocks at level {0}"};
        strings[18] = {18, "hard", "Hard"};
        RegisterHomeWindowTypes();
        BootScene::EnsureUiRoot();
        ASSERT_NE(UIManager::Instance(), nullptr);
        GuideManager::Instance().Init();
        // Starts with no finished guides, so a test can count exactly those that it causes.
        User().GuideIDs.clear();
        MainManager::ResetLastClassicLevel();
        // Copies of the hooks, taken before a test replaces them with lambdas of its own.
        openPage_ = UIAbout::OpenPage();
        releasePage_ = UIAbout::ReleasePage();
    }
    void TearDown() override {
        // Restored before the windows are closed: a test's lambdas capture its local variables by
        // reference, and those are gone by now. A UIAbout left open by a failed assertion would
        // otherwise call into them while closing.
        UIAbout::OpenPage() = openPage_;
        UIAbout::ReleasePage() = releasePage_;
        if (UIManager* manager = UIManager::Instance())
            for (const char* name : {"UIMain", "UISettings", "UIAbout", "UIVersionUpdate"}) manager->CloseWindow(name);
        // One frame lets the closed windows go before the managers they use are shut down.
        Kinet::Host::RunFrames(1);
        GuideManager::Instance().Deinit();
        MainManager::ResetLastClassicLevel();
        AdManager::Instance().Deinit();
        AdMediation::Install(nullptr);
        ConfigManager::Instance().StringDescriptionDict.clear();
        ConfigManager::Instance().ClassicMoveDifficultyDict.clear();
        AppTest::Fixture::TearDown();
        Kinet::Assets::SetRoot("");
    }
    UserData& User() { return Store().UserData(); }
    // Opens and shows a window, then runs one frame. The null check is an EXPECT because ASSERT
    // macros need a function returning void; callers therefore assert on the result before they
    // use it.
    template <typename T>
    T* Open() {
        T* window = UIManager::Instance()->OpenWindow<T>();
        EXPECT_NE(window, nullptr);
        if (window) window->Show();
        Kinet::Host::RunFrames(1);
        return window;
    }
    // Looks at the object's own active flag, not its parents'. A null reference counts as hidden,
    // so a false result alone does not prove that the object exists.
    static bool Shown(const Kinet::Ref<Kinet::GameObject>& o) { return o.Get() && o.Get()->ActiveSelf(); }
    static std::string TextOf(const Kinet::Ref<Kinet::Text>& t) { return t.Get() ? t.Get()->text() : "<none>"; }
    // The digits the copies in the main panel's row show, in row order.
    static std::string RowDigits(const UIMain& home) {
        std::string digits;
        Kinet::Transform* row = home.LevelIDParent2.Get()->transform();
        for (int i = 0; i < row->ChildCount(); ++i) {
            Kinet::GameObject* child = row->GetChild(i)->gameObject();
            for (int d = 0; d < 10; ++d) {
                const auto* original = home.LevelNumberObj2[static_cast<std::size_t>(d)].Get();
                // A copy is recognised by having the same name as its template, so
                // PlaceLevelNumber must keep the names. Children that match none of the ten
                // templates are passed over.
                if (original && child->Name() == original->Name()) digits += std::to_string(d);
            }
        }
        return digits;
    }
    std::shared_ptr<CountingMediation> mediation_;
    std::function<UIAbout::IPrivacyWeb*(Kordane::Analysis::PrivacyAgreementType)> openPage_;
    std::function<void()> releasePage_;
};

// ---- feedback mail ----

TEST(FeedbackMail, BodyIsLaidOutAsWritten) {
    // The dashes are spelled as UTF-8 bytes, three for each, so the expected text does not depend
    // on how the compiler reads the source file.
    const std::string rule =
        "\xE2\x80\x94\xE2\x80\x94\xE2\x80\x94\xE2\x80\x94\xE2\x80\x94\xE2\x80\x94\xE2\x80\x94\xE2\x80\x94\xE2\x80\x94"
        "\xE2\x80\x94\xE2\x80\x94\xE2\x80\x94\xE2\x80\x94\xE2\x80\x94\xE2\x80\x94\xE2\x80\x94\xE2\x80\x94";
    // Compared byte for byte: the breaks are CR LF, and the space after the device name is part of
    // the layout.
    const std::string golden = "*** Write your Feedback below ***\r\n\r\n\r\n\r\n\r\n" + rule +
                               "\r\n*** DO NOT DELETE THIS SECTION! ***\r\n\r\n"
                               "Your Device  : Pixel 7 \r\n"
                               "Your System  : Android 14\r\n"
                               "Your Version : 1.2.3\r\n"
                               "User Id      : abc\r\n" +
                               rule + "\r\n";
    EXPECT_EQ(FeedbackUtils::Body("Pixel 7", "Android 14", "1.2.3", "abc"), golden);
    // An empty user id keeps its line, label and trailing space instead of dropping the row.
    const std::string noId = FeedbackUtils::Body("m", "s", "v", "");
    EXPECT_NE(noId.find("User Id      : \r\n"), std::string::npos);
}

// Encoding works on bytes, not characters: one em dash becomes three escapes, with upper-case hex
// digits. Letters, digits and - . _ ~ pass through, while a space becomes %20 and a literal plus
// becomes %2B, so the two cannot be confused.
TEST(FeedbackMail, EncodesEveryByteOutsideTheUnreservedSet) {
    const std::pair<std::string, std::string> cases[] = {
        {"a b", "a%20b"},       {"\r\n", "%0D%0A"}, {"\xE2\x80\x94", "%E2%80%94"}, {"#", "%23"},
        {"&", "%26"},           {"?", "%3F"},       {"%", "%25"},                  {"+", "%2B"},
        {"\xC3\xBC", "%C3%BC"}, {"Az09-._~", "Az09-._~"}, {"*", "%2A"},
    };
    for (const auto& [text, encoded] : cases) {
        EXPECT_EQ(FeedbackUtils::Encode(text), encoded) << text;
        EXPECT_EQ(FeedbackUtils::Decode(encoded), text);
    }
    // Malformed escapes, one cut short and one with a non-hex digit, give no value at all instead
    // of a partial text.
    EXPECT_EQ(FeedbackUtils::Decode("%2"), std::nullopt);
    EXPECT_EQ(FeedbackUtils::Decode("%G0"), std::nullopt);
}

TEST(FeedbackMail, AddressDecodesToTheExactBody) {
    // The fields are filled with characters that have a meaning in an address, such as #, &, ? and
    // %, so a missed escape would cut the body short or split it.
    const std::string body = FeedbackUtils::Body("Pixel 7 #2 & Co?", "Linux 6.1.0 #1 SMP", "1.0+beta%", "id&x=1");
    const auto address = FeedbackUtils::MailAddress("help@example.com", FeedbackUtils::kSubject, body);
    ASSERT_TRUE(address);
    // The search starts just past the question mark that opens the query. The first reserved
    // character after it must be the ampersand of "&body=", which shows that the subject contains
    // none unescaped.
    EXPECT_EQ(address->find_first_of("#& ?\r\n", address->find("?subject=") + 1), address->find("&body="));
    const std::string prefix = "mailto:help@example.com?subject=Feedback%20By%20Nuvix&body=";
    // rfind with position 0 can only match at the start, so this is a prefix test; the substr
    // below relies on it.
    ASSERT_EQ(address->rfind(prefix, 0), 0u);
    EXPECT_EQ(FeedbackUtils::Decode(address->substr(prefix.size())), body);
    EXPECT_EQ(address->find('\n'), std::string::npos);
}

TEST(FeedbackMail, RefusesARecipientThatWouldBreakTheAddress) {
    // Each entry either holds a character that would end or alter the recipient part of the
    // address, or is empty. Both the check and the address builder have to refuse it.
    for (const char* to : {"a?b@x", "a&b@x", "a#b@x", "a%b@x", "a b@x", "a\nb@x", "a\rb@x", ""}) {
        EXPECT_FALSE(FeedbackUtils::IsValidRecipient(to)) << to;
        EXPECT_EQ(FeedbackUtils::MailAddress(to, "s", "b"), std::nullopt);
    }
    // Capturing starts after the loop, so the single error counted here comes from OpenEmail
    // alone.
    Kinet::ConsoleCapture console;
    EXPECT_FALSE(FeedbackUtils::OpenEmail("a?b@x", "s", "b"));
    EXPECT_EQ(console.CountOf(Kinet::LogType::Error), 1u);
    EXPECT_TRUE(FeedbackUtils::IsValidRecipient("support@zorrin.game"));
}

// ---- settings ----

TEST_F(HomeWindowsTest, SettingsSwitchesFlipTheServicesAndTheirFaces) {
    UISettings* settings = Open<UISettings>();
    ASSERT_NE(settings, nullptr);
    struct Case {
        void (UISettings::*click)();
        bool sound, vibration;
    };
    // The rows build on one another, starting with both services on: sound off, vibration off,
    // sound on, vibration on. Each row gives the state of both after its click, so a click that
    // also changed the other service would be caught.
    const Case cases[] = {{&UISettings::ClickSoundButton, false, true},
                          {&UISettings::ClickVibrateButton, false, false},
                          {&UISettings::ClickDisableSoundButton, true, false},
                          {&UISettings::ClickDisableVibrateButton, true, true}};
    for (const auto& c : cases) {
        (settings->*c.click)();
        // The service, the stored settings and the visible buttons must agree after each click,
        // and exactly one button of each pair may be showing.
        EXPECT_EQ(UISettings::SoundEnabled(), c.sound);
        EXPECT_EQ(Store().SettingData().SoundEnabled, c.sound);
        EXPECT_EQ(Store().SettingData().VibrationEnabled, c.vibration);
        EXPECT_EQ(Shown(settings->SoundEnableButton), c.sound);
        EXPECT_EQ(Shown(settings->SoundDisableButton), !c.sound);
        EXPECT_EQ(Shown(settings->VibrateEnableButton), c.vibration);
        EXPECT_EQ(Shown(settings->VibrateDisableButton), !c.vibration);
    }
    // Read again on each showing.
    VibrationManager::Instance().EnableVibration(false);
    // The service was changed without going through the window, so only a fresh read in Show can
    // bring up the disabled face.
    settings->Show();
    EXPECT_TRUE(Shown(settings->VibrateDisableButton));
    VibrationManager::Instance().EnableVibration(true);
}

TEST_F(HomeWindowsTest, ConsentButtonShowsExactlyWhenRequired) {
    // Going back to false in the third pass shows that the button is hidden again and does not
    // keep its state from the pass before.
    for (const bool required : {false, true, false}) {
        mediation_->umpRequired = required;
        // A new capture for each pass, because the first and third log the same text and an older
        // line would satisfy the check.
        Kinet::ConsoleCapture console;
        UISettings* settings = Open<UISettings>();
        ASSERT_NE(settings, nullptr);
        EXPECT_EQ(Shown(settings->UmpButton), required);
        EXPECT_TRUE(console.Contains(std::string("UISettings: UMP required: ") + (required ? "True" : "False")));
        settings->ClickUmpButton();
        UIManager::Instance()->CloseWindow<UISettings>();
    }
    // One form for each of the three passes, including the two where none was required: the
    // button's visibility is the gate, and the click itself does not check.
    EXPECT_EQ(mediation_->umpForms, 3);
}

// ---- about ----

TEST_F(HomeWindowsTest, AboutSubscribesToTheFirstPageOnlyAndLetsGoOnClose) {
    FakePage first, second;
    std::vector<UIAbout::IPrivacyWeb*> pages = {&first, &second};
    std::size_t next = 0;
    int releases = 0;
    // Hands out the pages in turn, so the service click gets the first page and the privacy click
    // the second.
    UIAbout::OpenPage() = [&](Kordane::Analysis::PrivacyAgreementType) { return pages[next++ % pages.size()]; };
    UIAbout::ReleasePage() = [&] { ++releases; };
    UIAbout* about = Open<UIAbout>();
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(TextOf(about->VersionText), Kinet::Application::version());
    about->ClickServiceButton();
    about->ClickPrivacyButton();
    EXPECT_EQ(about->PrivacyWeb(), &first);
    // The banner is hidden for each page opened, although only the first page is kept and listened
    // to.
    EXPECT_EQ(mediation_->bannerHides, 2);
    EXPECT_EQ(first.close.Count() + first.agree.Count() + first.refuse.Count(), 3u);
    EXPECT_EQ(second.close.Count() + second.agree.Count() + second.refuse.Count(), 0u);
    // Taken as a baseline, since the banner may already have been shown before this point; the
    // checks below count only the difference.
    const int shows = mediation_->bannerShows;
    second.close.Raise(&second);
    EXPECT_EQ(mediation_->bannerShows, shows);  // the second page leaves the banner hidden
    first.agree.Raise(&first);
    EXPECT_EQ(mediation_->bannerShows, shows + 1);
    UIManager::Instance()->CloseWindow<UIAbout>();
    Kinet::Host::RunFrames(1);
    // Closing releases the page once and removes all three subscriptions, so the close event
    // raised afterwards no longer reaches the window or brings the banner back.
    EXPECT_EQ(releases, 1);
    EXPECT_EQ(first.close.Count() + first.agree.Count() + first.refuse.Count(), 0u);
    first.close.Raise(&first);
    EXPECT_EQ(mediation_->bannerShows, shows + 1);
}

TEST_F(HomeWindowsTest, VersionUpdateOnlyCloses) {
    UIVersionUpdate* notice = Open<UIVersionUpdate>();
    ASSERT_NE(notice, nullptr);
    // The close goes through the window's own method, and the manager no longer finds it one frame
    // later.
    notice->CloseWindow();
    Kinet::Host::RunFrames(1);
    EXPECT_EQ(UIManager::Instance()->GetWindow<UIVersionUpdate>(), nullptr);
}

// ---- home ----

TEST_F(HomeWindowsTest, HomeByPlayerState) {
    // Levels 1 to 150 serve as the classic range and 201 to 220 as the story range, so the last
    // row of the cases below finishes both.
    AppTest::SetTables({AppTest::Range(0, 1, 150, 150), AppTest::Range(1, 201, 220, 20)}, {{201, 10}, {205, 10}});
    auto& difficulty = ConfigManager::Instance().ClassicMoveDifficultyDict;
    // The third value picks the label: 2 on level 7 gives "Hard" and its background, while 3 on
    // level 8 gives neither.
    difficulty[7] = {7, 30, 2, 0, 0};
    difficulty[8] = {8, 30, 3, 0, 0};
    struct Case {
        const char* what;
        int passedClassic, passedStory;
        bool play, soon;
        std::string digits, label;
        bool hardBg, endlessLocked, storyLocked;
        std::string storyText;
    };
    // The level shown is the one after the last passed: 122 passed shows 123. Story progress
    // counts within its range, so 204 passed means 201 to 204 are done, giving "4/20". With 150
    // passed no classic level is left, and the play button gives way to the "soon" one.
    const Case cases[] = {
        {"first level", 0, 0, true, false, "1", "", false, true, true, "Unlocks at level 10"},
        {"hard", 6, 0, true, false, "7", "Hard", true, true, true, "Unlocks at level 10"},
        {"label 3", 7, 0, true, false, "8", "", false, true, true, "Unlocks at level 10"},
        {"level 123", 122, 204, true, false, "123", "", false, false, false, "4/20"},
        {"all passed", 150, 220, false, true, "", "", false, false, false, "All chapters complete"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        User().PassedClassicLevelID = c.passedClassic;
        User().PassedStoryLevelID = c.passedStory;
        // Forgets the level remembered from the row before, so each row opens the home window
        // without that history.
        MainManager::ResetLastClassicLevel();
        UIMain* home = Open<UIMain>();
        ASSERT_NE(home, nullptr);
        EXPECT_EQ(Shown(home->PlayButtonObj), c.play);
        EXPECT_EQ(Shown(home->SoonButtonObj), c.soon);
        EXPECT_EQ(Shown(home->LevelCompleteText), c.soon);
        EXPECT_EQ(Shown(home->LevelIDCompleteText), c.soon);
        EXPECT_EQ(RowDigits(*home), c.digits);
        EXPECT_EQ(TextOf(home->LevelDifficultyText2), c.label);
        EXPECT_EQ(Shown(home->DifficultyBg2), c.hardBg);
        EXPECT_EQ(Shown(home->EndlessLockedTrans), c.endlessLocked);
        EXPECT_EQ(Shown(home->EndlessUnlockedObj), !c.endlessLocked);
        if (c.endlessLocked) {
            EXPECT_EQ(TextOf(home->EndlessLockedTxt), "Unlocks at level 10");
        }
        EXPECT_EQ(Shown(home->LockedStoryButtonObj), c.storyLocked);
        EXPECT_EQ(Shown(home->UnlockedStoryButtonObj), !c.storyLocked);
        // The story text sits in a different place in each state: the unlock notice while locked,
        // the progress bar's caption once unlocked.
        if (c.storyLocked) {
            EXPECT_EQ(TextOf(home->StoryUnlockedLvlText), c.storyText);
        } else {
            EXPECT_EQ(TextOf(home->ProgressBar.Get()->ProgressText), c.storyText);
        }
        EXPECT_EQ(TextOf(home->CoinText), std::to_string(User().CoinNumber));
        UIManager::Instance()->CloseWindow<UIMain>();
        Kinet::Host::RunFrames(1);
    }
}

TEST_F(HomeWindowsTest, NoClassicLevelHidesTheButtons) {
    // The table has story levels only. With no classic level at all, even the "soon" button stays
    // hidden, unlike the case where all classic levels are passed.
    AppTest::SetTables({AppTest::Range(1, 101, 110, 10)}, {{101, 10}});
    UIMain* home = Open<UIMain>();
    ASSERT_NE(home, nullptr);
    for (const auto* o : {&home->PlayButtonObj, &home->SoonButtonObj, &home->SkinButtonObj, &home->EndlessButtonObj})
        EXPECT_FALSE(Shown(*o));
    EXPECT_EQ(RowDigits(*home), "");
}

TEST_F(HomeWindowsTest, DigitCopiesAreReplacedAndMissingTemplatesSkipped) {
    AppTest::SetTables({AppTest::Range(0, 1, 150, 150)}, {});
    User().PassedClassicLevelID = 122;
    UIMain* home = Open<UIMain>();
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(RowDigits(*home), "123");
    // Showing again must replace the digit copies; if they were appended, the row would read
    // "123123123".
    home->Show();
    home->Show();
    EXPECT_EQ(RowDigits(*home), "123");
    EXPECT_EQ(home->MainDigitCopies().size(), 3u);
    // A copy of the template list, so that blanking digit 2 leaves the window's own templates
    // intact.
    auto templates = home->LevelNumberObj2;
    templates[2] = {};
    std::vector<Kinet::Ref<Kinet::GameObject>> copies;
    // With no template for 2, the number 123 gives two copies. They are made from the last digit
    // to the first, so copies[0] is the 3, yet the 1 ends up first in the row.
    UIMain::PlaceLevelNumber(123, templates, home->LevelIDParent1.Get(), copies);
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies[0].Get()->Name(), "Digit3");
    EXPECT_EQ(home->LevelIDParent1.Get()->transform()->GetChild(0)->gameObject()->Name(), "Digit1");
    // Zero places no digits and also clears the copies left from the call before.
    UIMain::PlaceLevelNumber(0, templates, home->LevelIDParent1.Get(), copies);
    EXPECT_TRUE(copies.empty());
}

TEST_F(HomeWindowsTest, RedDotAndPointingHand) {
    // Eleven levels passed is beyond the unlock at level 10, so the endless mode is open and its
    // red dot can appear.
    User().PassedClassicLevelID = 11;
    const bool wasB = AbTestManager::Instance().GetEndlessGuideAbResult() == ExperimentGroup::B;
    // Two rounds with a group change after each cover both experiment groups, whichever one the
    // run starts in.
    for (int round = 0; round < 2; ++round) {
        const bool groupB = AbTestManager::Instance().GetEndlessGuideAbResult() == ExperimentGroup::B;
        User().IsEndlessClicked = false;
        UIMain* home = Open<UIMain>();
        ASSERT_NE(home, nullptr);
        // The dot needs group B and a mode that was never clicked; setting the click flag and
        // refreshing has to remove it in either group.
        EXPECT_EQ(Shown(home->EndlessRedHint), groupB);
        User().IsEndlessClicked = true;
        home->Refresh();
        EXPECT_FALSE(Shown(home->EndlessRedHint));
        UIManager::Instance()->CloseWindow<UIMain>();
        Kinet::Host::RunFrames(1);
        AbTestManager::Instance().ChangeEndlessGuideAbGroup();
    }
    // The experiment group is shared state, so the one found at the start is put back.
    if ((AbTestManager::Instance().GetEndlessGuideAbResult() == ExperimentGroup::B) != wasB)
        AbTestManager::Instance().ChangeEndlessGuideAbGroup();
    // The hand: before level 6 while the endless mode is locked.
    struct Case {
        int passed;
        bool guide6, hand;
    };
    // The level to play is one above the number passed: 2 gives level 3 and a hand, 5 gives level
    // 6 and none, and 9 gives level 10, where the endless mode opens, and none.
    for (const Case c : {Case{2, false, true}, Case{5, false, false}, Case{9, false, false}}) {
        User().PassedClassicLevelID = c.passed;
        UIMain* home = Open<UIMain>();
        ASSERT_NE(home, nullptr);
        EXPECT_EQ(Shown(home->HandGuide), c.hand) << c.passed;
        home->ForceHideHandGuide();
        EXPECT_FALSE(Shown(home->HandGuide));
        // Hiding by force does not last: a refresh works the state out again from the player's
        // progress.
        home->RefreshHandGuide();
        EXPECT_EQ(Shown(home->HandGuide), c.hand);
    }
}

TEST_F(HomeWindowsTest, RevealHoldsTapsForTwoSecondsThenRunsTheChainOnce) {
    User().PassedClassicLevelID = 3;
    (void)MainManager::LastClassicLevel();  // home last showed level 4
    // Passing level 4 makes level 5 the next one, above the remembered 4, and that difference is
    // what counts as a new level.
    User().PassedClassicLevelID = 4;
    ASSERT_TRUE(MainManager::HasNewClassicLevel());
    auto* behaviour = Kinet::GameObject::Create("MainManager")->AddComponent<MainManager>();
    Kinet::Host::RunFrames(1);
    // The home scene shows the window; it remembered level 5 as shown, so reopen as a reveal.
    MainManager::SetLastClassicLevel(4);
    UIMain* home = Open<UIMain>();
    ASSERT_NE(home, nullptr);
    EXPECT_TRUE(Shown(home->RaycastMask));
    EXPECT_TRUE(Shown(home->LevelPanel1));
    // A second wait started here could run the guide chain twice, which the count of finished
    // guides at the end would show.
    home->Show();  // a second showing during the reveal keeps the one wait
    EXPECT_TRUE(home->GuideWaitRunning());
    const int guideBefore = static_cast<int>(User().GuideIDs.size());
    // Open has already run one frame, so the two checks fall at frames 61 and 131. At 60 frames a
    // second the two-second hold ends at about frame 120, between them.
    Kinet::Host::RunFrames(60);
    EXPECT_TRUE(Shown(home->RaycastMask));
    Kinet::Host::RunFrames(70);
    EXPECT_FALSE(Shown(home->RaycastMask));
    // The reveal's animator has moved the level just won out of sight.
    EXPECT_FALSE(Shown(home->LevelPanel1));
    EXPECT_FALSE(home->GuideWaitRunning());
    // The chain's first step (guide 13) ran once.
    EXPECT_TRUE(GuideManager::Instance().IsGuideFinished(13));
    // Exactly one guide more than before, so the chain neither ran twice nor went on to a further
    // step by itself.
    EXPECT_EQ(static_cast<int>(User().GuideIDs.size()), guideBefore + 1);
    // A finished guide 9 or 6 lifts the mask at once.
    home->EnableRaycastMask(true);
    GuideManager::Instance().FinishGuide(9);
    EXPECT_FALSE(Shown(home->RaycastMask));
    // TearDown closes windows only, so this object has to be removed here.
    Kinet::Object::Destroy(behaviour->gameObject());
}

TEST_F(HomeWindowsTest, StoryButtonMarksTheNewChapterAndOpensIt) {
    auto named = AppTest::Range(1, 201, 220, 20);
    named.SubName = 320;  // any id of the English table
    AppTest::SetTables({AppTest::Range(0, 1, 150, 150), named}, {{201, 10}});
    std::vector<int> opened;
    // The hook is static and shared, so it is saved here and put back after the loop; the
    // replacement records the chapter instead of entering it.
    auto go = UIMain::GoStory();
    UIMain::GoStory() = [&](int chapter) { opened.push_back(chapter); };
    struct Case {
        int newChapter, newAfter;
    };
    // The new chapter mark is cleared only when it is the chapter opened.
    for (const Case c : {Case{2, -1}, Case{5, 5}}) {
        // Twenty classic levels passed unlocks the story, and 200 story levels passed makes 201
        // the next, the first level of the range that opens as chapter 2.
        User().PassedClassicLevelID = 20;
        User().PassedStoryLevelID = 200;
        // Set again in each pass, since the click may have reset it to -1.
        User().NewStoryChapterID = c.newChapter;
        opened.clear();
        UIMain* home = Open<UIMain>();
        ASSERT_NE(home, nullptr);
        home->ClickUnlockedStoryButton();
        EXPECT_EQ(User().NewStoryChapterID, c.newAfter);
        EXPECT_EQ(opened, std::vector<int>{2});
        UIManager::Instance()->CloseWindow<UIMain>();
        Kinet::Host::RunFrames(1);
    }
    UIMain::GoStory() = go;
    // The report's name: the English text of the chapter's row; none without a row.
    EXPECT_EQ(UIMain::ChapterName(2), "Skins");
    EXPECT_EQ(UIMain::ChapterName(3), "");
}

TEST_F(HomeWindowsTest, LockedEntriesOpenTheirNoticesByName) {
    // This row is not among those from SetUp; TearDown clears the whole dictionary, so it does not
    // need removing here.
    ConfigManager::Instance().StringDescriptionDict[7] = {7, "endless_locked", "Endless mode unlocks at level {0}"};
    User().PassedClassicLevelID = 2;
    UIMain* home = Open<UIMain>();
    ASSERT_NE(home, nullptr);
    home->ClickEndlessButton();
    Kinet::Host::RunFrames(1);
    auto* endless = UIManager::Instance()->GetWindow<UIEndlessLevelLocked>();
    ASSERT_NE(endless, nullptr);
    EXPECT_TRUE(endless->gameObject()->ActiveSelf());
    EXPECT_EQ(TextOf(endless->UnlockedText), "Endless mode unlocks at level 10");
    // A tap on the locked entry does not count as a visit, so the red dot can still appear once
    // the mode unlocks.
    EXPECT_FALSE(User().IsEndlessClicked);
    UIManager::Instance()->CloseWindow<UIEndlessLevelLocked>();
    // A notice whose window class is not registered: a warning, nothing opens.
    Kinet::ConsoleCapture console;
    home->ClickLockedStoryButton();
    // The warning is expected only if no window of that name opened, so the test also holds where
    // the class is registered.
    if (UIManager::Instance()->GetWindow(UIMain::kStoryLockedWindow) == nullptr) {
        EXPECT_TRUE(console.Contains("UIMain: no UIStoryLevelLocked window"));
    }
}

TEST_F(HomeWindowsTest, PlayAndUnlockedEndlessEnterTheirLevels) {
    int loads = 0;
    auto loader = LevelManager::SceneLoader();
    // Counts scene loads instead of performing them, so the home window stays usable for the
    // second click.
    LevelManager::SceneLoader() = [&] { ++loads; };
    User().PassedClassicLevelID = 11;
    User().IsEndlessClicked = false;
    UIMain* home = Open<UIMain>();
    ASSERT_NE(home, nullptr);
    home->ClickPlayButton();
    EXPECT_EQ(loads, 1);
    // Eleven levels passed, so play enters level 12; the same progress is past level 10, which
    // lets the endless button enter its mode instead of opening the notice.
    EXPECT_EQ(LevelManager::EntryData().LevelID, 12);
    EXPECT_EQ(LevelManager::EntryData().LevelMode, LevelMode::Classic);
    home->ClickEndlessButton();
    EXPECT_EQ(loads, 2);
    EXPECT_EQ(LevelManager::EntryData().LevelMode, LevelMode::Endless);
    EXPECT_TRUE(User().IsEndlessClicked);
    // The loader is static and its replacement refers to a local counter, so it must not stay
    // installed after this test.
    LevelManager::SceneLoader() = loader;
}

}  // namespace
