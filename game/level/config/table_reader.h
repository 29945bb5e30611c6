#pragma once
// Reads a whole design table into records: a name row, a type row, then one
// record per line. Record types list their columns in `static Fields()`.
#include <string>
#include <string_view>
#include <vector>

#include "game/level/config/config_parser.h"

namespace Nuvix::Config {

// The field description of each name, in order; nullptr for a name that is not a field of T.
template <typename T>
std::vector<const FieldInfo<T>*> GetObjectFields(const std::vector<std::string>& names) {
    std::vector<const FieldInfo<T>*> out;
    out.reserve(names.size());
    for (const auto& name : names) {
        const FieldInfo<T>* found = nullptr;
        for (const auto& field : T::Fields())
            if (field.Name == name) {
                found = &field;
                break;
            }
        out.push_back(found);
    }
    return out;
}

namespace detail {
// The 1-based line of the text on which `line` starts (CR LF, LF and CR each end a line).
inline int LineNumber(std::string_view text, std::string_view line) {
    const std::size_t end = static_cast<std::size_t>(line.data() - text.data());
    int number = 1;
    for (std::size_t i = 0; i < end; ++i) {
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) ++number;
    }
    return number;
}
}  // namespace detail

// Errors name the table, the line of the text (1 = the first line) and the column.
template <typename T>
std::vector<T> ReadTable(std::string_view text, const std::string& table, bool parseLongString) {
    auto lines = ConfigParser::SplitLines(text);
    if (lines.size() < 2) throw ConfigError("a table needs a name row and a type row", table);
    auto names = ConfigParser::ParseLine(lines[0], true);
    auto types = ConfigParser::ParseLine(lines[1], true);
    if (names.size() < types.size())
        throw ConfigError("the name row has " + std::to_string(names.size()) + " cells, the type row " +
                              std::to_string(types.size()),
                          table, detail::LineNumber(text, lines[0]));
    names.resize(types.size());
    auto fields = GetObjectFields<T>(names);
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (!fields[i]) throw ConfigError("unknown column", table, detail::LineNumber(text, lines[0]), names[i]);
    std::vector<T> records;
    records.reserve(lines.size() - 2);
    for (std::size_t row = 2; row < lines.size(); ++row) {
        auto cells = ConfigParser::ParseLine(lines[row], false);
        try {
            records.push_back(ConfigParser::ParseObject<T>(types, cells, fields, parseLongString));
        } catch (const ConfigError& e) {
            throw e.WithContext(table, detail::LineNumber(text, lines[row]), {});
        }
    }
    return records;
}

template <typename T>
std::vector<T> ReadConfig(std::string_view text, const std::string& table = {}) {
    return ReadTable<T>(text, table, true);
}

template <typename T>
std::vector<T> ReadRawConfig(std::string_view text, const std::string& table = {}) {
    return ReadTable<T>(text, table, false);
}

}  // namespace Nuvix::Config
