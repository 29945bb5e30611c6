/*
 * Checks which trace lines reach the sink and in what form, collecting them in a vector.
 */
#include "kinet/trace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Kinet {
namespace {

TEST(Trace, LinesOfSwitchedOnWordsOnlyWithOptionalTimeStamps) {
    std::vector<std::string> lines;
    Trace::Reset();
    Trace::SetSink([&](const std::string& line) { lines.push_back(line); });
    Trace::Enable("touch");
    Trace::Line("touch", "frame=1 finger=0");
    Trace::Line("audiosrc", "play x");
    // Print needs no switched-on word: "screenshot" was never enabled, yet its line appears.
    Trace::Print("screenshot", "a.png");
    // A fixed clock makes the stamp predictable: 1.0166 is rounded to three decimals, 1.017.
    Trace::SetClock([] { return 1.0166; });
    Trace::SetTimeStamps(true);
    Trace::Line("touch", "frame=61");
    Trace::Enable("touch", false);
    Trace::Line("touch", "frame=62");
    Trace::Reset();
    EXPECT_EQ(lines, (std::vector<std::string>{"touch: frame=1 finger=0", "screenshot: a.png",
                                               "1.017 touch: frame=61"}));
}

}  // namespace
}  // namespace Kinet
