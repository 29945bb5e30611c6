/*
 * Drives package registration and start-up through GameContext with fake modules and extensions
 * whose Init outcome the test picks. A test registers packages, starts them by one of several
 * routes (the launcher call InitializeAutomatically, a single InitAuto, an early Resolve, or Init
 * on the package itself) and then compares status, call counters and exact console lines. The
 * registry, the settings store and the console are reached through static calls or the fixture, so
 * order matters: settings are registered before the code that reads them, and the console is
 * cleared after registration where just the start-up lines are to be compared.
 */
#include "framework/package.h"

#include <gtest/gtest.h>

#include "framework/game_context.h"
#include "framework_fixture.h"
#include "kinet/host.h"
#include "kinet/task.h"

namespace Terravel::GameServices {
namespace {

using TestSupport::FakeExtension;
using TestSupport::FakeModule;
using TestSupport::Outcome;

// A lookup key for Resolve. IAPI is a virtual base so that a class reaching it along several
// virtual paths still holds a single IAPI object.
class IFoo : public virtual IAPI {
public:
    virtual int Which() const = 0;
};

// The which value tells apart two modules registered under the same id, which the replacement test
// needs because their class and id are equal.
class FooModule final : public FakeModule, public virtual IFoo {
public:
    FooModule(std::string id, int which, Outcome outcome = Outcome::Succeed) : FakeModule(std::move(id), outcome), which_(which) {}
    int Which() const override { return which_; }

private:
    int which_;
};

class IBar : public virtual IAPI {};
// Takes over the base constructors, so it is built from an id and either the id of its module or
// std::nullopt for a stand-alone extension.
class BarExtension final : public FakeExtension, public virtual IBar {
public:
    using FakeExtension::FakeExtension;
};

class PackageTest : public TestSupport::FrameworkTest {
protected:
    // Expected lines are compared whole, so the tag, the colon and the space belong to what is
    // checked.
    static std::string Gs(const std::string& line) { return "[Game-Services]: " + line; }
    static std::string Fake(const std::string& line) { return "[Fake]: " + line; }
};

TEST_F(PackageTest, RegistrationKeepsOrderAndWritesItsLines) {
    auto a = std::make_shared<FakeModule>("A");
    auto standalone = std::make_shared<FakeExtension>("S", std::nullopt);
    auto b = std::make_shared<FooModule>("B", 2);
    auto child = std::make_shared<FakeExtension>("X", "A");
    GameContext::RegisterPackage(a);
    GameContext::RegisterPackage(standalone);
    GameContext::RegisterPackage(b);
    GameContext::RegisterPackage(child);
    GameContext::RegisterPackage(child);  // listed twice

    auto packages = GameContext::Packages();
    // Four different objects were registered, but X names module A as its owner and so stays out
    // of the top-level list, leaving A, S and B.
    ASSERT_EQ(packages.size(), 3u);
    EXPECT_EQ(packages[0], a);
    EXPECT_EQ(packages[1], standalone);
    EXPECT_EQ(packages[2], b);
    // Extensions are not deduplicated: the one object X, registered twice under A, counts as 2.
    EXPECT_EQ(GameContext::GetPackageExtensions(*a).size(), 2u);
    EXPECT_TRUE(GameContext::GetPackageExtensions(*b).empty());
    // The lines carry class names, not ids, and there is one per call: five calls give five lines,
    // the repeated X included.
    EXPECT_EQ(Lines(), (std::vector<std::string>{Gs("注册模块包[FakeModule]."), Gs("注册扩展包 [FakeExtension]."),
                                                 Gs("注册模块包[FooModule]."), Gs("注册扩展包 [FakeExtension]."),
                                                 Gs("注册扩展包 [FakeExtension].")}));
}

TEST_F(PackageTest, AReplacedPackageKeepsItsPlaceAndItsCachedLookup) {
    auto first = std::make_shared<FooModule>("A", 1);
    auto other = std::make_shared<FakeModule>("B");
    GameContext::RegisterPackage(first);
    GameContext::RegisterPackage(other);
    GameContext::InitializeAutomatically();
    // This lookup fills the cache for IFoo. Without it the last check of the test would have no
    // earlier result to find.
    ASSERT_EQ(GameContext::Resolve<IFoo>(), first);

    // The same id "A" makes this a replacement: it takes index 0 from the first object and B stays
    // at index 1, so the size is still 2.
    auto second = std::make_shared<FooModule>("A", 2);
    GameContext::RegisterPackage(second);
    auto packages = GameContext::Packages();
    ASSERT_EQ(packages.size(), 2u);
    EXPECT_EQ(packages[0], second);
    EXPECT_EQ(packages[1], other);
    // The cached answer wins over the registry: Which() gives 1 from the first module although the
    // second one, with 2, now stands in the list.
    EXPECT_EQ(GameContext::Resolve<IFoo>()->Which(), 1);
}

TEST_F(PackageTest, ResolveBeforeTheLauncherStartsThePackageOnTheSpot) {
    // If this miss were remembered, the lookup after registration would still give nullptr.
    EXPECT_EQ(GameContext::Resolve<IFoo>(), nullptr);  // nothing cached for a miss
    auto foo = std::make_shared<FooModule>("Foo", 1, Outcome::Fail);
    auto bar = std::make_shared<BarExtension>("Bar", "Foo");
    GameContext::RegisterPackage(foo);
    GameContext::RegisterPackage(bar);

    // Resolve returns the package even when starting it fails, so a caller that gets a pointer
    // back can't conclude that the package is usable and has to look at its status.
    EXPECT_EQ(GameContext::Resolve<IFoo>(), foo);
    EXPECT_EQ(foo->initCalls, 1);
    EXPECT_EQ(foo->CurrentStatus(), Status::InitializeFailed);
    EXPECT_EQ(GameContext::Resolve<IBar>(), bar);  // an extension of a module is left to its module
    EXPECT_EQ(bar->initCalls, 0);

    // InitializeFailed does not count as started, so the launcher runs Init again and the counter
    // goes from 1 to 2. It stays 2 afterwards, because a lookup no longer starts anything.
    GameContext::InitializeAutomatically();  // the failed package is tried again
    EXPECT_EQ(foo->initCalls, 2);
    GameContext::Resolve<IFoo>();  // after the launcher: a lookup only
    EXPECT_EQ(foo->initCalls, 2);
}

// Covers both states the launcher must skip: foo is still Initializing and bar is already
// Initialized. Starting either again would raise its counter to 2. A failed package is treated
// differently and gets another try.
TEST_F(PackageTest, TheLauncherLeavesAPackageStartedByAnEarlyLookupAlone) {
    auto foo = std::make_shared<FooModule>("Foo", 1, Outcome::StayInitializing);
    auto bar = std::make_shared<BarExtension>("Bar", std::nullopt);
    GameContext::RegisterPackage(foo);
    GameContext::RegisterPackage(bar);
    GameContext::Resolve<IFoo>();
    GameContext::Resolve<IBar>();  // a stand-alone extension starts like a module
    EXPECT_EQ(foo->CurrentStatus(), Status::Initializing);
    EXPECT_EQ(bar->CurrentStatus(), Status::Initialized);

    GameContext::InitializeAutomatically();
    EXPECT_EQ(foo->initCalls, 1);
    EXPECT_EQ(bar->initCalls, 1);
}

TEST_F(PackageTest, ASecondInitializeAutomaticallyOnlyLogs) {
    auto a = std::make_shared<FakeModule>("A");
    GameContext::RegisterPackage(a);
    // Drops the registration line, so the comparison below holds start-up lines alone.
    Console().Clear();
    GameContext::InitializeAutomatically();
    GameContext::InitializeAutomatically();
    EXPECT_TRUE(GameContext::IsInitialized());
    EXPECT_EQ(a->initCalls, 1);
    // The launcher line comes before the package lines, so it marks the beginning of the run and
    // not its success. The second call adds that line again but no package lines.
    EXPECT_EQ(Lines(), (std::vector<std::string>{Gs("AutoInitialized"), Fake("Initializing...."),
                                                 Fake("Initialize success."), Gs("AutoInitialized")}));
}

TEST_F(PackageTest, InitAutoOffTheMainThreadIsRefusedWithTheThreadId) {
    auto a = std::make_shared<FakeModule>("A");
    int workerId = 0;
    OnWorker([&] {
        // The id is taken on the worker itself, since the expected error text further down has to
        // contain it. It is read after OnWorker returns, so the callback must have finished by
        // then.
        workerId = Kinet::CurrentThreadId();
        GameContext::InitAuto(a);
    });
    EXPECT_EQ(a->initCalls, 0);
    // A refused start leaves the status at Idle. That is what allows the later call from the main
    // thread to succeed.
    EXPECT_EQ(a->CurrentStatus(), Status::Idle);
    ASSERT_NE(workerId, 1);
    auto entries = Console().Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].type, Kinet::LogType::Error);
    EXPECT_EQ(entries[0].condition, Gs("[FakeModule] 未在主线程初始化或当前调用时机早于BeforeSplashScreen.当前线程Id:" +
                                       std::to_string(workerId) + ". "));
    GameContext::InitAuto(a);  // the main thread can still start it
    EXPECT_EQ(a->CurrentStatus(), Status::Initialized);
}

TEST_F(PackageTest, InitAutoBeforeTheMainThreadIsRecordedIsRefused) {
    // Without the sync context no main thread is known, so the call is refused with the same
    // message even though the test makes it from its own thread.
    Testing::UninstallKinetSyncContext();
    auto a = std::make_shared<FakeModule>("A");
    GameContext::InitAuto(a);
    EXPECT_EQ(a->initCalls, 0);
    EXPECT_EQ(Console().Count("未在主线程初始化"), 1u);
}

TEST_F(PackageTest, SwitchedOffPackagesAreNotStarted) {
    auto manual = std::make_shared<FakeModule>("M");
    manual->autoInit = false;
    auto disabled = std::make_shared<FakeModule>("D");
    disabled->enable = false;
    GameContext::InitAuto(manual);
    GameContext::InitAuto(disabled);
    // An empty pointer is ignored without a line: three calls, but two lines and two warnings.
    GameContext::InitAuto(nullptr);
    // The counters do not go below zero, so a sum of 0 means neither package was started.
    EXPECT_EQ(manual->initCalls + disabled->initCalls, 0);
    EXPECT_EQ(Lines(), (std::vector<std::string>{Gs("[FakeModule] 未开启自动初始化. "), Gs("[FakeModule] 模块未启用. ")}));
    EXPECT_EQ(Console().CountOf(Kinet::LogType::Warning), 2u);
}

TEST_F(PackageTest, AThrowingInitFailsTheModuleAndEachExtensionSaysWhy) {
    auto module = std::make_shared<FakeModule>("A", Outcome::Throw);
    auto x = std::make_shared<FakeExtension>("X", "A");
    auto y = std::make_shared<FakeExtension>("Y", "A");
    GameContext::RegisterPackage(module);
    GameContext::RegisterPackage(x);
    GameContext::RegisterPackage(y);
    Console().Clear();

    GameContext::InitializeAutomatically();
    EXPECT_EQ(module->CurrentStatus(), Status::InitializeFailed);
    // The step after Init runs once even when Init threw. It is not a sign of success.
    EXPECT_EQ(module->postCalls, 1);
    EXPECT_EQ(x->CurrentStatus(), Status::Idle);
    EXPECT_EQ(y->CurrentStatus(), Status::Idle);
    const std::string why =
        Fake("Extension [FakeExtension] failed to initialize automatically .because the [FakeModule] it depends on "
             "failed to initialize.");
    // Both extensions share the class FakeExtension, so their lines are identical and the count of
    // 2 stands for X and Y together.
    EXPECT_EQ(Console().Count(why), 2u);
    EXPECT_EQ(Console().Count(Fake("Initialize failed.")), 1u);
    EXPECT_EQ(Console().Count("boom in A"), 1u);  // the exception reached the console
    // This text is what InitAuto writes for an exception that reaches it. It must be absent here
    // because a throw from Init itself is handled earlier and turned into InitializeFailed.
    EXPECT_EQ(Console().Count("模块初始化报错"), 0u);

    // Asked for after the module has settled, the task is complete at once and no frame has to
    // run.
    auto task = module->InitTask();
    ASSERT_TRUE(task.IsCompleted());
    EXPECT_EQ(task.Result(), InitResult::Failure);
}

TEST_F(PackageTest, ASynchronousModuleStartsItsExtensionsAtOnce) {
    auto module = std::make_shared<FakeModule>("A");
    auto x = std::make_shared<FakeExtension>("X", "A");
    GameContext::RegisterPackage(module);
    GameContext::RegisterPackage(x);
    GameContext::InitAuto(module);
    // The module reaches Initialized inside InitAuto, so its extension is started before that call
    // returns.
    EXPECT_EQ(x->CurrentStatus(), Status::Initialized);  // no frame has run
}

TEST_F(PackageTest, ALaterModuleStartsItsExtensionsOnTheMainThreadOnceItHasStarted) {
    auto module = std::make_shared<FakeModule>("A", Outcome::StayInitializing);
    auto x = std::make_shared<FakeExtension>("X", "A");
    GameContext::RegisterPackage(module);
    GameContext::RegisterPackage(x);
    GameContext::InitializeAutomatically();
    auto task = module->InitTask();
    // Frames alone must not release the extension: while the module is still Initializing, X stays
    // Idle and the task stays open.
    Kinet::Host::RunFrames(3);
    EXPECT_FALSE(task.IsCompleted());
    EXPECT_EQ(x->CurrentStatus(), Status::Idle);

    OnWorker([&] { module->Finish(Status::Initialized); });  // a package may finish on any thread
    // The status was set on a worker but the extension is started on the main thread, so frames
    // have to run before X can change.
    EXPECT_TRUE(Kinet::Host::RunUntil([&] { return x->CurrentStatus() == Status::Initialized; }, 2));
    ASSERT_TRUE(task.IsCompleted());
    EXPECT_EQ(task.Result(), InitResult::Success);
}

TEST_F(PackageTest, InitTaskOfANeverStartedPackageStaysPending) {
    auto module = std::make_shared<FakeModule>("A");
    auto task = module->InitTask();
    Kinet::Host::RunFrames(5);
    EXPECT_FALSE(task.IsCompleted());
    // Sets the final status without Init having run. The task follows the status, not the route
    // that led to it.
    module->Finish(Status::InitializeFailed);
    // A frame is run before the check, so the test asks for completion by then and not inside
    // Finish.
    Kinet::Host::RunFrames(1);
    ASSERT_TRUE(task.IsCompleted());
    EXPECT_EQ(task.Result(), InitResult::Failure);
    auto again = module->InitTask();
    EXPECT_TRUE(again.IsCompleted());
}

// Init guards itself: once the status has left Idle, a second call runs neither the start step nor
// the step after it, and both counters stay at 1.
TEST_F(PackageTest, GuardedStartOfAStartedPackageDoesNothing) {
    auto module = std::make_shared<FakeModule>("A");
    module->Init();
    module->Init();
    EXPECT_EQ(module->initCalls, 1);
    EXPECT_EQ(module->postCalls, 1);
}

TEST_F(PackageTest, SetStatusWritesItsLines) {
    auto module = std::make_shared<FakeModule>("A", Outcome::StayInitializing);
    module->Init();
    module->Finish(Status::Idle);
    module->Finish(Status::Initializing);  // the same status again logs again
    module->Finish(Status::Initialized);
    // A value outside the enum throws before it has any effect: no line, no change callback, and
    // the status stays Initialized.
    EXPECT_THROW(module->Finish(static_cast<Status>(7)), std::out_of_range);
    EXPECT_EQ(Lines(), (std::vector<std::string>{Fake("Initializing...."),
                                                 Fake("The Idle state is not allowed to be set externally."),
                                                 Fake("Initializing...."), Fake("Initialize success.")}));
    // Three changes against four lines: Idle is refused with a line but never reaches the hook,
    // while the repeated Initializing reaches it a second time.
    EXPECT_EQ(module->changes, (std::vector<Status>{Status::Initializing, Status::Initializing, Status::Initialized}));
    EXPECT_EQ(module->CurrentStatus(), Status::Initialized);
}

// The hook throws whatever status it is told of, so the failure comes from a status change and not
// from the start step.
class ThrowingHookModule final : public FakeModule {
public:
    ThrowingHookModule() : FakeModule("T") {}

protected:
    void OnStatusChanged(Status) override { throw std::runtime_error("hook failed"); }
};

TEST_F(PackageTest, AFailureOutsideInitIsCaughtByInitAuto) {
    auto module = std::make_shared<ThrowingHookModule>();
    GameContext::InitAuto(module);
    // InitAuto stops the exception from leaving the call and logs the class name together with the
    // exception text.
    EXPECT_EQ(Console().Count(Gs("[ThrowingHookModule] 模块初始化报错. hook failed")), 1u);
}

// A module over its own settings, with a service.
struct SampleSettings final : PackageModuleSettings<SampleSettings> {};

// Declared ahead because the two classes need each other: the service names the module as a
// template argument, and the module holds the service by value, which needs the complete service
// type.
class SampleModule;
class SampleService final : public PackageService<SampleModule> {
public:
    using PackageService::PackageService;
    bool Enable() const override { return enabled; }
    // Opens SetStatus to the tests, so they can drive the status from outside and from a worker
    // thread.
    void Report(Status status) { SetStatus(status); }
    bool enabled = true;
    int starts = 0;

protected:
    // Counts the start but sets no final status, so the service stays Initializing until Report is
    // called.
    void OnInitializing(SampleModule&) override { ++starts; }
};

class SampleModule final : public Benchmark::PackageModuleBenchmark<SampleSettings> {
public:
    std::string Id() const override { return "SampleModule"; }
    // Built with a reference to the module that contains it, so the service never outlives its
    // module.
    SampleService service{*this};

protected:
    void OnInit() override {
        // The service starts before the module reports success, which fixes the order of their
        // lines in the log.
        service.Init();
        SetStatus(Status::Initialized);
    }
};

TEST_F(PackageTest, ABenchmarkModuleReadsItsSettingsAndTagsItsLoggerWithItsId) {
    auto settings = std::make_shared<SampleSettings>();
    settings->LogLevel = LogLevel::Error;
    settings->Enable = false;
    // Registered before the module is built, so the readings below come from this object: Enable
    // was set to false, while AutoInit keeps its default of true.
    SettingStore::RegisterSettings(settings);
    auto module = std::make_shared<SampleModule>();
    EXPECT_EQ(module->PackageSettings(), settings);
    EXPECT_FALSE(module->Enable());
    EXPECT_TRUE(module->AutoInit());
    auto* logger = dynamic_cast<Logger*>(module->Logger().get());
    ASSERT_NE(logger, nullptr);
    EXPECT_EQ(logger->Tag(), "[SampleModule]");
    EXPECT_EQ(logger->Mask(), LogLevel::Error);
    // Two calls yield the same object, so the logger is kept and not built anew for each use.
    EXPECT_EQ(module->Logger(), module->Logger());
}

TEST_F(PackageTest, AServiceLogsThroughItsModuleAndSkipsAnUnchangedStatus) {
    auto module = std::make_shared<SampleModule>();
    Console().Clear();
    module->Init();
    EXPECT_EQ(module->service.starts, 1);
    module->service.Init();  // already Initializing
    // Unlike a package, a service stays silent when told the status it already has, so neither
    // this call nor the Init before it adds a line.
    module->service.Report(Status::Initializing);
    module->service.Report(Status::Idle);
    OnWorker([&] { module->service.Report(Status::InitializeFailed); });
    // InitializeFailed allows another start, which brings starts to 2 and adds the last
    // Initializing line.
    module->service.Init();  // a failed service may start again
    EXPECT_EQ(module->service.starts, 2);
    EXPECT_THROW(module->service.Report(static_cast<Status>(-1)), std::out_of_range);

    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           "[SampleModule]: Initializing....",
                           "[SampleModule]: |SampleService:Initializing....",
                           "[SampleModule]: Initialize success.",
                           "[SampleModule]: |SampleService:The Idle state is not allowed to be set externally.",
                           "[SampleModule]: |SampleService:Initialize failed.",
                           "[SampleModule]: |SampleService:Initializing....",
                       }));

    auto off = std::make_shared<SampleModule>();
    // A disabled service ignores Init without a status change, so it remains Idle.
    off->service.enabled = false;
    off->service.Init();
    EXPECT_EQ(off->service.starts, 0);
    EXPECT_EQ(off->service.CurrentStatus(), Status::Idle);
}

struct RecordingApp final : IAppContext {
    // Puts the parsed start-up argument into the event, so "-mode s" appears as "create:s". The
    // key is stored without its dash.
    void OnCreate(const AppConfig& config) override { events.push_back("create:" + config.ConfigData().at("mode")); }
    void OnPaused() override { events.push_back("paused"); }
    void OnFocusChanged(bool hasFocus) override { events.push_back(hasFocus ? "focus" : "blur"); }
    void OnResumed() override { events.push_back("resumed"); }
    void OnDestroy() override { events.push_back("destroy"); }
    std::vector<std::string> events;
};

TEST_F(PackageTest, RunApplicationHandsTheLifecycleToTheContext) {
    auto settings = std::make_shared<GameServiceSettings>();
    // Has to be in the store before RunApplication, which reads the start-up arguments for the
    // OnCreate call.
    settings->StartupArguments = "-mode s -virtualLog";
    SettingStore::RegisterSettings(settings);
    auto app = std::make_shared<RecordingApp>();
    GameContext::RunApplication(app);
    EXPECT_EQ(GameContext::Context(), app);
    PauseResumeBlurQuit();
    // The launch's focus gain arrives in the first frame.
    EXPECT_EQ(app->events,
              (std::vector<std::string>{"create:s", "focus", "paused", "resumed", "blur", "destroy"}));

    GameContext::RunApplication(nullptr);  // stored, nothing else
    EXPECT_EQ(GameContext::Context(), nullptr);
}

}  // namespace
}  // namespace Terravel::GameServices
