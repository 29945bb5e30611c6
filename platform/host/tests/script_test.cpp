/*
 * Checks the parsing, timing and failure of scripts that run named commands at given times. The
 * fixture registers its commands before boot, and they leave frame-stamped notes in the running
 * test's record. A test then parses a text, starts a runner on it and steps the host, whose input
 * step runs the commands that are due. Registration has to come before parsing, because the parser
 * already checks names, argument counts and, where a command has a check, the values. The last
 * test pins down where the input step lies within a frame.
 */
#include "kinet/script.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "kinet/application.h"
#include "kinet/host_testing.h"
#include "kinet/time.h"

namespace Kinet {
namespace {

// Commands of the tests: `note WORD...` records "frame:WORD" and `hold NAME` waits until the
// test releases NAME; `cell X Y Z` checks its numbers before boot.
ScriptCommand Command(std::string usage, std::size_t minArgs, std::size_t maxArgs,
                      std::function<ScriptWait(const ScriptArgs&)> run,
                      std::function<void(const ScriptArgs&)> check = {}) {
    ScriptCommand command;
    command.usage = std::move(usage);
    command.minArgs = minArgs;
    command.maxArgs = maxArgs;
    command.run = std::move(run);
    // May be an empty function, as it is by default; the parser then looks only at the command's
    // name and argument count.
    command.check = std::move(check);
    return command;
}

// notes is what the commands did. released works the other way: a test adds a name to it to end
// the hold of that name.
struct Recorder {
    std::vector<std::string> notes;
    std::vector<std::string> released;
};
// Leads the registered commands to the record of the running test. It is set before they are
// registered and is null again after TearDown.
Recorder* recorder = nullptr;

class ScriptTest : public HostFixture {
protected:
    void BeforeBoot() override {
        recorder = &record_;
        Script::RegisterHostCommands();
        // An empty ScriptWait means there is nothing to wait for, so the next line can run in the
        // same frame.
        Script::RegisterCommand("note", Command("WORD...", 1, 8, [](const ScriptArgs& args) {
                                    std::string note = std::to_string(Time::frameCount());
                                    for (const auto& word : args.Values()) note += ":" + word;
                                    recorder->notes.push_back(note);
                                    return ScriptWait{};
                                }));
        Script::RegisterCommand(
            "hold", Command("NAME", 1, 1, [](const ScriptArgs& args) {
                std::string name = args.Text(0);
                recorder->notes.push_back(std::to_string(Time::frameCount()) + ":hold");
                // The condition is asked again in later frames, after this call has returned, so
                // it holds its own copy of the name. The text beside it appears in the timeout
                // message.
                return ScriptWait{[name] {
                                      for (const auto& r : recorder->released)
                                          if (r == name) return true;
                                      return false;
                                  },
                                  "hold " + name};
            }));
        Script::RegisterCommand("cell",
                                Command(
                                    "X Y Z", 3, 3, [](const ScriptArgs&) { return ScriptWait{}; },
                                    [](const ScriptArgs& args) {
                                        // Integer throws for a word that is not a whole number or
                                        // lies outside 0 to 99, so a bad cell is reported while
                                        // parsing and nothing has run.
                                        for (std::size_t i = 0; i < 3; ++i)
                                            args.Integer(i, 0, 99, "coordinate");
                                    }));
        // Passes the parser and throws only when its time comes, which makes the script fail
        // partway through.
        Script::RegisterCommand("boom", Command("", 0, 0, [](const ScriptArgs&) -> ScriptWait {
                                    throw ScriptError("expected a window, found none");
                                }));
    }
    void TearDown() override {
        // The runner goes first, while its commands, the host and the record still exist. The
        // names must be freed because registering a taken one throws, which would break the next
        // BeforeBoot.
        runner_.reset();
        for (const char* name : {"note", "hold", "cell", "boom", "pause", "resume", "quit"})
            Script::UnregisterCommand(name);
        HostFixture::TearDown();
        recorder = nullptr;
    }

    void Run(const std::string& text) {
        // The name serves only as the prefix of messages; no file is read. A bad text throws
        // before a runner is started.
        runner_ = ScriptRunner::Start(Script::Parse(text, "s.txt"));
    }

    Recorder record_;
    std::shared_ptr<ScriptRunner> runner_;
};

struct ParseCase {
    const char* text;
    const char* error;  // empty: the script is good
};

TEST_F(ScriptTest, ParserAcceptsGoodLinesAndNamesTheFirstBadOne) {
    // A relative time adds to the previous command's time: after 1 and +1 the script stands at
    // 2.000, so an absolute 1.5 goes back. Equal times are allowed. Line numbers count from 1.
    const ParseCase cases[] = {
        {"", ""},
        {"# only a comment\n\n   \n", ""},
        {"0 note a  # trailing comment\n+0.5 note b\n1.5 note c\n", ""},
        {"1 note \"two words # kept\" \"say \\\"hi\\\"\"", ""},
        {"1 cell 1 2 3\r\n2 cell 0 0 99\r\n", ""},
        {"0 note a\n1 tapp 5 5\n", "s.txt:2: unknown command \"tapp\""},
        {"2 note a\n1 note b\n",
         "s.txt:2: time 1.000 goes back before the previous command's 2.000"},
        {"1 note a\n+1 note b\n1.5 note c\n",
         "s.txt:3: time 1.500 goes back before the previous command's 2.000"},
        {"x note a", "s.txt:1: bad time \"x\""},
        {"-1 note a", "s.txt:1: bad time \"-1\""},
        {"+-1 note a", "s.txt:1: bad time \"+-1\""},
        {"nan note a", "s.txt:1: bad time \"nan\""},
        {"1", "s.txt:1: a time without a command"},
        {"1 note", "s.txt:1: wrong number of arguments to \"note\" (usage: note WORD...)"},
        {"1 cell 1 2", "s.txt:1: wrong number of arguments to \"cell\" (usage: cell X Y Z)"},
        {"1 cell 1 2 x", "s.txt:1: bad number \"x\""},
        {"1 cell 1 2 1.5", "s.txt:1: bad number \"1.5\""},
        {"1 cell 1 200 3", "s.txt:1: coordinate 200 is outside 0 to 99"},
        {"1 note \"open", "s.txt:1: unterminated quoted text"},
        {"1 note a\"b", "s.txt:1: a quote inside a word"},
        {"1 quit now", "s.txt:1: wrong number of arguments to \"quit\" (usage: quit)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            Script::Parse(c.text, "s.txt");
            // Reached only when parsing succeeded, so it fails for rows that expect an error. The
            // catch below fails for good rows, whose expected text is empty.
            EXPECT_STREQ("", c.error);
        } catch (const ScriptError& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
    }
}

TEST_F(ScriptTest, ParserKeepsWordsAndTimes) {
    Script script = Script::Parse("0.25 note \"a b\" c\n+0.5 note d\n", "s.txt");
    ASSERT_EQ(script.Lines().size(), 2u);
    EXPECT_EQ(script.Lines()[0].args.Values(), (std::vector<std::string>{"a b", "c"}));
    // Times are kept as whole microseconds. The second line keeps its own offset of 500000 and not
    // the sum of 750000, because its starting point is known only when the script runs: a wait
    // before it may end late.
    EXPECT_EQ(script.Lines()[0].timeMicros, 250000);
    EXPECT_FALSE(script.Lines()[0].relative);
    EXPECT_TRUE(script.Lines()[1].relative);
    EXPECT_EQ(script.Lines()[1].timeMicros, 500000);
    EXPECT_EQ(script.Lines()[1].line, 2);
}

TEST_F(ScriptTest, LoadNamesAnUnreadableFile) {
    try {
        Script::Load("/nonexistent/zorrin/script.txt");
        ADD_FAILURE();
    } catch (const ScriptError& e) {
        EXPECT_EQ(std::string(e.what()), "/nonexistent/zorrin/script.txt: cannot read the file");
    }
}

TEST_F(ScriptTest, RegistryRefusesTakenNames) {
    auto nothing = [](const ScriptArgs&) { return ScriptWait{}; };
    // Refused in turn are a taken name, an empty name and a command that has no function to run.
    EXPECT_THROW(Script::RegisterCommand("note", Command("", 0, 0, nothing)), std::logic_error);
    EXPECT_THROW(Script::RegisterCommand("", Command("", 0, 0, nothing)), std::logic_error);
    EXPECT_THROW(Script::RegisterCommand("empty", ScriptCommand{}), std::logic_error);
    // The host's commands do not push out a tool's own.
    EXPECT_NO_THROW(Script::RegisterHostCommands());
}

TEST_F(ScriptTest, CommandsRunInTheFirstFrameAtOrAfterTheirTime) {
    // 1/60 s frames: frame 60 ends at 1.00002 s, frame 59 at 0.98335 s.
    Run("0 note zero\n1 note one\n+0 note same\n+0.5 note half\n1.5 note abs\n");
    Host::RunFrames(100);
    // Time 0 runs in frame 1, the first there is. Half a second after 1 and the absolute 1.5 both
    // fall in frame 90 and keep the order of the script.
    EXPECT_EQ(record_.notes,
              (std::vector<std::string>{"1:zero", "60:one", "60:same", "90:half", "90:abs"}));
    EXPECT_TRUE(runner_->Finished());
}

TEST_F(ScriptTest, RelativeTimeAfterAWaitCountsFromItsEnd) {
    Run("0.1 hold door\n+0.5 note after\n2 note late\n");
    Host::RunFrames(30);
    record_.released.push_back("door");  // seen in frame 31's input step, at 0.51668 s
    Host::RunFrames(120);
    // 0.51668 + 0.5 = 1.01668 s: frame 61; the absolute 2 s line is unaffected.
    EXPECT_EQ(record_.notes, (std::vector<std::string>{"6:hold", "61:after", "120:late"}));
}

TEST_F(ScriptTest, AnAbsoluteTimePassedDuringAWaitRunsWhenTheWaitEnds) {
    Run("0 hold door\n0.5 note a\n0.6 note b\n");
    Host::RunFrames(60);
    // Both times are long past by now, so the two lines run together in frame 61, in script order;
    // neither is skipped.
    record_.released.push_back("door");
    Host::RunFrames(1);
    EXPECT_EQ(record_.notes, (std::vector<std::string>{"1:hold", "61:a", "61:b"}));
}

TEST_F(ScriptTest, AWaitFailsTheRunAfterThirtySeconds) {
    Run("1 hold door\n+0 note never\n");
    // Asks for 40 s of frames, but the failure quits the host, so RunFrames returns early with the
    // number of frames it ran: 60 + 1800 = 1860.
    int frames = Host::RunFrames(60 * 40);
    EXPECT_TRUE(runner_->Failed());
    EXPECT_EQ(runner_->Failure(), "s.txt:1: hold door did not happen within 30 s");
    EXPECT_TRUE(Host::HasQuit());
    // The wait began in frame 60 (1.00002 s) and timed out at 31.00002 s or just after.
    EXPECT_EQ(frames, 60 + 30 * 60);
    EXPECT_EQ(record_.notes, std::vector<std::string>{"60:hold"});
}

TEST_F(ScriptTest, AFailingCommandStopsTheScriptAndQuits) {
    Run("0 note a\n0.1 boom\n0.2 note b\n");
    Host::RunFrames(100);
    // The message is the script's name and line followed by the text of the exception. The note at
    // 0.2 s is not run.
    EXPECT_EQ(runner_->Failure(), "s.txt:2: expected a window, found none");
    EXPECT_EQ(record_.notes, std::vector<std::string>{"1:a"});
    EXPECT_TRUE(Host::HasQuit());
}

TEST_F(ScriptTest, PauseAndResumeFollowAPhoneGoingToTheBackground) {
    std::vector<std::string> order;
    auto focus =
        Application::focusChanged.Subscribe([&](bool f) { order.push_back(f ? "focus" : "blur"); });
    auto pause = Application::pauseChanged.Subscribe(
        [&](bool p) { order.push_back(p ? "pause" : "unpause"); });
    Run("0.5 pause\n1 resume\n2 quit\n");
    int frames = Host::RunFrames(1000);
    // The launch's focus comes first.
    EXPECT_EQ(order, (std::vector<std::string>{"focus", "blur", "pause", "unpause", "focus"}));
    // Going away blurs before it pauses, and coming back unpauses before it focuses. Two seconds
    // are 120 frames, and the frame in which quit runs is counted.
    EXPECT_EQ(frames, 120);
    EXPECT_TRUE(Host::HasQuit());
    // The lambdas refer to the local order, so they have to be detached before it goes out of
    // scope.
    Application::focusChanged.Unsubscribe(focus);
    Application::pauseChanged.Unsubscribe(pause);
}

TEST_F(ScriptTest, EnqueuedCommandsRunAtTheNextInputStepPastAWait) {
    Run("0 hold door\n");
    Host::RunFrames(2);
    // Runs in frame 3 although the script is still stuck in its hold, so queued commands do not
    // line up behind the script's own.
    runner_->Enqueue("note", {"queued"});
    // Name and argument count are checked in the call itself, so a bad command throws here and
    // does not fail the run.
    EXPECT_THROW(runner_->Enqueue("tapp", {}), ScriptError);
    EXPECT_THROW(runner_->Enqueue("cell", {"1", "2"}), ScriptError);
    Host::RunFrames(1);
    EXPECT_EQ(record_.notes, (std::vector<std::string>{"1:hold", "3:queued"}));
    // The hold was not released, so the script still has a wait open.
    EXPECT_FALSE(runner_->Finished());
    EXPECT_EQ(ScriptRunner::Current(), runner_);
}

TEST_F(ScriptTest, AStoppedRunnerRunsNothing) {
    Run("0.5 note a\n");
    // Dropping this pointer is enough to stop the runner. Current then returns null, so nothing
    // else was keeping it alive.
    runner_.reset();
    Host::RunFrames(60);
    EXPECT_TRUE(record_.notes.empty());
    EXPECT_EQ(ScriptRunner::Current(), nullptr);
}

}  // namespace
}  // namespace Kinet

namespace Kinet {
namespace {

// The input step runs right after the clock: before the timers, posts and Update of its frame.
TEST(InputStep, RunsRightAfterTheClock) {
    Host::ResetForTests();
    Host::Boot();
    std::vector<std::string> order;
    // The callbacks are added in a different order from the one expected, so the result comes from
    // the phases and not from the order of adding. They refer to the local order, so no frame may
    // run them once the test has returned.
    Host::AddTimer(0.0, true, [&] { order.push_back("timer"); });
    Host::AddFrameCallback(FramePhase::Update, [&] { order.push_back("update"); });
    Host::AddFrameCallback(FramePhase::InputCommit, [&] { order.push_back("commit"); });
    Host::AddFrameCallback(FramePhase::Input,
                           [&] { order.push_back("input " + std::to_string(Time::frameCount())); });
    Host::RunFrames(1);
    EXPECT_EQ(order, (std::vector<std::string>{"input 1", "commit", "timer", "update"}));
    Host::ResetForTests();
}

}  // namespace
}  // namespace Kinet
