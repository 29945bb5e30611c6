/*
 * Checks how simulation settings are read from JSON: the defaults, a full document, unknown keys
 * and refused input. Parse returns a filled SimConfig or throws SimConfigError, while an unknown
 * key only logs a warning. The optional second argument is the name that starts those messages.
 * Nothing is installed here, so the tests share no settings.
 */
#include <gtest/gtest.h>

#include "kinet/console.h"
#include "kinet/sdk/sim_config.h"

namespace {

using Kinet::Sdk::SimConfig;
using Kinet::Sdk::SimConfigError;

TEST(SimConfig, WithoutAFileAHealthyDevice) {
    const SimConfig c = SimConfig::Parse("{}");
    EXPECT_EQ(c.firebase.dependency_status, "Available");
    EXPECT_EQ(c.firebase.check_delay_ms, 0);
    EXPECT_FALSE(c.firebase.throw_);
    EXPECT_EQ(c.facebook.app_id, Kinet::Sdk::DefaultFacebookAppId());
    EXPECT_FALSE(c.facebook.app_id.empty());
    EXPECT_EQ(c.facebook.init_result, SimConfig::FacebookInitResult::Initialized);
    EXPECT_EQ(c.java.network, "WIFI");
    // The version code has no default, so code using it can tell an absent value from a given one.
    EXPECT_FALSE(c.java.version_code.has_value());
    EXPECT_TRUE(c.journal.enabled);
}

TEST(SimConfig, ReadsEverySection) {
    // Values differ from the defaults checked above, such as Mobile against WIFI and false against
    // true for the journal, so a key that was skipped would show.
    const SimConfig c = SimConfig::Parse(R"({
        "firebase": {"dependency_status": "UnavailableMissing", "check_delay_ms": -1, "throw": true},
        "facebook": {"app_id": "123", "already_initialized": true, "init_delay_ms": 50,
                     "init_result": "not_initialized", "initialized_after_ms": 3000},
        "java": {"network": "Mobile", "network_changes": [{"at_ms": 2000, "text": "WIFI"}],
                 "version_code": 42, "device_id": "", "first_install_time": 5, "last_update_time": 6},
        "journal": {"enabled": false}})");
    EXPECT_EQ(c.firebase.dependency_status, "UnavailableMissing");
    // The lowest delay accepted: -2 is refused in the error table below.
    EXPECT_EQ(c.firebase.check_delay_ms, -1);
    EXPECT_TRUE(c.firebase.throw_);
    EXPECT_EQ(c.facebook.app_id, "123");
    EXPECT_TRUE(c.facebook.already_initialized);
    EXPECT_EQ(c.facebook.init_delay_ms, 50);
    EXPECT_EQ(c.facebook.init_result, SimConfig::FacebookInitResult::NotInitialized);
    EXPECT_EQ(c.facebook.initialized_after_ms, 3000);
    EXPECT_EQ(c.java.network, "Mobile");
    ASSERT_EQ(c.java.network_changes.size(), 1u);
    EXPECT_EQ(c.java.network_changes[0].at_ms, 2000);
    EXPECT_EQ(c.java.network_changes[0].text, "WIFI");
    // An empty optional never equals a number, so this also fails if the key was not read.
    EXPECT_EQ(c.java.version_code, 42);
    EXPECT_EQ(c.java.device_id, "");
    EXPECT_EQ(c.java.first_install_time, 5);
    EXPECT_EQ(c.java.last_update_time, 6);
    EXPECT_FALSE(c.journal.enabled);
}

TEST(SimConfig, AnUnknownKeyIsOneWarningLine) {
    Kinet::ConsoleCapture capture;
    const SimConfig c = SimConfig::Parse(R"({"firebase": {"color": 1}, "ads": {}})", "sim.json");
    // One warning for each unknown key, hence two: a nested key is named with its section, as
    // firebase.color, and an unknown section by its name alone.
    EXPECT_EQ(capture.CountOf(Kinet::LogType::Warning), 2u);
    EXPECT_EQ(capture.Count("sim.json: unknown key \"firebase.color\" ignored"), 1u);
    EXPECT_EQ(capture.Count("sim.json: unknown key \"ads\" ignored"), 1u);
    EXPECT_EQ(c.firebase.dependency_status, "Available");
}

// Each pair holds the input and a piece of the message it must produce.
class SimConfigErrors : public ::testing::TestWithParam<std::pair<const char*, const char*>> {};

TEST_P(SimConfigErrors, NameTheFileAndTheKey) {
    try {
        (void)SimConfig::Parse(GetParam().first, "sim.json");
        FAIL() << "accepted " << GetParam().first;
    } catch (const SimConfigError& e) {
        // A substring is enough, so range messages can be checked without repeating their limits.
        EXPECT_NE(std::string(e.what()).find(GetParam().second), std::string::npos) << e.what();
    }
}

// Types are strict: the text "5" is no integer and 1 is not true. The version code 3000000000 is
// above the 32-bit signed maximum of 2147483647 and must be refused, not wrapped to a negative
// number.
INSTANTIATE_TEST_SUITE_P(
    Table, SimConfigErrors,
    ::testing::Values(std::pair{"[1]", "sim.json: expected a JSON object"}, std::pair{"{", "sim.json: not JSON"},
                      std::pair{R"({"firebase": 3})", "sim.json: firebase: expected an object"},
                      std::pair{R"({"firebase": {"check_delay_ms": "5"}})", "firebase.check_delay_ms: expected an integer"},
                      std::pair{R"({"firebase": {"check_delay_ms": -2}})", "firebase.check_delay_ms: must lie between"},
                      std::pair{R"({"firebase": {"throw": 1}})", "firebase.throw: expected true or false"},
                      std::pair{R"({"firebase": {"dependency_status": "Broken"}})", "unknown status \"Broken\""},
                      std::pair{R"({"facebook": {"init_result": "maybe"}})", "facebook.init_result: expected"},
                      std::pair{R"({"java": {"network": 5}})", "java.network: expected a text"},
                      std::pair{R"({"java": {"network_changes": {}}})", "java.network_changes: expected an array"},
                      std::pair{R"({"java": {"network_changes": [{"at_ms": 1}]}})", "needs at_ms and text"},
                      std::pair{R"({"java": {"version_code": 3000000000}})", "java.version_code: must lie between"},
                      std::pair{R"({"journal": {"enabled": "yes"}})", "journal.enabled: expected true or false"}));

TEST(SimConfig, ADocumentNestedTooDeepIsRefused) {
    // The brackets balance, so this is well-formed JSON, 301 levels deep counting the outer
    // object. It must end in the ordinary error and not in an exhausted stack.
    const std::string deep = "{\"java\":" + std::string(300, '[') + std::string(300, ']') + "}";
    EXPECT_THROW((void)SimConfig::Parse(deep), SimConfigError);
}

TEST(SimConfig, AMissingFileIsAnError) {
    // A named file that is absent does not fall back to the defaults that an empty object gives.
    EXPECT_THROW((void)SimConfig::Load("/nonexistent/sim.json"), SimConfigError);
}

}  // namespace
