// The consent stand-in keeps its last status in the app's preferences across runs.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include "kinet/host.h"
#include "kinet/host_testing.h"
#include "kinet/java_interop.h"
#include "mediation/sim/sim_consent.h"
#include "mediation/sim/sim_plugin.h"

namespace {

using namespace Zorrin::MediationSim;

// Each simulated run installs a plugin over a temporary data folder and a consent platform that
// reads and writes its status through that plugin's preferences. Run ends the previous run and
// builds a new pair on the same folder, so what the second run knows can come only from the stored
// preferences or its own scenario. Consent drives the update and then the form, waiting for each
// callback before going on. The tests compare the status of a fresh run with what was stored
// before it.
class SimConsentTest : public Kinet::HostFixture {
protected:
    void SetUp() override {
        HostFixture::SetUp();
        Kinet::Java::Bridge::Reset();
        std::random_device rd;
        dir_ = std::filesystem::temp_directory_path() /
               ("zorrin-consent-" + std::to_string(rd()) + std::to_string(rd()));
    }
    void TearDown() override {
        End();
        Kinet::Java::Bridge::Reset();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
        HostFixture::TearDown();
    }

    // One run on the data folder: the plugin's store and a consent platform over it.
    void Run(const std::string& consentSection) {
        End();
        plugin_ = SimPlugin::Install(Scenario::Parse("{}"), dir_.string());
        // The callbacks hold their own shared_ptr to this run's plugin, not the fixture's member,
        // so replacing plugin_ later cannot redirect them to another run's store.
        auto plugin = plugin_;
        consent_ = SimConsent::Install(
            ConsentSpec::Parse(nlohmann::json::parse(consentSection)),
            [plugin](const std::string& k, const std::string& v) { plugin->SetPreference(k, v); },
            [plugin](const std::string& k) { return plugin->GetPreference(k); });
    }
    void End() {
        // Consent goes first because its callbacks lead into the plugin. The null checks and
        // resets let Run call this before anything is installed, and TearDown call it after any
        // test.
        if (consent_) consent_->Uninstall();
        if (plugin_) plugin_->Uninstall();
        consent_.reset();
        plugin_.reset();
    }
    // Asks for the status, then shows the form if needed, as the library does on the main thread.
    void Consent() {
        // The flags live on the heap and are shared with the callbacks: a failed ASSERT returns
        // from here early, and a late callback must not write to a dead stack frame.
        auto updated = std::make_shared<std::atomic<bool>>(false);
        auto dismissed = std::make_shared<std::atomic<bool>>(false);
        consent_->Update([updated](std::optional<ConsentAnswerError>) { *updated = true; });
        ASSERT_TRUE(Kinet::Host::RunUntilSettled([updated] { return updated->load(); }, 400));
        consent_->LoadAndShowConsentFormIfRequired([dismissed](std::optional<ConsentAnswerError>) { *dismissed = true; });
        ASSERT_TRUE(Kinet::Host::RunUntilSettled([dismissed] { return dismissed->load(); }, 400));
    }

    std::filesystem::path dir_;
    std::shared_ptr<SimPlugin> plugin_;
    std::shared_ptr<SimConsent> consent_;
};

TEST_F(SimConsentTest, ALaterRunStartsFromTheStatusTheLastOneLearnt) {
    struct Case {
        const char* name;
        const char* consent;
        int afterFirst;  // the status the second run opens with
    };
    // Accepting moves a required status to 3, while declining leaves it at 2. The unknown region
    // also ends at 2, so the update itself must have changed it.
    const Case cases[] = {
        {"accepted", R"({"status":"required","choice":"accept","updateDelay":0.1,"formDelay":0.5})", 3},
        {"declined", R"({"status":"required","choice":"decline","updateDelay":0.1,"formDelay":0.5})", 2},
        {"unknown region", R"({"status":"unknown","choice":"decline","updateDelay":0.1,"formDelay":0.5})", 2},
        {"not required", R"({"status":"not_required","updateDelay":0.1})", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        // Without an empty folder the status learnt by the previous case would be the starting
        // point of this one.
        std::filesystem::remove_all(dir_, ec);
        Run(c.consent);
        Consent();
        EXPECT_EQ(consent_->ConsentStatus(), c.afterFirst);
        // The next run's scenario says otherwise: the remembered status wins.
        Run(R"({"status":"unknown"})");
        EXPECT_EQ(consent_->ConsentStatus(), c.afterFirst);
    }
}

TEST_F(SimConsentTest, AnUnreadableOrResetStatusLeavesTheScenariosOwn) {
    // The first Run only provides a store to write to; the second reads it back. "3x" catches a
    // parser that stops at the first bad character: it would give 3 instead of the scenario's 2.
    for (const char* stored : {"", "9", "3x", "-1", "obtained"}) {
        SCOPED_TRACE(stored);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
        Run(R"({"status":"required"})");
        plugin_->SetPreference(SimConsent::StatusKey, stored);
        Run(R"({"status":"required"})");
        EXPECT_EQ(consent_->ConsentStatus(), 2);
    }
    Run(R"({"status":"required","updateDelay":0.1,"formDelay":0.5})");
    Consent();
    EXPECT_EQ(plugin_->GetPreference(SimConsent::StatusKey), std::optional<std::string>("3"));
    consent_->Reset();
    // A reset stores an empty string instead of removing the key, which is why "" is among the
    // unreadable values above.
    EXPECT_EQ(plugin_->GetPreference(SimConsent::StatusKey), std::optional<std::string>(""));
    Run(R"({"status":"required"})");
    EXPECT_EQ(consent_->ConsentStatus(), 2);
}

}  // namespace
