/*
 * Tests the process-wide Application settings: device profiles, the URL schemes OpenUrl accepts,
 * data and asset folders, frame rate and the quit request. The fixture resets the profile and both
 * paths after each test, because the settings outlive it. Environment variables are changed
 * through ScopedEnv, so the folder tests do not depend on the machine they run on.
 */
#include "kinet/application.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "kinet/console.h"
#include "kinet/filesystem.h"
#include "temp_dir.h"

using namespace Kinet;
using KinetTest::TempDir;

namespace {

class ApplicationTest : public ::testing::Test {
protected:
    // Runs even when an ASSERT has ended the test early, so one failed test doesn't pass its
    // settings on to the next.
    void TearDown() override {
        Application::ResetProfile();
        Application::SetPersistentDataPath("");
        Application::SetAssetsPath("");
    }
};

// Sets or clears an environment variable for a scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // Copies the old value at once, since the pointer from getenv may not survive the setenv
        // or unsetenv below.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ~ScopedEnv() {
        // A variable that was not set before is removed again, not left behind as an empty one.
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    // Keeps the pointer and not a copy, so the name must outlive the object; the tests pass
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace

TEST_F(ApplicationTest, LoadsADeviceProfile) {
    TempDir dir;
    FileSystem::WriteAllText(dir / "phone.json", R"({
        "identifier": "com.example.tiles", "version": "2.3.1", "versionCode": 231,
        "platform": "Android", "systemLanguage": "ChineseTraditional", "cultureName": "zh-TW",
        "deviceModel": "Pixel 7", "screenWidth": 1080, "screenHeight": 2400, "dpi": 420,
        "safeArea": {"x": 0, "y": 96, "width": 1080, "height": 2208},
        "internetReachability": 1, "isEditor": false})");
    Application::LoadProfile(dir / "phone.json");
    EXPECT_EQ(Application::identifier(), "com.example.tiles");
    EXPECT_EQ(Application::version(), "2.3.1");
    EXPECT_EQ(Application::versionCode(), 231);
    EXPECT_EQ(Application::platform(), RuntimePlatform::Android);
    EXPECT_EQ(Application::systemLanguage(), SystemLanguage::ChineseTraditional);
    EXPECT_EQ(Application::cultureName(), "zh-TW");
    EXPECT_EQ(Application::deviceModel(), "Pixel 7");
    EXPECT_EQ(Application::screenHeight(), 2400);
    EXPECT_EQ(Application::dpi(), 420.0f);
    // The area is inset at both ends: it starts at 96 and ends at 96 + 2208 = 2304, which leaves
    // 96 of the 2400 rows below it.
    EXPECT_EQ(Application::safeArea(), (Rect{0, 96, 1080, 2208}));
    EXPECT_EQ(Application::internetReachability(), NetworkReachability::ReachableViaCarrierDataNetwork);

    Application::SetSafeArea(std::nullopt);  // none: the whole screen
    EXPECT_EQ(Application::safeArea(), (Rect{0, 0, 1080, 2400}));
    // The name functions are compared with STREQ, which looks at the characters and not at the
    // pointers.
    EXPECT_STREQ(RuntimePlatformName(RuntimePlatform::IPhonePlayer), "IPhonePlayer");
    EXPECT_STREQ(SystemLanguageName(SystemLanguage::Unknown), "Unknown");
    EXPECT_EQ(ParseSystemLanguage("Portuguese"), SystemLanguage::Portuguese);
    EXPECT_TRUE(IsEditorPlatform(RuntimePlatform::LinuxEditor));
    EXPECT_FALSE(IsEditorPlatform(RuntimePlatform::LinuxPlayer));
}

TEST_F(ApplicationTest, MalformedProfilesAreRefusedAndChangeNothing) {
    struct Case {
        const char* json;
        // A part of the expected message, not the whole of it.
        const char* error;
    };
    const Case cases[] = {
        {"{", "not valid JSON"},
        {"[]", "must be a JSON object"},
        {R"({"identifier": "changed", "identifer": "typo"})", "unknown member \"identifer\""},
        {R"({"identifier": 5})", "\"identifier\" has the wrong type"},
        {R"({"platform": "Symbian"})", "unknown platform \"Symbian\""},
        {R"({"systemLanguage": "english"})", "unknown system language"},
        {R"({"internetReachability": 3})", "must be 0, 1 or 2"},
        {R"({"screenWidth": -1})", "positive integer"},
        {R"({"versionCode": 1.5})", "must be an integer"},
        {R"({"dpi": 0})", "positive number"},
        {R"({"safeArea": {"x": 0, "w": 5}})", "safeArea.w"},
        {R"({"isEditor": "yes"})", "\"isEditor\" has the wrong type"},
    };
    // The third case holds a valid "identifier" next to a misspelled member. Finding "kept" after
    // each case shows that the valid part of a refused profile is not applied either.
    Application::SetIdentifier("kept");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        try {
            Application::LoadProfileText(c.json, "device.json");
            // Records a failure without leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const ProfileError& e) {
            // The message must name the source passed as the second argument, so a reader can tell
            // which profile is wrong.
            EXPECT_NE(std::string(e.what()).find("device.json"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
        EXPECT_EQ(Application::identifier(), "kept");
    }
    // A file that can't be read gives the same exception type as one with bad content.
    EXPECT_THROW(Application::LoadProfile("/nonexistent/profile.json"), ProfileError);
}

TEST_F(ApplicationTest, OpenUrlAcceptsOnlyWebMailAndStoreSchemes) {
    struct Case {
        std::string url;
        bool accepted;
    };
    const Case cases[] = {
        {"https://example.com/privacy", true},
        {"http://example.com", true},
        {"HTTPS://EXAMPLE.COM", true},
        {"mailto:support@example.com", true},
        {"market://details?id=com.example.tiles", true},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"intent://scan/#Intent;end", false},
        {"tel:123", false},
        {"example.com", false},
        {"", false},
        {":no-scheme", false},
        {" https://leading.space", false},
        {"https://example.com\nforged log line", false},
        {std::string("https://x\0y", 11), false},
        {"$(reboot)://x", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // Made anew for each case, so the count below covers this one call.
        ConsoleCapture capture;
        EXPECT_EQ(Application::OpenUrl(c.url), c.accepted);
        // ASSERT and not EXPECT, because the next line reads entry 0 and must not run if there is
        // none.
        ASSERT_EQ(capture.Entries().size(), 1u);
        const auto entry = capture.Entries()[0];
        EXPECT_EQ(entry.type, c.accepted ? LogType::Log : LogType::Warning);
        // A refused URL may contain a line break, and the log entry must still be a single line.
        EXPECT_EQ(entry.condition.find('\n'), std::string::npos);
        if (c.accepted) {
            EXPECT_NE(entry.condition.find(c.url), std::string::npos);
        }
    }
}

TEST_F(ApplicationTest, DataAndAssetFolders) {
    {
        ScopedEnv xdg("XDG_DATA_HOME", "/xdg/data");
        EXPECT_EQ(Application::PersistentDataPath(), "/xdg/data/zorrin");
    }
    {
        // A relative XDG_DATA_HOME is passed over, and the path is built from HOME instead.
        ScopedEnv xdg("XDG_DATA_HOME", "relative/ignored");
        ScopedEnv home("HOME", "/home/player");
        EXPECT_EQ(Application::PersistentDataPath(), "/home/player/.local/share/zorrin");
    }
    Application::SetPersistentDataPath("/data/dir");
    EXPECT_EQ(Application::PersistentDataPath(), "/data/dir");
    {
        ScopedEnv assets("ZORRIN_ASSETS_DIR", "/packed/assets");
        EXPECT_EQ(Application::AssetsPath(), "/packed/assets");
        // The variable is still set here, so this shows that a path chosen in code wins over the
        // environment.
        Application::SetAssetsPath("/chosen");
        EXPECT_EQ(Application::AssetsPath(), "/chosen");
    }

    Application::SetTargetFrameRate(60);
    EXPECT_EQ(Application::targetFrameRate(), 60);
    // Zero is not kept as a rate; it reads back as -1.
    Application::SetTargetFrameRate(0);
    EXPECT_EQ(Application::targetFrameRate(), -1);

    Application::Quit();
    EXPECT_TRUE(Application::QuitRequested());
    // The request stays set until it is cleared, and reading it does not clear it.
    Application::ClearQuitRequest();
    EXPECT_FALSE(Application::QuitRequested());
}
