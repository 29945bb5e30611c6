#pragma once
// One-line JSON writing for the journal: values appended in the caller's order (a
// repeated key is written again), texts escaped with bad UTF-8 shown as U+FFFD,
// numbers in their shortest round-trip form.
#include <cstdint>
#include <string>
#include <string_view>

namespace Kinet::Sdk::JsonLine {

// Appends `text` as a JSON string (with its quotes).
void AppendString(std::string& out, std::string_view text);
void AppendInt(std::string& out, std::int64_t value);
// Shortest text that reads back as the same value; a non-finite value is null.
void AppendDouble(std::string& out, double value);
void AppendFloat(std::string& out, float value);

// `text` as valid UTF-8: each byte that does not begin a well-formed sequence becomes U+FFFD.
std::string ValidUtf8(std::string_view text);

}  // namespace Kinet::Sdk::JsonLine
