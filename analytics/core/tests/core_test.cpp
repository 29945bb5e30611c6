/*
 * Tests the core helpers: time rounding, the logger and identifier check, the dependency check
 * gate, the preference views and the JSON record storage. Tests that depend on time boot a host
 * and move its virtual clock by frames or seconds. The services keep process-wide state, so the
 * fixtures reset it before and after each test. Storage tests work in a data folder of their own
 * and flush the background writer before they look at what a save left on disk.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "analytics/core/firebase_util.h"
#include "analytics/core/k.h"
#include "analytics/core/storage.h"
#include "analytics/core/time_util.h"
#include "analytics/settings.h"
#include "framework/manifest.h"
#include "framework/testing.h"
#include "kinet/application.h"
#include "kinet/data_folder_testing.h"
#include "kinet/console.h"
#include "kinet/host_testing.h"
#include "kinet/player_prefs.h"
#include "kinet/sdk/firebase.h"
#include "kinet/sdk/sim_config.h"
#include "kinet/time.h"

namespace {

namespace GS = Terravel::GameServices;
namespace fs = std::filesystem;
using Kordane::K;
using Kordane::Core::Utils::FirebaseUtil;
using Kordane::Core::Utils::TimeUtil;
using Kinet::Sdk::SimConfig;
using Kinet::Sdk::Firebase::FirebaseApp;

// Clears state that outlives a single test, such as the gate's kept result and the check counter,
// which the gate tests compare with exact numbers.
void resetServices() {
    GS::Testing::ResetFramework();
    Terravel::Initializer::InitializerUtils::ResetForTests();
    FirebaseUtil::ResetForTests();
    FirebaseApp::ResetForTests();
    SimConfig::ResetForTests();
    K::ResetForTests();
}

TEST(TimeUtil, RoundsHalfToEven) {
    struct Case {
        std::int64_t micros, ms;
    };
    // A tie goes to the even neighbour: 1500 lies between 1 and 2 and gives 2, while 2500 lies
    // between 2 and 3 and also gives 2. Negative values follow the same rule, so -500 gives 0 and
    // -1500 gives -2.
    for (auto [micros, ms] : {Case{500, 0}, Case{1500, 2}, Case{2500, 2}, Case{499, 0}, Case{501, 1},
                              Case{1767254400123499, 1767254400123}, Case{-500, 0}, Case{-1500, -2}}) {
        EXPECT_EQ(TimeUtil::RoundMicrosToMillis(micros), ms) << micros;
    }
}

// The reset runs before the host boots, so nothing from an earlier test is present during boot,
// and again before the host is torn down.
class HostedCore : public Kinet::HostFixture {
protected:
    void SetUp() override {
        resetServices();
        HostFixture::SetUp();
    }
    void TearDown() override {
        resetServices();
        HostFixture::TearDown();
    }
};

class TimeAtBoot : public HostedCore {
protected:
    // Starting the clock at zero lets the test compare the current time directly with the time the
    // frames have added.
    void BeforeBoot() override { options_.utcStartMs = 0; }
};

TEST_F(TimeAtBoot, TimeMillisecondsOnTheVirtualClock) {
    // 1/60 s steps are 16667 µs: after 3 frames 50001 µs.
    EXPECT_EQ(TimeUtil::TimeMilliseconds(), 0);
    Kinet::Host::RunFrames(3);
    EXPECT_EQ(Kinet::Time::UtcNowMicros(), 50001);
    // 50001 µs is 50 ms with a remainder of 1, which rounds down.
    EXPECT_EQ(TimeUtil::TimeMilliseconds(), 50);
    EXPECT_EQ(Kinet::Time::UtcNowMs(), 50);
}

TEST(K, InnerDebugIsAnIdentifierEndingWithInner) {
    // The match is a plain, case-sensitive ending with no dot required, so "winner" passes while
    // "Inner" and "inner2" do not.
    for (auto [id, inner] : {std::pair{"com.zorrin.inner", true}, std::pair{"com.zorrin.winner", true},
                             std::pair{"com.zorrin.inner2", false}, std::pair{"inner", true},
                             std::pair{"nner", false}, std::pair{"com.zorrin.Inner", false}}) {
        EXPECT_EQ(K::IsInnerIdentifier(id), inner) << id;
    }
    const auto previous = Kinet::Application::identifier();
    Kinet::Application::SetIdentifier("com.zorrin.winner");
    // K is reset after each change of identifier, so that neither this check nor a later test
    // depends on state from before the change.
    K::ResetForTests();
    EXPECT_TRUE(K::IsInnerDebug());
    Kinet::Application::SetIdentifier(previous);
    K::ResetForTests();
}

TEST(K, CoreLoggerHasTheCoreTagAndTheSettingsMask) {
    GS::Testing::ResetFramework();
    K::ResetForTests();
    auto setting = Kordane::Core::CoreSetting::LoadSettings();
    // The mask is changed through the returned pointer and is not passed to K, so this works only
    // if LoadSettings hands out the same object that the logger reads. It is set before the first
    // line is logged after the reset.
    setting->LogLevel = GS::LogLevel::Warn | GS::LogLevel::Error;
    Kinet::ConsoleCapture capture;
    K::Log("hidden", GS::LogLevel::Info);
    K::Log("shown", GS::LogLevel::Warn);
    EXPECT_EQ(capture.Count("hidden"), 0u);
    // One tag for two Log calls shows that the masked line wrote nothing at all, not even an empty
    // tagged line.
    EXPECT_EQ(capture.Count("K_CORE"), 1u);
    EXPECT_EQ(capture.Count("shown"), 1u);
    GS::Testing::ResetFramework();
    K::ResetForTests();
}

// The readiness gate on the host's virtual clock.
class Gate : public HostedCore {
protected:
    // Must be called before Initialize, so that the simulated check starts with these settings.
    void Install(const char* json) { SimConfig::Install(SimConfig::Parse(json)); }
};

TEST_F(Gate, TwoCallsBeforeTheFirstFrameShareOneCheck) {
    auto a = FirebaseUtil::Instance().Initialize();
    auto b = FirebaseUtil::Instance().Initialize();
    EXPECT_FALSE(a.IsCompleted());
    // IsInitialized tells that Initialize has been called, not that the check has answered: it is
    // already true while the first task is pending.
    EXPECT_TRUE(FirebaseUtil::Instance().IsInitialized());
    ASSERT_TRUE(Kinet::Host::RunUntilSettled([&] { return a.IsCompleted() && b.IsCompleted(); }, 10));
    EXPECT_EQ(a.Result(), GS::InitResult::Success);
    EXPECT_EQ(b.Result(), GS::InitResult::Success);
    EXPECT_EQ(FirebaseApp::CheckCount(), 1);
    // A call after completion returns a finished task with the kept result, and the counter stays
    // at 1.
    EXPECT_EQ(FirebaseUtil::Instance().Initialize().Result(), GS::InitResult::Success);
    EXPECT_EQ(FirebaseApp::CheckCount(), 1);
}

TEST_F(Gate, CheckingOffSucceedsBeforeTheFirstFrame) {
    Kordane::Core::CoreSetting::LoadSettings()->CheckDependencies = false;
    auto task = FirebaseUtil::Instance().Initialize();
    // No frame has run yet, so the task must already be complete when Initialize returns, without
    // starting a check.
    ASSERT_TRUE(task.IsCompleted());
    EXPECT_EQ(task.Result(), GS::InitResult::Success);
    EXPECT_EQ(FirebaseApp::CheckCount(), 0);
}

TEST_F(Gate, NotAvailableIsFailureEvenWhenTheFixSucceeds) {
    Install(R"({"firebase": {"dependency_status": "UnavailableUpdaterequired"}})");
    auto task = FirebaseUtil::Instance().Initialize();
    // Waits for the repair as well as the task, because the gate's answer does not depend on the
    // repair. The extra frames below give a late change of the result time to show.
    ASSERT_TRUE(Kinet::Host::RunUntilSettled([&] { return task.IsCompleted() && FirebaseApp::FixCount() == 1; }, 10));
    Kinet::Host::RunFrames(2);  // the fix has completed
    EXPECT_EQ(task.Result(), GS::InitResult::Failure);
    // The failure is kept: asking again neither repeats the check nor picks up the repaired state.
    EXPECT_EQ(FirebaseUtil::Instance().Initialize().Result(), GS::InitResult::Failure);
    EXPECT_EQ(FirebaseApp::CheckCount(), 1);
}

TEST_F(Gate, AThrowingCheckIsFailureWithAnErrorLine) {
    Install(R"({"firebase": {"throw": true}})");
    Kinet::ConsoleCapture capture;
    // The exception must not reach the caller; the gate turns it into a Failure result and one
    // error line.
    auto task = FirebaseUtil::Instance().Initialize();
    ASSERT_TRUE(Kinet::Host::RunUntilSettled([&] { return task.IsCompleted(); }, 10));
    EXPECT_EQ(task.Result(), GS::InitResult::Failure);
    EXPECT_EQ(capture.Count("dependency check failed"), 1u);
}

TEST_F(Gate, ACheckThatNeverAnswersLeavesTheGatePending) {
    Install(R"({"firebase": {"check_delay_ms": -1}})");
    auto task = FirebaseUtil::Instance().Initialize();
    // The count below shows that the check did start, so the task is pending for want of an answer
    // and not because nothing ran.
    Kinet::Host::RunFor(120.0);  // no time-out
    EXPECT_FALSE(task.IsCompleted());
    EXPECT_EQ(FirebaseApp::CheckCount(), 1);
}

TEST_F(Gate, ADelayedCheckAnswersOnUnscaledTime) {
    Install(R"({"firebase": {"check_delay_ms": 1000}})");
    // A scale of zero stops scaled time. The 1000 ms answer still arrives between 0.9 s and 1.1 s,
    // so the delay runs on unscaled time.
    Kinet::Time::SetTimeScale(0.0f);
    auto task = FirebaseUtil::Instance().Initialize();
    Kinet::Host::RunFor(0.9);
    EXPECT_FALSE(task.IsCompleted());
    Kinet::Host::RunFor(0.2);
    ASSERT_TRUE(task.IsCompleted());
    EXPECT_EQ(task.Result(), GS::InitResult::Success);
}

// Each fixture gets a data folder of its own.
class DataFolder : public Kinet::Testing::DataFolder {
public:
    DataFolder() : Kinet::Testing::DataFolder("zorrin-core") {}
};

TEST(PlayerPrefsProvider, ViewsOfOneKey) {
    DataFolder folder;
    // Reloading after the new folder is in place keeps earlier values out of the checks on keys
    // that were never written.
    Kinet::PlayerPrefs::Reload();
    using Kordane::Core::Model::PlayerPrefsProvider;
    PlayerPrefsProvider agreed("privacyIsAgreed");
    // The default counts only while the key is unwritten. Once false is stored as 0, it wins over
    // this default of true.
    agreed.DefaultBool = true;
    EXPECT_TRUE(agreed.BoolData());  // never written
    agreed.SetBoolData(false);
    EXPECT_FALSE(agreed.BoolData());
    EXPECT_EQ(agreed.IntData(), 0);
    agreed.SetBoolData(true);
    EXPECT_EQ(agreed.IntData(), 1);
    PlayerPrefsProvider version("privacyAgreedVersion");
    EXPECT_EQ(version.FloatData(), 0.0f);
    version.SetFloatData(1.5f);
    EXPECT_EQ(version.FloatData(), 1.5f);
    PlayerPrefsProvider text("t");
    EXPECT_EQ(text.StringData(), "");
    text.SetStringData("v");
    EXPECT_EQ(text.StringData(), "v");
    Kinet::PlayerPrefs::DeleteAll();
}

// The default name marks a record that was newly made, which lets the tests tell it from one read
// from a file.
struct Record {
    std::int64_t count = 0;
    std::string name = "fresh";
};
void to_json(nlohmann::json& j, const Record& r) { j = {{"count", r.count}, {"name", r.name}}; }
// The at and get_to calls throw on a missing key or a wrong type, and JsonStorage::Load relies on
// that to notice a damaged record.
void from_json(const nlohmann::json& j, Record& r) {
    j.at("count").get_to(r.count);
    j.at("name").get_to(r.name);
}

using Kordane::Core::Model::JsonStorage;
using Kordane::Core::Model::StorageExtension;
using Kordane::Core::Model::detail::StorageFile;

class Storage : public ::testing::Test {
protected:
    void SetUp() override { resetServices(); }
    void TearDown() override {
        // Queued writes must finish while the folder still exists; folder_ is a member and is
        // destroyed after TearDown.
        StorageFile::FlushAll();
        resetServices();
    }
    DataFolder folder_;
};

TEST_F(Storage, AMissingFileGivesANewRecordAndWritesNothingUntilSave) {
    JsonStorage<Record> storage("UserValueRecord");
    EXPECT_EQ(storage.Data().name, "fresh");
    EXPECT_FALSE(StorageExtension::Exists(storage));
    storage.Data().count = 3;
    storage.Save();
    StorageFile::FlushAll();
    EXPECT_TRUE(StorageExtension::Exists(storage));
    EXPECT_EQ(StorageExtension::StoragePath(storage), folder_ / "UserValueRecord");
    // A second object holds nothing in memory, so the 3 can only come from the file.
    JsonStorage<Record> again("UserValueRecord");
    EXPECT_EQ(again.Data().count, 3);
}

TEST_F(Storage, ADamagedFileIsMovedAsideWithAnErrorLine) {
    // Each text fails at a different point of Load: the first in parsing, the second at the null
    // check, and the third when a string is read into the integer count.
    for (const char* damaged : {"not json", "null", "{\"count\": \"x\"}"}) {
        {
            // The block closes the stream, so the text is on disk before the storage reads it.
            std::ofstream out(folder_ / "K_Storage_ECpmRecord", std::ios::binary);
            out << damaged;
        }
        Kinet::ConsoleCapture capture;
        JsonStorage<Record> storage("K_Storage_ECpmRecord");
        EXPECT_EQ(storage.Data().name, "fresh") << damaged;
        EXPECT_EQ(capture.Count("moved aside as"), 1u) << damaged;
        EXPECT_FALSE(fs::exists(folder_ / "K_Storage_ECpmRecord"));
        // A newer damaged file replaces the older .corrupt one, so each pass finds its own text
        // here.
        std::ifstream kept(folder_ / "K_Storage_ECpmRecord.corrupt", std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(kept)), {});
        EXPECT_EQ(text, damaged);
    }
}

TEST_F(Storage, AKeyMustBeAPlainFileName) {
    for (const char* key : {"../escape", "a/b", "", "..", "x\\y"}) {
        // The key is checked in the constructor, before any load or save.
        EXPECT_THROW(JsonStorage<Record>{key}, std::invalid_argument) << key;
    }
    JsonStorage<Record> ok("CoreEventRecord");
    // SetKey checks before it assigns, so a refused key leaves the old one in place.
    EXPECT_THROW(ok.SetKey("../../etc/passwd"), std::invalid_argument);
    EXPECT_EQ(ok.Key(), "CoreEventRecord");
}

TEST_F(Storage, TheNewestSnapshotWinsBySequence) {
    const std::string path = folder_ / "Seq";
    StorageFile::Write(path, 10, R"({"count":10,"name":"n"})");
    // Snapshot 9 arrives while 10 may still be queued, and snapshot 8 below arrives after 10 has
    // been written. Both must be dropped.
    StorageFile::Write(path, 9, R"({"count":9,"name":"n"})");  // an older snapshot arriving late
    StorageFile::FlushAll();
    StorageFile::Write(path, 8, R"({"count":8,"name":"n"})");
    StorageFile::FlushAll();
    JsonStorage<Record> storage("Seq");
    EXPECT_EQ(storage.Data().count, 10);
}

TEST_F(Storage, ConcurrentFirstReadsLoadOnce) {
    {
        std::ofstream out(folder_ / "Shared", std::ios::binary);
        out << R"({"count":5,"name":"s"})";
    }
    JsonStorage<Record> storage("Shared");
    std::vector<std::thread> readers;
    std::vector<Record*> seen(8);
    // The vector is sized beforehand, so each thread writes only its own element. The index is
    // captured by copy because the loop goes on changing it. In Data(), call_once holds the other
    // readers until the first load is done.
    for (int i = 0; i < 8; ++i) readers.emplace_back([&, i] { seen[i] = &storage.Data(); });
    for (auto& t : readers) t.join();
    for (auto* r : seen) EXPECT_EQ(r, seen[0]);
    EXPECT_EQ(seen[0]->count, 5);
}

// A save cut at any step of its write leaves the old record or the new one.
TEST_F(Storage, EveryCutPointReloadsTheOldOrTheNewRecord) {
    const std::string path = folder_ / "Cut";
    {
        JsonStorage<Record> first("Cut");
        first.Data().count = 1;
        first.Save();
        StorageFile::FlushAll();
    }
    std::size_t steps = 0;
    {
        // With no step chosen, nothing is cut; this run only counts the write steps on the path,
        // which gives the range of the loop below.
        Kinet::FileFaultInjector probe(std::nullopt, Kinet::FaultAction::Cut, path);
        JsonStorage<Record> s("Cut");
        s.Data().count = 2;
        s.Save();
        StorageFile::FlushAll();
        steps = probe.StepCount();
    }
    // Keeps the test from passing on an empty or nearly empty loop.
    ASSERT_GT(steps, 2u);
    for (std::size_t at = 0; at < steps; ++at) {
        {
            // Puts the count back to 1 before each cut, since the previous pass may have left a 2.
            JsonStorage<Record> reset("Cut");
            reset.Data().count = 1;
            reset.Save();
            StorageFile::FlushAll();
        }
        {
            Kinet::ConsoleCapture quiet;
            Kinet::FileFaultInjector cut(at, Kinet::FaultAction::Cut, path);
            JsonStorage<Record> s("Cut");
            s.Data().count = 2;
            s.Save();
            // The write happens in the background, so it must be flushed while the injector is
            // still alive or the cut would miss it.
            StorageFile::FlushAll();
        }
        JsonStorage<Record> reloaded("Cut");
        const auto count = reloaded.Data().count;
        EXPECT_TRUE(count == 1 || count == 2) << "cut at step " << at;
        // A .corrupt file would mean that the reload had met a half-written record.
        EXPECT_FALSE(fs::exists(path + ".corrupt")) << "cut at step " << at;
    }
}

}  // namespace

namespace {

TEST(CoreEventSetting, DefaultsAndTextForm) {
    Kordane::Core::CoreEventSetting setting;
    EXPECT_EQ(setting.RemoteConfigKey, "core_event_config");
    // The text is compared exactly, including its uneven spacing: "LogLevel" has no leading blank
    // while its neighbours do.
    EXPECT_EQ(setting.ToString(),
              "AutoInit: True\n Enable: True\nLogLevel: -2\n Debug: False"
              "\n RemoteConfigKey: core_event_config\n CoreEventRecordStoragePath: CoreEventRecord"
              "\n CoreEventConditionsStoragePath: CoreEventConditions");
}

}  // namespace
