/*
 * Runs a WebView component on the test host and compares what it remembers and the trace lines it
 * prints with fixed expectations. The fixture routes trace output into a vector, so a test reads
 * it as plain data. Both tests destroy the view's object and run one frame before they compare the
 * lines.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kinet/host_testing.h"
#include "kinet/trace.h"
#include "kinet/web_view.h"

namespace {

class WebViewTrace : public Kinet::HostFixture {
protected:
    void SetUp() override {
        Kinet::HostFixture::SetUp();
        Kinet::Trace::Enable("web");
        // The sink captures this fixture, so TearDown resets tracing while lines_ still exists.
        Kinet::Trace::SetSink([this](const std::string& line) { lines_.push_back(line); });
    }
    void TearDown() override {
        Kinet::Trace::Reset();
        Kinet::HostFixture::TearDown();
    }
    std::vector<std::string> lines_;
};

TEST_F(WebViewTrace, RecordsAndPrintsWhatItIsAskedToShow) {
    auto* view = Kinet::GameObject::Create("Web")->AddComponent<Kinet::WebView>();
    view->SetMargins(0, 0, 0, 480);
    // Visibility leaves no trace line: the expected list goes from the first margins straight to
    // the load.
    view->SetVisibility(true);
    view->LoadUrl("https://a.example/p");
    view->SetMargins(1, 2, 3, 4, true);
    view->EvaluateJS("f()");
    EXPECT_EQ(view->Url(), "https://a.example/p");
    EXPECT_EQ(view->Margins(), (Kinet::WebViewMargins{1, 2, 3, 4, true}));
    EXPECT_TRUE(view->Visible());
    EXPECT_EQ(view->Scripts(), std::vector<std::string>{"f()"});
    // Closed first and then destroyed: one close line.
    view->Close();
    EXPECT_FALSE(view->Visible());
    Kinet::Object::Destroy(view->gameObject());
    Kinet::Host::RunFrames(1);
    EXPECT_EQ(lines_, (std::vector<std::string>{"web: margins 0 0 0 480 relative=0", "web: load https://a.example/p",
                                                "web: margins 1 2 3 4 relative=1", "web: script f()", "web: close"}));
}

TEST_F(WebViewTrace, CallbacksFireOnlyWhenSet) {
    auto* view = Kinet::GameObject::Create("Web")->AddComponent<Kinet::WebView>();
    // No handler is set yet, so "lost" must not turn up in got later.
    view->FireMessage("lost");
    std::vector<std::string> got;
    view->onMessage = [&](const std::string& t) { got.push_back("message " + t); };
    view->onHooked = [&](const std::string& t) { got.push_back("hooked " + t); };
    view->FireMessage("a");
    // No error handler was set, which is why "b" is missing from the expected list.
    view->FireError("b");
    view->FireHooked("c");
    EXPECT_EQ(got, (std::vector<std::string>{"message a", "hooked c"}));
    // Destroyed without Close: the close line still comes once.
    Kinet::Object::Destroy(view->gameObject());
    Kinet::Host::RunFrames(1);
    EXPECT_EQ(lines_, std::vector<std::string>{"web: close"});
}

}  // namespace
