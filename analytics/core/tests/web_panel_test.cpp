/*
 * Tests the panel state changes and the web helper on a hosted engine. The panel tests compare the
 * boolean returned by each change with the state, the canvas group and the events. The web tests
 * point the assets path at a temporary folder, open addresses or pages, and then look at the
 * view's URL, the copied files and the captured log lines. The web view is shared static state, so
 * the web fixture closes it after each test. The address tests only handle text and need no host.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "analytics/core/base_panel.h"
#include "analytics/core/web_util.h"
#include "kinet/application.h"
#include "kinet/console.h"
#include "kinet/data_folder_testing.h"
#include "kinet/host_testing.h"
#include "kinet/ui.h"

namespace {

using Kordane::Core::UI::BasePanel;
using Kordane::Core::UI::PanelState;
using Kordane::Core::Utils::WebUtil;

// Overrides nothing, so the tests see BasePanel's own behaviour.
class TestPanel final : public BasePanel {};

class PanelFixture : public Kinet::HostFixture {
protected:
    // The UI component types are registered before boot, ahead of MakePanel adding them to
    // objects.
    void BeforeBoot() override { Kinet::RegisterUiTypes(); }
    TestPanel* MakePanel(Kinet::Transform* parent = nullptr) {
        auto* o = Kinet::GameObject::Create("Panel", parent);
        o->AddComponent<Kinet::RectTransform>();
        // The canvas group is added before the panel, so it is already on the object when the
        // panel component arrives.
        o->AddComponent<Kinet::CanvasGroup>();
        return o->AddComponent<TestPanel>();
    }
};

TEST_F(PanelFixture, NewPanelIsHiddenAndAcceptsEveryChange) {
    using Op = bool (BasePanel::*)();
    for (Op op : {&BasePanel::Enter, &BasePanel::Exit, &BasePanel::Pause, &BasePanel::Resume}) {
        // Each operation gets a fresh panel, because an accepted change would leave the None state
        // that is under test.
        TestPanel* panel = MakePanel();
        EXPECT_EQ(panel->CurrentPanelState(), PanelState::None);
        EXPECT_EQ(panel->canvasGroup->alpha, 0.0f);
        EXPECT_FALSE(panel->canvasGroup->blocksRaycasts);
        EXPECT_TRUE((panel->*op)());
    }
}

TEST_F(PanelFixture, GuardTable) {
    TestPanel* panel = MakePanel();
    int entered = 0;
    panel->OnEnterEvent = [&] { ++entered; };
    EXPECT_TRUE(panel->Enter());
    EXPECT_EQ(panel->canvasGroup->alpha, 1.0f);
    EXPECT_TRUE(panel->canvasGroup->interactable);
    // Repeating the current state returns false and raises no event, so the counter stays at 1
    // until the panel has exited and entered again.
    EXPECT_FALSE(panel->Enter());
    EXPECT_EQ(entered, 1);
    EXPECT_TRUE(panel->Exit());
    EXPECT_EQ(panel->canvasGroup->alpha, 0.0f);
    EXPECT_FALSE(panel->Exit());
    EXPECT_TRUE(panel->Enter());
    EXPECT_EQ(entered, 2);
    EXPECT_TRUE(panel->Pause());
    EXPECT_FALSE(panel->canvasGroup->blocksRaycasts);
    EXPECT_FALSE(panel->Pause());
    // A paused panel refuses Enter as well as a second Pause, and the refused call leaves the
    // state as it was.
    EXPECT_FALSE(panel->Enter());
    EXPECT_EQ(panel->CurrentPanelState(), PanelState::Pause);
}

TEST_F(PanelFixture, ResumeComesToTheFrontAndRaisesItsEvent) {
    auto* root = Kinet::GameObject::Create("Root");
    root->AddComponent<Kinet::RectTransform>();
    TestPanel* panel = MakePanel(root->transform());
    // The second panel sits after the first, so the first has index 0. Pause leaves that order
    // alone, and Resume moves the panel to index 1, the last place, which is drawn in front.
    MakePanel(root->transform());
    int resumed = 0;
    panel->OnResumeEvent = [&] { ++resumed; };
    ASSERT_TRUE(panel->Pause());
    EXPECT_EQ(panel->transform()->GetSiblingIndex(), 0);
    EXPECT_TRUE(panel->Resume());
    EXPECT_EQ(panel->transform()->GetSiblingIndex(), 1);
    EXPECT_TRUE(panel->canvasGroup->blocksRaycasts);
    EXPECT_EQ(resumed, 1);
    EXPECT_FALSE(panel->Resume());
}

TEST(WebUtilAddress, EncodesOnlyWhatIsOutsideTheUrlSet) {
    struct Case {
        std::string in, out;
    };
    // The cases cover a blank, a kept fragment mark, a two-byte UTF-8 letter, an escape that must
    // not be escaped twice, and a percent sign with no digits after it.
    const std::vector<Case> cases = {
        {"https://a.example/x y", "https://a.example/x%20y"},
        {"https://a.example/p#frag", "https://a.example/p#frag"},
        {"https://a.example/caf\xC3\xA9", "https://a.example/caf%C3%A9"},
        {"https://a.example/%41?q=1&r=\"<>\"", "https://a.example/%41?q=1&r=%22%3C%3E%22"},
        {"https://a.example/100%", "https://a.example/100%25"},
    };
    for (const auto& c : cases) EXPECT_EQ(WebUtil::EncodeUrl(c.in), c.out) << c.in;
    EXPECT_TRUE(WebUtil::IsWebAddress("http://x"));
    EXPECT_TRUE(WebUtil::IsWebAddress("https://x"));
    // The prefix must include the colon and both slashes, so neither a longer scheme nor a bare
    // "http:" is enough.
    EXPECT_FALSE(WebUtil::IsWebAddress("httpx:x"));
    EXPECT_FALSE(WebUtil::IsWebAddress("http:x"));
}

TEST(WebUtilAddress, FileUrlEncodesThePath) {
    // Here # and % are parts of folder names, so both are escaped, where EncodeUrl would leave the
    // # alone.
    EXPECT_EQ(WebUtil::FileUrl("/data/a #b/%c/t.html"), "file:///data/a%20%23b/%25c/t.html");
}

TEST(WebUtilAddress, RefusesNamesOutsideTheFolders) {
    for (const char* bad : {"../x.html", "a/../../x.html", "/abs.html", "a\\b.html", ".."})
        EXPECT_FALSE(WebUtil::IsSafePageName(bad)) << bad;
    // The length is given because a plain literal would end at the zero byte and leave just "a",
    // which is accepted.
    EXPECT_FALSE(WebUtil::IsSafePageName(std::string("a\0b.html", 8)));
    // Two dots inside a longer segment are allowed; only a segment that is exactly ".." is
    // refused.
    for (const char* good : {"terms.html", "Web/terms.html", "a..b.html"})
        EXPECT_TRUE(WebUtil::IsSafePageName(good)) << good;
}

class WebFixture : public PanelFixture {
protected:
    void SetUp() override {
        PanelFixture::SetUp();
        // The assets folder lies beside the data folder, not inside it, so a file found under
        // data_ must have been copied there. Its name is built from the data folder's name.
        assets_ = std::filesystem::path(data_.str()).parent_path() /
                  (std::filesystem::path(data_.str()).filename().string() + "-assets");
        // An output stream does not create folders, so Write needs this one to exist.
        std::filesystem::create_directories(assets_ / "Web");
        previousAssets_ = Kinet::Application::AssetsPath();
        Kinet::Application::SetAssetsPath(assets_.string());
        logId_ = Kinet::Debug::AddLogMessageReceived([this](const std::string& m, const std::string&, Kinet::LogType t) {
            if (t == Kinet::LogType::Error) errors_.push_back(m);
            if (t == Kinet::LogType::Log) infos_.push_back(m);
        });
    }
    void TearDown() override {
        // The handler captures this fixture, so it is removed before the rest is taken down. The
        // view is closed while the host is still running.
        Kinet::Debug::RemoveLogMessageReceived(logId_);
        WebUtil::Close();
        Kinet::Application::SetAssetsPath(previousAssets_);
        std::filesystem::remove_all(assets_);
        PanelFixture::TearDown();
    }
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // page is opened.
    void Write(const std::string& rel, const std::string& text) { std::ofstream(assets_ / rel) << text; }
    // A missing file reads as empty text, so a failed copy shows up as a mismatch.
    std::string Read(const std::string& rel) {
        std::ifstream in(data_ / rel);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    Kinet::Testing::DataFolder data_;
    std::filesystem::path assets_;
    std::string previousAssets_;
    int logId_ = 0;
    std::vector<std::string> errors_;
    std::vector<std::string> infos_;
};

TEST_F(WebFixture, WebAddressIsLoadedEncodedWithQuarterMargin) {
    WebUtil::OpenUrlInner("https://a.example/x y");
    auto* view = WebUtil::CurrentWebViewObject();
    ASSERT_NE(view, nullptr);
    // No frame is run first: the routine never suspends, so the load has been made by the time
    // OpenUrlInner returns.
    EXPECT_EQ(view->Url(), "https://a.example/x%20y");
    EXPECT_EQ(view->Margins(), (Kinet::WebViewMargins{0, 0, 0, Kinet::Application::screenHeight() / 4, false}));
    EXPECT_TRUE(view->Visible());
    view->FireLoaded("ok");
    ASSERT_EQ(view->Scripts().size(), 1u);
    EXPECT_EQ(view->Scripts()[0], "Kinet.call('ua=' + navigator.userAgent)");
    // A refused address reuses the same view, keeps its last URL and adds one error line.
    WebUtil::OpenUrlInner("httpx:x");
    EXPECT_EQ(WebUtil::CurrentWebViewObject(), view);
    EXPECT_EQ(view->Url(), "https://a.example/x%20y");
    EXPECT_EQ(errors_.size(), 1u);
}

TEST_F(WebFixture, PageCopiesItsThreeFilesAndLoadsTheCopy) {
    Write("Web/terms.jpg", "JPG");
    Write("Web/terms.js", "JS");
    Write("Web/terms.html", "HTML");
    // The routine strips .html and copies the .jpg, .js and .html files that share the stem, so
    // all three must exist.
    WebUtil::OpenUrlInner("Web/terms.html");
    EXPECT_EQ(Read("Web/terms.jpg"), "JPG");
    EXPECT_EQ(Read("Web/terms.js"), "JS");
    EXPECT_EQ(Read("Web/terms.html"), "HTML");
    EXPECT_EQ(WebUtil::CurrentWebViewObject()->Url(),
              WebUtil::FileUrl(std::filesystem::absolute(data_ / "Web/terms.html").string()));
    EXPECT_TRUE(errors_.empty());
}

TEST_F(WebFixture, MissingScriptEndsWithAnErrorNamingIt) {
    Write("Web/terms.jpg", "JPG");
    Write("Web/terms.html", "HTML");
    WebUtil::OpenUrlInner("Web/terms.html");
    EXPECT_EQ(WebUtil::CurrentWebViewObject()->Url(), "");
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_NE(errors_[0].find("Web/terms.js"), std::string::npos);
    // The copy order is .jpg, .js, .html, so the missing script stops the routine before the page
    // is copied, although the page is present in the assets.
    EXPECT_FALSE(std::filesystem::exists(data_ / "Web/terms.html"));
}

TEST_F(WebFixture, RefusedNamesLoadNothing) {
    for (const char* bad : {"../terms.html", "/abs.html", "a\\b.html"}) {
        WebUtil::OpenUrlInner(bad);
        // The view exists even here, because it is made before the name is checked. Its URL stays
        // empty through all three refusals.
        EXPECT_EQ(WebUtil::CurrentWebViewObject()->Url(), "") << bad;
    }
    EXPECT_EQ(errors_.size(), 3u);
}

TEST_F(WebFixture, DataFolderWithHashAndBlank) {
    const std::string odd = data_ / "a #b";
    std::filesystem::create_directories(odd);
    // Only the copy's target changes; Write still puts the source files in the assets folder.
    Kinet::Application::SetPersistentDataPath(odd);
    Write("Web/terms.jpg", "J");
    Write("Web/terms.js", "S");
    Write("Web/terms.html", "H");
    WebUtil::OpenUrlInner("Web/terms.html");
    const std::string url = WebUtil::CurrentWebViewObject()->Url();
    EXPECT_NE(url.find("/a%20%23b/Web/terms.html"), std::string::npos) << url;
    // The path goes back to the fixture's folder before teardown.
    Kinet::Application::SetPersistentDataPath(data_.str());
}

TEST_F(WebFixture, PageCallbacksLogTheirText) {
    WebUtil::OpenUrlInner("https://a.example/");
    auto* view = WebUtil::CurrentWebViewObject();
    ASSERT_NE(view, nullptr);
    struct Case {
        void (Kinet::WebView::*fire)(const std::string&);
        std::string line;
    };
    const std::vector<Case> cases = {
        {&Kinet::WebView::FireMessage, "CallFromJS[m]"},   {&Kinet::WebView::FireError, "CallOnError[m]"},
        {&Kinet::WebView::FireStarted, "CallOnStarted[m]"}, {&Kinet::WebView::FireLoaded, "CallOnLoaded[m]"},
        {&Kinet::WebView::FireHooked, "CallOnHooked[m]"},
    };
    for (const auto& c : cases) {
        // Cleared for each case, so a match can only come from the callback just fired.
        infos_.clear();
        (view->*c.fire)("m");
        EXPECT_NE(std::find(infos_.begin(), infos_.end(), c.line), infos_.end()) << c.line;
    }
    // Only a finished load asks the page for its user agent.
    EXPECT_EQ(view->Scripts().size(), 1u);
}

TEST_F(WebFixture, OuterModeHandsTheAddressToThePlatform) {
    WebUtil::OpenUrl("https://a.example/terms", WebUtil::OpenMode::Outer);
    EXPECT_FALSE(WebUtil::WebViewIsDisplaying());
    EXPECT_NE(std::find(infos_.begin(), infos_.end(), "OpenURL: https://a.example/terms"), infos_.end());
    infos_.clear();
    // The value 7 matches no case of the switch, so nothing is opened or logged.
    WebUtil::OpenUrl("https://a.example/terms", static_cast<WebUtil::OpenMode>(7));
    EXPECT_FALSE(WebUtil::WebViewIsDisplaying());
    EXPECT_TRUE(infos_.empty());
}

TEST_F(WebFixture, CloseDestroysTheView) {
    WebUtil::OpenUrlInner("https://a.example/");
    EXPECT_TRUE(WebUtil::WebViewIsDisplaying());
    WebUtil::Close();
    // The frame gives the engine time to finish destroying the host object.
    Kinet::Host::RunFrames(1);
    EXPECT_FALSE(WebUtil::WebViewIsDisplaying());
}

}  // namespace
