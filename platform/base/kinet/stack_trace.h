#pragma once
// The calling thread's stack as text, for log lines that keep where they were written.
#include <span>
#include <optional>
#include <string>
#include <string_view>

namespace Kinet::StackTrace {

// Deep enough for any caller worth reading; a cap keeps a log call's cost bounded.
inline constexpr int kMaxFrames = 32;

// One line per frame, innermost first: "Class:Method (ParameterTypes) " (names without
// namespaces in the parameter list). Frames whose qualified function name begins with one
// of `skipPrefixes` are left out (a pipeline leaves out its own frames), as are this
// function's. Frames without a symbol read "Unknown:?? () ". At most `maxFrames` lines;
// no value when the platform gives no frame list.
std::optional<std::string> Capture(std::span<const std::string_view> skipPrefixes = {},
                                   int maxFrames = kMaxFrames);

// The line Capture writes for one demangled function name (tests).
std::string FrameLine(std::string_view demangled);

}  // namespace Kinet::StackTrace
