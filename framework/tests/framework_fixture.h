/*
 * Gives framework tests a common base class and fakes for loggers, packages and extensions. SetUp
 * clears leftover state, boots the host, installs the sync context and then starts capturing;
 * TearDown stops the capture first and clears the state again last. The fakes record what is asked
 * of them in public members, and an Outcome given at construction decides how a package's or
 * extension's start-up ends.
 */
#pragma once
// A booted host on the virtual clock with the framework's process-wide state reset,
// the main thread recorded, and the engine console captured.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/game_context.h"
#include "framework/package.h"
#include "framework/sync_context.h"
#include "framework/testing.h"
#include "kinet/console.h"
#include "kinet/host.h"
#include "kinet/host_testing.h"
#include "kinet/threads.h"

namespace Terravel::GameServices::TestSupport {

class FrameworkTest : public Kinet::HostFixture {
protected:
    void SetUp() override {
        Testing::ResetFramework();
        Kinet::Debug::SetEcho(false);
        HostFixture::SetUp();
        // Must run on the test's own thread, since the calling thread is the one recorded as main.
        KinetSyncContext::Install();
        // Started last, so that lines logged during set-up do not count in a test's expectations.
        capture_ = std::make_unique<Kinet::ConsoleCapture>();
    }
    void TearDown() override {
        // Released before the host goes down, which keeps shutdown lines out. Console() and
        // Lines() dereference this pointer and so work only between SetUp and TearDown.
        capture_.reset();
        HostFixture::TearDown();
        Testing::ResetFramework();
        Kinet::Debug::SetEcho(true);
    }

    // Runs fn on a worker thread and waits for it.
    template <typename Fn>
    static void OnWorker(Fn fn) {
        // Blocks the caller until fn ends, so fn may capture locals by reference. It must not wait
        // for work posted to the main thread: that thread is held here and runs no frames.
        Kinet::WorkerPool::Run(std::move(fn)).Wait();
    }

    // One frame, then pause, resume, focus loss and quit, as the platform reports them.
    static void PauseResumeBlurQuit() {
        // Focus is not given back before Quit, so listeners see the quit while unfocused. The
        // closing frame lets work posted by these reports run.
        Kinet::Host::RunFrames(1);
        Kinet::Host::SetPaused(true);
        Kinet::Host::SetPaused(false);
        Kinet::Host::SetFocus(false);
        Kinet::Host::Quit();
        Kinet::Host::RunFrames(1);
    }

    Kinet::ConsoleCapture& Console() { return *capture_; }
    std::vector<std::string> Lines() const { return capture_->Lines(); }

    std::unique_ptr<Kinet::ConsoleCapture> capture_;
};

// A logger that records its lines.
struct RecordingLogger final : ILogger {
    explicit RecordingLogger(LogLevel mask = LogLevel::All) : mask(mask) {}
    LogLevel Mask() const override { return mask; }
    // Records every line it is handed without looking at the mask; filtering is left to the
    // caller.
    void Log(std::string_view message, LogLevel level) override { lines.emplace_back(std::string(message), level); }
    LogLevel mask;
    std::vector<std::pair<std::string, LogLevel>> lines;
};

// How a fake package behaves when started.
enum class Outcome { Succeed, Fail, Throw, StayInitializing };

// A small module whose start-up does what the test asks.
class FakeModule : public PackageModule {
public:
    explicit FakeModule(std::string id, Outcome outcome = Outcome::Succeed,
                        std::shared_ptr<ILogger> logger = LogUtils::Provide("Fake", LogLevel::All))
        : id_(std::move(id)), outcome_(outcome), logger_(std::move(logger)) {}

    std::string Id() const override { return id_; }
    std::shared_ptr<ILogger> Logger() const override { return logger_; }
    bool AutoInit() const override { return autoInit; }
    bool Enable() const override { return enable; }

    // Lets a test settle from outside a module that StayInitializing left open.
    void Finish(Status status) { SetStatus(status); }
    using AbstractPackage::SetStatus;

    int initCalls = 0;
    int postCalls = 0;
    bool autoInit = true;
    bool enable = true;
    std::vector<Status> changes;

protected:
    void OnInit() override {
        // Counted before the outcome is applied, so a start-up that throws is counted too.
        ++initCalls;
        switch (outcome_) {
            case Outcome::Succeed: SetStatus(Status::Initialized); break;
            case Outcome::Fail: SetStatus(Status::InitializeFailed); break;
            case Outcome::Throw: throw std::runtime_error("boom in " + id_);
            case Outcome::StayInitializing: break;
        }
    }
    void PostInitialized() override {
        ++postCalls;
        // The base call keeps the module's normal behaviour; the override only adds the count.
        PackageModule::PostInitialized();
    }
    void OnStatusChanged(Status status) override { changes.push_back(status); }

private:
    std::string id_;
    Outcome outcome_;
    std::shared_ptr<ILogger> logger_;
};

class FakeExtension : public Benchmark::PackageExtension {
public:
    FakeExtension(std::string id, std::optional<std::string> packageId, Outcome outcome = Outcome::Succeed)
        : id_(std::move(id)), packageId_(std::move(packageId)), outcome_(outcome) {}

    std::string Id() const override { return id_; }
    std::optional<std::string> PackageId() const override { return packageId_; }
    std::shared_ptr<ILogger> Logger() const override { return nullptr; }

    int initCalls = 0;

protected:
    void OnInit() override {
        ++initCalls;
        // Only Succeed and Fail have an effect here. With Throw or StayInitializing the status is
        // left as it was, and nothing is thrown, unlike in FakeModule.
        if (outcome_ == Outcome::Succeed) SetStatus(Status::Initialized);
        if (outcome_ == Outcome::Fail) SetStatus(Status::InitializeFailed);
    }

private:
    std::string id_;
    std::optional<std::string> packageId_;
    Outcome outcome_;
};

}  // namespace Terravel::GameServices::TestSupport
