// The simulated banner and full-screen page drawn from their prefabs: the instances follow the
// records and their buttons reach the bridges.
#include <cstdlib>

#include "kinet/canvas.h"
#include "kinet/graphics.h"
#include "kinet/text_testing.h"
#include "kinet/graphic.h"
#include "kinet/rect_transform.h"
#include "kinet/selectable.h"
#include "kinet/ui_text.h"
#include "mediation/clients/editor_ad_views.h"
#include "mediation/clients/tests/clients_test_support.h"

namespace {

using namespace ClientsTest;
using Core::Styles::Editor::EditorAdViews;
using Core::Styles::Editor::EditorBannerAdClientBridge;
using Core::Styles::Editor::EditorFullScreenAdClientBridge;

// Turns the views on after the editor set-up and off before its tear-down, so that the views exist
// only while the host beneath them is running.
class EditorAdViewsTest : public EditorFixture {
protected:
    void SetUp() override {
        EditorFixture::SetUp();
        EditorAdViews::Enable();
    }
    void TearDown() override {
        EditorAdViews::Enable(false);
        EditorFixture::TearDown();
    }
    // Hides the base template of the same name to fix the eCPM at 2, a value these tests never
    // look at.
    template <typename C>
    std::shared_ptr<C> Client(AdFormat format, Platform platform, const std::string& unit) {
        return EditorFixture::Client<C>(format, platform, unit, 2);
    }
    template <typename C>
    std::shared_ptr<C> ClientOf(AdFormat format) {
        return Client<C>(format, Platform::Admob, "r");
    }
    // The instance under its holder on the ad canvas, or null.
    static Kinet::GameObject* Instance(const char* holder) {
        // A missing holder and an empty one both give null, so tests use this to check that an
        // instance is gone as well as to fetch it. The views must be enabled, since the stage is
        // used unchecked.
        Kinet::Transform* h = EditorAdViews::Stage()->transform()->Find(holder);
        Kinet::Transform* child = h == nullptr ? nullptr : h->GetChild(0);
        return child == nullptr ? nullptr : child->gameObject();
    }
    // The path is relative to root, with slashes between levels. Null means that either the path
    // or the component is missing.
    template <typename T>
    static T* At(Kinet::GameObject* root, const char* path) {
        Kinet::Transform* t = root->transform()->Find(path);
        return t == nullptr ? nullptr : t->gameObject()->GetComponent<T>();
    }
    static void Press(Kinet::GameObject* root, const char* path) {
        auto* button = At<Kinet::Button>(root, path);
        // The assertion leaves only this helper: the calling test is marked failed but carries on
        // with its next line.
        ASSERT_NE(button, nullptr) << path;
        button->Press();
    }
};

TEST_F(EditorAdViewsTest, TheBannerFollowsItsRecordAndItsButtonsReachTheBridge) {
    auto banner = Client<Core::Styles::Banner::Client::TimesBannerClient>(AdFormat::Banner, Platform::Admob, "b");
    int clicks = 0;
    banner->OnAdClickedEvent().Subscribe([&] { ++clicks; });
    banner->LoadAd("b", Core::AdSize::Banner(), AdPosition::Top);
    // Runs simulated time long enough for the load to finish, which is what gives the bridge its
    // view record.
    Kinet::Host::RunFor(1.1);
    auto bridge = std::dynamic_pointer_cast<EditorBannerAdClientBridge>(banner->Bridge());
    ASSERT_TRUE(bridge && bridge->View());
    auto view = bridge->View();
    Kinet::GameObject* root = Instance("SimulatedBanner");
    ASSERT_NE(root, nullptr);
    EXPECT_FALSE(root->ActiveSelf()) << "hidden until shown";

    banner->Show("b");
    // The instance catches up with its record when frames run, so each change made through the
    // client is followed by at least one frame before the instance is checked.
    Kinet::Host::RunFrames(1);
    EXPECT_TRUE(root->ActiveInHierarchy());
    auto* rect = At<Kinet::RectTransform>(root, "BannerView");
    ASSERT_NE(rect, nullptr);
    // A top banner is anchored at the middle of the upper edge. The bottom load further down
    // expects (0.5, 0).
    EXPECT_EQ(rect->anchorMin(), glm::vec2(0.5f, 1.0f));
    EXPECT_EQ(rect->sizeDelta(), glm::vec2(view->width, view->height));
    EXPECT_EQ(rect->anchoredPosition(), glm::vec2(view->positionX, view->positionY));
    const auto& c = view->color;
    EXPECT_EQ(At<Kinet::Image>(root, "BannerView")->color(), Kinet::Color(c.r, c.g, c.b, c.a));

    // The banner opens its detail page; its close button waits for the page to open.
    Press(root, "BannerView");
    Kinet::Host::RunFrames(1);
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(root->transform()->Find("BannerDetailPage")->gameObject()->ActiveSelf());
    EXPECT_FALSE(At<Kinet::Button>(root, "BannerDetailPage/Button")->interactable());
    // A press on a button that is not interactable must have no effect. The record is checked
    // straight away, without a frame in between, because it is the source the instance follows.
    Press(root, "BannerDetailPage/Button");
    EXPECT_TRUE(view->detailPageShown) << "not yet interactable";
    // This pins only an upper limit: the button must become usable within 0.7 seconds, whatever
    // the exact delay.
    Kinet::Host::RunFor(0.7);
    EXPECT_TRUE(At<Kinet::Button>(root, "BannerDetailPage/Button")->interactable());
    Press(root, "BannerDetailPage/Button");
    Kinet::Host::RunFrames(1);
    EXPECT_FALSE(root->transform()->Find("BannerDetailPage")->gameObject()->ActiveSelf());

    banner->Hide("b");
    Kinet::Host::RunFrames(1);
    EXPECT_FALSE(root->ActiveSelf());
    // A new load replaces the view: the old instance goes with its record.
    banner->LoadAd("b", Core::AdSize::Banner(), AdPosition::Bottom);
    Kinet::Host::RunFor(1.1);
    // A count of one shows that the old instance was removed rather than joined by a second. The
    // root pointer is fetched again because the old one belonged to the removed instance, and view
    // still holds the earlier record.
    EXPECT_EQ(EditorAdViews::Stage()->transform()->ChildCount(), 1);
    root = Instance("SimulatedBanner");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(At<Kinet::RectTransform>(root, "BannerView")->anchorMin(), glm::vec2(0.5f, 0.0f));
    bridge->Destroy("b");
    Kinet::Host::RunFrames(2);
    EXPECT_EQ(Instance("SimulatedBanner"), nullptr);
}

TEST_F(EditorAdViewsTest, ThePageShowsItsTextsAndItsThreeButtonsReachTheBridge) {
    using Client = Core::Styles::FullScreen::Client::TimesFullScreenClient;
    struct Case {
        const char* button;
        std::vector<std::string> events;
    };
    // Both cases first press the click button and then one that ends the page, so "clicked" leads
    // each list.
    const Case cases[] = {
        {"Panel/CloseButton", {"clicked", "closed"}},
        {"Panel/TriggerFailToShowButton", {"clicked", "failed Monitor click fail to show"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        // The alias above hides the fixture's Client template inside this test, which is why the
        // client is made through ClientOf.
        auto client = ClientOf<Client>(AdFormat::Reward);
        std::vector<std::string> events;
        client->OnAdClickedEvent().Subscribe([&] { events.push_back("clicked"); });
        client->OnAdClosedEvent().Subscribe([&] { events.push_back("closed"); });
        client->OnAdFailedToShowEvent().Subscribe(
            [&](Core::Styles::ErrorPtr e) { events.push_back("failed " + *e->GetMessage()); });
        client->LoadAd("r");
        Kinet::Host::RunFor(1.5);
        client->Show("r");
        // Gives the page time to open and become ready for presses before its buttons are used.
        Kinet::Host::RunFor(3.5);
        Kinet::GameObject* root = Instance("SimulatedFullScreenPage");
        ASSERT_NE(root, nullptr);
        EXPECT_TRUE(root->ActiveInHierarchy());
        // The three lines name the format (rewarded video), the platform and the unit, so the text
        // shows that the request's details reached the page.
        EXPECT_EQ(At<Kinet::Text>(root, "Panel/AdContent")->text(), "激励视频广告\n广告平台：Admob\n广告单元：r");
        EXPECT_EQ(At<Kinet::Text>(root, "Panel/AdDescription")->text(), "1秒后回调展示记录");
        Press(root, "Panel/TriggerClickButton");
        Press(root, c.button);
        // Compared with no frame run since the presses: the buttons must reach the client's events
        // at once. Only the removal of the page needs frames.
        EXPECT_EQ(events, c.events);
        Kinet::Host::RunFrames(2);
        EXPECT_EQ(Instance("SimulatedFullScreenPage"), nullptr) << "the page goes with its record";
    }
}

TEST_F(EditorAdViewsTest, OffTheRecordsStandAlone) {
    // SetUp has turned the views on, so they are switched off again before any client exists. The
    // simulated ad must still load and show, with its state held in the record and no canvas in
    // the scene.
    EditorAdViews::Enable(false);
    auto client = ClientOf<Core::Styles::FullScreen::Client::TimesFullScreenClient>(AdFormat::Interstitial);
    client->LoadAd("r");
    Kinet::Host::RunFor(1.5);
    client->Show("r");
    Kinet::Host::RunFrames(1);
    auto bridge = std::dynamic_pointer_cast<EditorFullScreenAdClientBridge>(client->Bridge());
    ASSERT_TRUE(bridge && bridge->Page());
    EXPECT_TRUE(bridge->Page()->active);
    EXPECT_EQ(Kinet::GameObject::Find("SimulatedAdCanvas"), nullptr);
}

// Drawn on a headless screen: the banner's colour lies where its record puts it, and the page
// covers the screen. Where ZORRIN_AD_SHOTS names a folder, the frames are kept there.
class EditorAdViewsDrawn : public EditorAdViewsTest {
protected:
    // The screen must be open before the host boots. At 540 by 960 it is half of a 1080 by 1920
    // canvas in each direction, the scale the pixel sums below rely on.
    void BeforeBoot() override {
        std::string error;
        drawing_ = Kinet::Testing::OpenTextDrawing(540, 960, Kinet::Application::AssetsPath() + "/Fonts/Default.font",
                                                   &error);
        ASSERT_TRUE(drawing_) << error;
    }
    void TearDown() override {
        EditorAdViewsTest::TearDown();
        // Closed after everything that draws has been torn down, and only if opening succeeded.
        if (drawing_) Kinet::Testing::CloseTextDrawing();
    }
    static void Keep(const char* name) {
        // Without the variable nothing is written and the test checks the same things.
        if (const char* dir = std::getenv("ZORRIN_AD_SHOTS"))
            Kinet::Graphics::WriteScreenshot(dir + std::string("/") + name + ".png");
    }
    bool drawing_ = false;
};

TEST_F(EditorAdViewsDrawn, TheBannerAndThePageAreDrawnWhereTheirRecordsSay) {
    auto banner = Client<Core::Styles::Banner::Client::TimesBannerClient>(AdFormat::Banner, Platform::Admob, "b");
    banner->LoadAd("b", Core::AdSize::Banner(), AdPosition::Top);
    Kinet::Host::RunFor(1.1);
    banner->Show("b");
    Kinet::Host::RunFrames(2);
    Keep("banner");
    auto view = std::dynamic_pointer_cast<EditorBannerAdClientBridge>(banner->Bridge())->View();
    ASSERT_TRUE(view);
    // Canvas units are half the screen's pixels here; the banner hangs from the top edge.
    const float scale = 540.0f / 1080.0f;
    // Starts at the middle of the screen and goes left by 0.4 of the banner's width in pixels. A
    // view 640 units wide gives 270 - 640 * 0.5 * 0.4 = 142.
    const int x = static_cast<int>(270.0f - view->width * scale * 0.4f);  // clear of the label
    // Rows count up from the bottom, and positionY is the offset of the banner's lower edge from
    // the top of the canvas. With positionY -100 and height 100 this reads row (1920 - 100 + 50) *
    // 0.5 = 935, the banner's middle.
    const int y = static_cast<int>((1920.0f + view->positionY + view->height * 0.5f) * scale);
    const auto pixel = Kinet::Graphics::ReadScreenPixel(x, y);
    // Record colours run from 0 to 1 and pixels from 0 to 255. The margin of 3 absorbs rounding on
    // the way to the screen.
    EXPECT_NEAR(pixel[0], view->color.r * 255, 3);
    EXPECT_NEAR(pixel[1], view->color.g * 255, 3);
    EXPECT_NEAR(pixel[2], view->color.b * 255, 3);
    // Twenty pixels under the lower edge: row 890 in the example above. It has to differ from the
    // banner's colour, or the banner would be reaching too far down.
    const auto below = Kinet::Graphics::ReadScreenPixel(x, static_cast<int>((1920.0f + view->positionY) * scale) - 20);
    EXPECT_FALSE(below[0] == pixel[0] && below[1] == pixel[1] && below[2] == pixel[2]) << "nothing drawn below it";
    Press(Instance("SimulatedBanner"), "BannerView");
    Kinet::Host::RunFrames(2);
    Keep("banner-detail");
    // Hidden first so that the banner plays no part in the page's frames.
    banner->Hide("b");

    auto page = Client<Core::Styles::FullScreen::Client::TimesFullScreenClient>(AdFormat::Interstitial, Platform::Admob, "i");
    page->LoadAd("i");
    Kinet::Host::RunFor(1.5);
    page->Show("i");
    Kinet::Host::RunFor(2.5);
    Keep("page");
    // A pixel near the corner tells whether the page reaches the screen's edges. It is later
    // compared with the same pixel after the page is destroyed, so the test needs no fixed
    // background colour.
    const auto corner = Kinet::Graphics::ReadScreenPixel(5, 5);
    Kinet::Host::RunFrames(1);
    EXPECT_GT(corner[3], 0);
    page->Bridge()->Destroy("i");
    Kinet::Host::RunFrames(2);
    const auto after = Kinet::Graphics::ReadScreenPixel(5, 5);
    EXPECT_FALSE(after == corner) << "the page is gone from the screen";
}

}  // namespace
