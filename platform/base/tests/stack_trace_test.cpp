/*
 * Checks how StackTrace turns demangled C++ names into frame lines, and how it captures, skips and
 * limits real frames. Inner and Outer form a small known call chain: Outer calls Inner, which
 * captures either with or without a list of names to skip. The tests then search the captured text
 * for the lines of those two functions and of the test body.
 */
#include "kinet/stack_trace.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace StackProbe {

// Kept out of line so each one is a frame of its own.
[[gnu::noinline]] std::optional<std::string> Inner(bool skipOuter) {
    static constexpr std::string_view kOuter[] = {"StackProbe::Outer"};
    auto stack = skipOuter ? Kinet::StackTrace::Capture(kOuter) : Kinet::StackTrace::Capture();
    // The empty asm statement comes after the call, so the compiler can't turn the call into a
    // jump that would drop this frame from the stack.
    asm volatile("" ::: "memory");
    return stack;
}
[[gnu::noinline]] std::optional<std::string> Outer(bool skipOuter) {
    auto stack = Inner(skipOuter);
    asm volatile("" ::: "memory");
    return stack;
}

}  // namespace StackProbe

TEST(StackTrace, FrameLines) {
    struct Case {
        const char* demangled;
        const char* want;
    };
    // The expected lines drop the return type, the std:: prefixes and a trailing const, put a
    // single colon before the function name and end with a space. A function outside any scope
    // gets Unknown as its class.
    const Case cases[] = {
        {"Game::Board::Tap(int, std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> > const&)",
         "Game::Board:Tap (int,basic_string<char,char_traits<char>,allocator<char> > const&) "},
        {"main", "Unknown:main () "},
        {"free(void*)", "Unknown:free (void*) "},
        {"void Terravel::IO::Log::I<int>(std::basic_string_view<char, std::char_traits<char> >, int const&)",
         "Terravel::IO::Log:I<int> (basic_string_view<char,char_traits<char> >,int const&) "},
        {"Ns::(anonymous namespace)::Helper::Run() const", "Ns::{anonymous}::Helper:Run () "},
        {"Ns::Run()::{lambda()#1}::operator()() const", "Ns::Run()::{lambda()#1}:operator() () "},
    };
    for (const auto& c : cases) EXPECT_EQ(Kinet::StackTrace::FrameLine(c.demangled), c.want) << c.demangled;
}

TEST(StackTrace, CapturesCallersInnermostFirstAndSkipsWhatItIsTold) {
    const auto all = StackProbe::Outer(false);
    ASSERT_TRUE(all.has_value());
    const auto inner = all->find("StackProbe:Inner (bool) \n");
    const auto outer = all->find("StackProbe:Outer (bool) \n");
    ASSERT_NE(inner, std::string::npos) << *all;
    ASSERT_NE(outer, std::string::npos) << *all;
    EXPECT_LT(inner, outer);
    // The capturing function must not list itself.
    EXPECT_EQ(all->find("StackTrace:Capture"), std::string::npos) << *all;
    EXPECT_NE(all->find("StackTrace_CapturesCallersInnermostFirstAndSkipsWhatItIsTold_Test:TestBody () "),
              std::string::npos)
        << *all;

    // Names to skip use the C++ form with a double colon, though the lines print a single one.
    // Inner stays, since only the named frame is left out.
    const auto skipped = StackProbe::Outer(true);
    ASSERT_TRUE(skipped.has_value());
    EXPECT_NE(skipped->find("StackProbe:Inner (bool) "), std::string::npos) << *skipped;
    EXPECT_EQ(skipped->find("StackProbe:Outer"), std::string::npos) << *skipped;

    // Each frame ends in one newline, so a limit of 2 gives two of them.
    const auto capped = Kinet::StackTrace::Capture({}, 2);
    ASSERT_TRUE(capped.has_value());
    EXPECT_EQ(std::count(capped->begin(), capped->end(), '\n'), 2) << *capped;
}
