#pragma once
// Reads the top-level members of a small JSON object with a validating parser several times
// faster than the document reader, without building a document: the plugin's ad and error
// records come with every answer, the error records on the plugin's thread, and the
// library wants four members of each. Numbers beyond a double's range, which the
// document reader would take as infinite or inexact, make the text unreadable here.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace Vendrix::Core::Utils {

// One top-level member's value as the reader meets it. A nested object or array is
// `Compound`. An integer is `Integer` unless only an unsigned one holds it.
struct JsonMember {
    enum class Kind { Null, Boolean, Integer, Unsigned, Float, String, Compound };
    Kind kind = Kind::Null;
    bool boolean = false;
    std::int64_t integer = 0;
    std::uint64_t natural = 0;
    double number = 0;
    std::string text;  // for `String`

    bool IsNumber() const { return kind == Kind::Integer || kind == Kind::Unsigned || kind == Kind::Float; }
    // A number's value as a double (0 for anything else).
    double AsDouble() const;
    // A string's text, moved out; nothing for any other kind.
    std::optional<std::string> TakeText();
};

enum class JsonRead {
    Object,      // the text is one JSON object
    OtherValue,  // one JSON value, but not an object
    NotJson,     // not one JSON value, or beyond the limits of `Kinet::Json::Parse`
};

// Calls `onMember` for each top-level member in the order of the text (a repeated name
// each time). Members are reported as they are read, so a caller keeps what it learns
// until this returns `Object`.
JsonRead ReadTopLevelMembers(std::string_view json, const std::function<void(std::string_view key, JsonMember& value)>& onMember);

}  // namespace Vendrix::Core::Utils
