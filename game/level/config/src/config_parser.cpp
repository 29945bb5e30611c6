/*
 * Turns the text of a comma-separated design table into typed values. SplitLines cuts the text
 * into lines, ParseLine cuts a line into cells, and ParseField picks a cell's parser by the kind
 * of the field that receives it. Commas are used up by the cell split, so vectors separate their
 * parts with "@" and lists separate their items with "|". A value parser that refuses its text
 * throws ConfigError with the reason alone; code that knows the table, row or column adds them
 * through WithContext.
 */
#include "game/level/config/config_parser.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

namespace Nuvix::Config {

namespace {

// Builds the message from the parts that are known: an empty table or column and a row of 0 are
// left out. Reason "not an integer" with table "T", row 3 and column "Count" gives: table "T", row
// 3, column "Count": not an integer.
std::string Describe(const std::string& reason, const std::string& table, int row, const std::string& column) {
    std::string where;
    if (!table.empty()) where += "table \"" + table + "\"";
    if (row > 0) where += std::string(where.empty() ? "" : ", ") + "row " + std::to_string(row);
    if (!column.empty()) where += std::string(where.empty() ? "" : ", ") + "column \"" + column + "\"";
    return where.empty() ? reason : where + ": " + reason;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Makes a cell fit for a one-line message: control characters become "?", and after 60 characters
// the copy ends with "...".
std::string Quote(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        // Without the cast, bytes above 0x7F are negative where char is signed and would be
        // replaced too, which would spoil UTF-8 text.
        if (static_cast<unsigned char>(c) < 0x20) out += '?';
        else out += c;
        if (out.size() > 60) { out += "..."; break; }
    }
    return out + "'";
}

// Strips both characters at both ends in any order and number, without checking that they pair up:
// "((1@2@3))" and "1@2@3)" both give "1@2@3".
std::string_view TrimChars(std::string_view text, char open, char close) {
    while (!text.empty() && (text.front() == open || text.front() == close)) text.remove_prefix(1);
    while (!text.empty() && (text.back() == open || text.back() == close)) text.remove_suffix(1);
    return text;
}

// Items that are blank after trimming are dropped, so "[1||2| ]" gives 1 and 2. An error from
// parse leaves the function, so there is no partly filled result.
template <typename Item, typename Parse>
std::vector<Item> ParseList(std::string_view text, Parse parse) {
    std::vector<Item> out;
    // Blanks must go first, because TrimChars stops at the first character that is not a bracket.
    text = TrimChars(ConfigParser::Trim(text), '[', ']');
    std::size_t start = 0;
    // The last item sets start to size + 1, which ends the loop. With start equal to size, substr
    // is still valid and gives an empty item.
    while (start <= text.size()) {
        std::size_t bar = text.find('|', start);
        if (bar == std::string_view::npos) bar = text.size();
        std::string_view item = ConfigParser::Trim(text.substr(start, bar - start));
        if (!item.empty()) out.push_back(parse(item));
        start = bar + 1;
    }
    return out;
}

}  // namespace

// The base class is built before the members, so Describe reads the arguments before they are
// moved away.
ConfigError::ConfigError(std::string message, std::string table, int row, std::string column)
    : std::runtime_error(Describe(message, table, row, column)),
      reason_(std::move(message)),
      table_(std::move(table)),
      row_(row),
      column_(std::move(column)) {}

// Fills only the parts that are still unset, so the place nearest to the fault wins. The message
// is rebuilt from the bare reason; building it from what() would repeat the position.
ConfigError ConfigError::WithContext(const std::string& table, int row, const std::string& column) const {
    return ConfigError(reason_, table_.empty() ? table : table_, row_ == 0 ? row : row_,
                       column_.empty() ? column : column_);
}

std::string_view ConfigParser::Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

namespace {
// Trims the text and takes off one leading sign; true when it was "-".
bool TakeSign(std::string_view& number) {
    // The caller's view is trimmed even when there is no sign. Only one sign is taken: "--5"
    // leaves "-5" and "- 5" leaves " 5", and both number parsers refuse those.
    number = ConfigParser::Trim(number);
    if (number.empty() || (number.front() != '+' && number.front() != '-')) return false;
    const bool negative = number.front() == '-';
    number.remove_prefix(1);
    return negative;
}
}  // namespace

int ConfigParser::ParseInt(std::string_view text) {
    std::string_view digits = text;
    const bool negative = TakeSign(digits);
    // all_of is true for an empty range, so a blank text or a lone "-" needs the separate empty
    // check.
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        throw ConfigError("not an integer: " + Quote(text));
    long long value = 0;
    for (char c : digits) {
        value = value * 10 + (c - '0');
        // The limit is one above the largest int, so that the digits of -2147483648 pass before
        // the sign is applied; the check after the loop refuses the same digits without a minus.
        // Testing after each digit also keeps long inputs from overflowing long long.
        if (value > static_cast<long long>(std::numeric_limits<int>::max()) + 1)
            throw ConfigError("integer out of range: " + Quote(text));
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<int>::max()) throw ConfigError("integer out of range: " + Quote(text));
    return static_cast<int>(value);
}

// from_chars ignores the locale but accepts "nan" and "inf" and takes no leading "+". TakeSign and
// the test of the first character cover these cases before it runs.
float ConfigParser::ParseFloat(std::string_view text) {
    std::string_view number = text;
    const bool negative = TakeSign(number);
    // Only plain decimal forms: digits, one point, an optional exponent.
    bool valid = !number.empty() && (std::isdigit(static_cast<unsigned char>(number.front())) || number.front() == '.');
    float value = 0.0f;
    if (valid) {
        auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value, std::chars_format::general);
        // from_chars stops at the first character it cannot use, so the end must be checked:
        // "1.5.2" stops after "1.5" and is refused.
        valid = ec == std::errc() && end == number.data() + number.size();
        if (ec == std::errc::result_out_of_range) throw ConfigError("number out of range: " + Quote(text));
    }
    if (!valid || !std::isfinite(value)) throw ConfigError("not a number: " + Quote(text));
    return negative ? -value : value;
}

// Parts after the third are ignored, and an empty part is an error because ParseFloat refuses it.
// Blanks around a part are allowed, since ParseFloat trims them.
Vector3 ConfigParser::ParseVector3(std::string_view text) {
    std::string_view inner = TrimChars(Trim(text), '(', ')');
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t at = inner.find('@', start);
        parts.push_back(inner.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) break;
        start = at + 1;
    }
    if (parts.size() < 3) throw ConfigError("a vector needs three parts x@y@z: " + Quote(text));
    return Vector3(ParseFloat(parts[0]), ParseFloat(parts[1]), ParseFloat(parts[2]));
}

// ParseLine splits at every comma, so long texts write "@" for a comma. There is no escape: a real
// "@" cannot be kept. Blanks at the ends stay.
std::string ConfigParser::ParseLongString(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c == '@') c = ',';
    return out;
}

std::vector<int> ConfigParser::ParseIntList(std::string_view text) { return ParseList<int>(text, ParseInt); }
std::vector<float> ConfigParser::ParseFloatList(std::string_view text) { return ParseList<float>(text, ParseFloat); }
std::vector<std::string> ConfigParser::ParseStringList(std::string_view text) {
    return ParseList<std::string>(text, [](std::string_view s) { return std::string(s); });
}
// Only square brackets are stripped from the list, so each item reaches ParseVector3 with its
// round ones.
std::vector<Vector3> ConfigParser::ParseVector3List(std::string_view text) {
    return ParseList<Vector3>(text, ParseVector3);
}

// There is no quoting. A line always gives one cell more than it has commas, so "a,b," gives "a",
// "b" and an empty cell.
std::vector<std::string> ConfigParser::ParseLine(std::string_view line, bool trim) {
    std::vector<std::string> cells;
    std::size_t start = 0;
    while (true) {
        std::size_t comma = line.find(',', start);
        std::string_view cell = line.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        cells.emplace_back(trim ? Trim(cell) : cell);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return cells;
}

// Empty lines are dropped, which also makes CR LF act as one line end. An index in the result is
// therefore not a line number; ReadTable works that out from where the view points. The views
// refer to the caller's text, which must outlive them.
std::vector<std::string_view> ConfigParser::SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    // The extra step at i == size closes a last line that has no line end.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\r' || text[i] == '\n') {
            if (i > start) lines.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return lines;
}

// Finds the word anywhere and in any case, as in "my_LONGSTRING_text". The needle must stay lower
// case, since only the other side is lowered.
bool ConfigParser::IsLongStringType(std::string_view typeWord) {
    static constexpr std::string_view needle = "longstring";
    if (typeWord.size() < needle.size()) return false;
    for (std::size_t i = 0; i + needle.size() <= typeWord.size(); ++i) {
        bool match = true;
        for (std::size_t j = 0; j < needle.size() && match; ++j)
            match = std::tolower(static_cast<unsigned char>(typeWord[i + j])) == needle[j];
        if (match) return true;
    }
    return false;
}

// Returns nullopt when the field should keep its default. The type word matters only for long
// text; otherwise the kind decides. The long-text branch comes first because its cells must be
// neither trimmed nor treated as empty.
std::optional<FieldValue> ConfigParser::ParseField(FieldKind kind, std::string_view typeWord, std::string_view cell,
                                                   bool parseLongString) {
    if (parseLongString && IsLongStringType(typeWord)) {
        if (kind != FieldKind::String) throw ConfigError("a long-text column needs a text field");
        return FieldValue(ParseLongString(cell));
    }
    // Only a cell with no characters counts as empty. A blank one goes on to the parsers below, so
    // " " in a number column is an error.
    if (cell.empty()) {
        switch (kind) {
            case FieldKind::String: return FieldValue(std::string());
            case FieldKind::IntList: return FieldValue(std::vector<int>());
            case FieldKind::FloatList: return FieldValue(std::vector<float>());
            case FieldKind::StringList: return FieldValue(std::vector<std::string>());
            case FieldKind::Vector3List: return FieldValue(std::vector<Vector3>());
            default: return std::nullopt;  // numbers and vectors keep their defaults
        }
    }
    std::string_view trimmed = Trim(cell);
    switch (kind) {
        case FieldKind::Int: return FieldValue(ParseInt(trimmed));
        case FieldKind::Float: return FieldValue(ParseFloat(trimmed));
        case FieldKind::Vector3: return FieldValue(ParseVector3(trimmed));
        case FieldKind::String: return FieldValue(std::string(trimmed));
        case FieldKind::IntList: return FieldValue(ParseIntList(trimmed));
        case FieldKind::FloatList: return FieldValue(ParseFloatList(trimmed));
        case FieldKind::StringList: return FieldValue(ParseStringList(trimmed));
        case FieldKind::Vector3List: return FieldValue(ParseVector3List(trimmed));
    }
    return std::nullopt;
}

}  // namespace Nuvix::Config
