/*
 * Opens the privacy pages and checks the panel, its buttons and the web view behind it. A
 * PrivacyModule is configured and initialised by the fixture; OpenPrivacyWeb then shows the page
 * of the type asked for, Panel() gives the loaded panel, and ReleasePrivacyWeb ends it. Pressing
 * agree or refuse records the choice and sends an event through the analysis module, provided that
 * module was registered with GameContext first. The web view is reached through static functions
 * of WebUtil, so it is shared by the whole process.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <tuple>

#include "analytics/analysis/privacy.h"
#include "analytics/core/web_util.h"
#include "kinet/application.h"
#include "kinet/assets.h"
#include "kinet/console.h"
#include "road_fixture.h"

namespace {

using namespace RoadTesting;

using Kordane::Analysis::PrivacyAgreementType;
using Kordane::Analysis::PrivacyModule;
using Kordane::Analysis::PrivacyWebPanel;
using Kordane::Analysis::Setting::PrivacyType;
using Kordane::Core::Utils::WebUtil;

class PrivacyWeb : public Road {
protected:
    // The type and both addresses are set before Init. Tests may still change an address
    // afterwards, as it is read when a page is opened.
    std::shared_ptr<PrivacyModule> Privacy(PrivacyType type) {
        auto privacy = std::make_shared<PrivacyModule>();
        privacy->Setting()->PrivacyType = type;
        privacy->Setting()->TermsOfServiceUrl = "https://zorrin.example/terms";
        privacy->Setting()->PrivacyPolicyUrl = "https://zorrin.example/privacy";
        privacy->Init();
        return privacy;
    }
    static bool Shown(Kinet::RectTransform* rect) { return rect->gameObject()->ActiveSelf(); }
};

// The arguments are screen width and height, reference width and height, match factor and bar
// height. The scale blends the width ratio and the height ratio by the match factor. For 2160x1080
// at 0.5 that is 0.5 * 2 + 0.5 * 0.5625 = 1.28125, and 220 * 1.28125 = 281.875 is cut to 281, not
// rounded.
TEST(PrivacyWebMargin, Formula) {
    const std::vector<std::tuple<float, float, float, float, float, float, int>> cases = {
        {1080, 1920, 1080, 1920, 0.0f, 220, 220},
        {1080, 2400, 1080, 1920, 1.0f, 220, 275},
        {2160, 1080, 1080, 1920, 0.5f, 220, 281},  // scale 1.28125
        {1080, 1920, 1080, 1920, 7.0f, 221, 221},  // the match factor is clamped
    };
    for (const auto& [w, h, rx, ry, m, bar, want] : cases)
        EXPECT_EQ(PrivacyWebPanel::BottomMargin(w, h, rx, ry, m, bar), want) << w << "x" << h << " m=" << m;
}

TEST_F(PrivacyWeb, StylesForBothTypesAndPages) {
    struct Case {
        PrivacyType type;
        PrivacyAgreementType page;
        // True only for the privacy policy under AgreeOrRefused; the terms page shows the plain
        // bar even under that type.
        bool agreeBar;
    };
    for (const Case c : {Case{PrivacyType::DefaultAgree, PrivacyAgreementType::TermsOfService, false},
                         Case{PrivacyType::DefaultAgree, PrivacyAgreementType::PrivacyPolicy, false},
                         Case{PrivacyType::AgreeOrRefused, PrivacyAgreementType::TermsOfService, false},
                         Case{PrivacyType::AgreeOrRefused, PrivacyAgreementType::PrivacyPolicy, true}}) {
        auto privacy = Privacy(c.type);
        ASSERT_NE(privacy->OpenPrivacyWeb(c.page), nullptr);
        PrivacyWebPanel* panel = privacy->Panel();
        EXPECT_EQ(Shown(panel->AgreeOrRefuseButtonContainer), c.agreeBar);
        EXPECT_EQ(Shown(panel->DefaultAgreeButtonContainer), !c.agreeBar);
        EXPECT_EQ(panel->CurrentPanelState(), Kordane::Core::UI::PanelState::Enter);
        auto* view = WebUtil::CurrentWebViewObject();
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->Url(), c.page == PrivacyAgreementType::PrivacyPolicy ? privacy->Setting()->PrivacyPolicyUrl
                                                                              : privacy->Setting()->TermsOfServiceUrl);
        // Margin and close button follow the type alone, unlike the visible bar, which also
        // depends on the page. For the terms page under AgreeOrRefused they therefore come from
        // the bar that is hidden.
        Kinet::RectTransform* bar = c.type == PrivacyType::AgreeOrRefused ? panel->AgreeOrRefuseButtonContainer
                                                                          : panel->DefaultAgreeButtonContainer;
        EXPECT_EQ(view->Margins(), (Kinet::WebViewMargins{0, 0, 0, static_cast<int>(bar->rect().height), true}));
        EXPECT_EQ(panel->CloseButton(), c.type == PrivacyType::AgreeOrRefused ? panel->agreeOrRefusedCloseButton
                                                                              : panel->defaultAgreeCloseButton);
        privacy->ReleasePrivacyWeb();
    }
}

TEST_F(PrivacyWeb, RefuseClosesExitsAndRecords) {
    auto analysis = Started();
    // Privacy() is not handed the analysis module. This registration is the only link made between
    // the two here, and privacy_decline needs it to reach firebase.
    Terravel::GameServices::GameContext::RegisterPackage(analysis);
    auto privacy = Privacy(PrivacyType::AgreeOrRefused);
    auto* web = privacy->OpenPrivacyWeb(PrivacyAgreementType::PrivacyPolicy);
    ASSERT_NE(web, nullptr);
    int refused = 0;
    web->OnRefuseEvent().Subscribe([&](Kordane::Analysis::IPrivacyWeb* sender) {
        EXPECT_EQ(sender, web);
        ++refused;
    });
    // The press does its work before it returns: subscribers are called, the web view closes and
    // the panel leaves. Only the event needs Settle before it shows in the journal.
    privacy->Panel()->RefuseButton->Press();
    EXPECT_EQ(refused, 1);
    EXPECT_FALSE(WebUtil::WebViewIsDisplaying());
    EXPECT_EQ(privacy->Panel()->CurrentPanelState(), Kordane::Core::UI::PanelState::Exit);
    EXPECT_TRUE(privacy->PrivacyIsRefused());
    // The version is 1.0 after a refusal too, so it cannot be taken for consent without asking
    // PrivacyIsRefused as well.
    EXPECT_EQ(privacy->PrivacyAgreedVersion(), 1.0f);
    Settle();
    EXPECT_EQ(Events("firebase"), std::vector<std::string>{"privacy_decline"});
}

TEST_F(PrivacyWeb, ReleaseAndReopenMakesAFreshPanelSubscribedOnce) {
    auto analysis = Started();
    Terravel::GameServices::GameContext::RegisterPackage(analysis);
    auto privacy = Privacy(PrivacyType::AgreeOrRefused);
    ASSERT_NE(privacy->OpenPrivacyWeb(PrivacyAgreementType::PrivacyPolicy), nullptr);
    PrivacyWebPanel* first = privacy->Panel();
    // Loading again while a panel exists gives back the same one instead of building a second.
    EXPECT_EQ(privacy->LoadPrivacyWeb(), first);
    // From here on "first" must not be used, as the module has let go of that panel.
    privacy->ReleasePrivacyWeb();
    EXPECT_EQ(privacy->Panel(), nullptr);
    Kinet::Host::RunFrames(1);
    ASSERT_NE(privacy->OpenPrivacyWeb(PrivacyAgreementType::PrivacyPolicy), nullptr);
    privacy->Panel()->AgreeButton->Press();
    Settle();
    // Exactly one event: a button handler surviving from the first opening, or added twice on the
    // second, would record the agreement again.
    EXPECT_EQ(Events("firebase"), std::vector<std::string>{"privacy_agree"});
    EXPECT_FALSE(privacy->PrivacyIsRefused());
}

TEST_F(PrivacyWeb, PlainPageRefusesANonSecureAddress) {
    auto privacy = Privacy(PrivacyType::DefaultAgree);
    privacy->Setting()->TermsOfServiceUrl = "http://zorrin.example/terms";
    Kinet::ConsoleCapture capture;
    // The panel opens even though the address is refused; what is missing is the web view, and the
    // reason is logged. A page type outside the enum is an exception instead.
    ASSERT_NE(privacy->OpenPrivacyWeb(PrivacyAgreementType::TermsOfService), nullptr);
    EXPECT_EQ(WebUtil::CurrentWebViewObject(), nullptr);
    EXPECT_TRUE(capture.Contains("not HTTPS"));
    EXPECT_THROW(privacy->OpenPrivacyWeb(static_cast<PrivacyAgreementType>(7)), std::invalid_argument);
    privacy->ReleasePrivacyWeb();
}

TEST_F(PrivacyWeb, LayoutWithoutThePanelComponentOpensNothing) {
    const std::filesystem::path assets = folder_ / "assets";
    // An ofstream creates files but no directories, so the folder must exist first.
    std::filesystem::create_directories(assets / "UI");
    // The stream is a temporary, closed at the end of this statement, so the layout is completely
    // written before it is loaded.
    std::ofstream(assets / "UI/PrivacyWebPanel.prefab")
        << R"({"name": "PrivacyWebPanel", "components": [{"type": "RectTransform", "fields": {}}]})";
    // The asset root is shared by the process, so it is kept here and put back at the end.
    const std::string root = Kinet::Assets::Root();
    Kinet::Assets::SetRoot(assets.string());
    auto privacy = Privacy(PrivacyType::AgreeOrRefused);
    // The checks from here on are EXPECT and not ASSERT, because a failing ASSERT would return
    // before the root is restored and leave later tests with this folder.
    Kinet::ConsoleCapture capture;
    EXPECT_EQ(privacy->LoadPrivacyWeb(), nullptr);
    EXPECT_EQ(privacy->OpenPrivacyWeb(PrivacyAgreementType::PrivacyPolicy), nullptr);
    EXPECT_EQ(WebUtil::CurrentWebViewObject(), nullptr);
    EXPECT_TRUE(capture.Contains("预制体 PrivacySetting.PrivacyWebPanel 上没有组件 <PrivacyWebPanel>"));
    Kinet::Assets::SetRoot(root);
}

}  // namespace
