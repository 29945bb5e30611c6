#pragma once
// Cell parsers of the comma-separated design tables, and the field tables
// that map a column name to a record member (in place of reflection).
#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <glm/vec3.hpp>

namespace Nuvix::Config {

using Vector3 = glm::vec3;

// A table that cannot be read. Row and column are 1-based; 0 when not known.
class ConfigError : public std::runtime_error {
public:
    ConfigError(std::string message, std::string table = {}, int row = 0, std::string column = {});
    const std::string& Table() const { return table_; }
    int Row() const { return row_; }
    const std::string& Column() const { return column_; }
    const std::string& Reason() const { return reason_; }

    // The same fault with the table, row or column filled in where missing.
    ConfigError WithContext(const std::string& table, int row, const std::string& column) const;

private:
    std::string reason_;
    std::string table_;
    int row_;
    std::string column_;
};

enum class FieldKind { Int, Float, Vector3, String, IntList, FloatList, StringList, Vector3List };

// The value of one cell, by field kind.
using FieldValue = std::variant<int, float, Vector3, std::string, std::vector<int>, std::vector<float>,
                                std::vector<std::string>, std::vector<Vector3>>;

// How one column reaches its member of record type T.
template <typename T>
struct FieldInfo {
    std::string Name;
    FieldKind Kind;
    std::function<void(T&, FieldValue&&)> Assign;
};

template <typename T, typename M>
FieldInfo<T> Field(std::string name, M T::*member);

class ConfigParser {
public:
    static int ParseInt(std::string_view text);
    static float ParseFloat(std::string_view text);
    static Vector3 ParseVector3(std::string_view text);
    static std::string ParseString(std::string_view text) { return std::string(text); }
    static std::string ParseLongString(std::string_view text);
    static std::vector<int> ParseIntList(std::string_view text);
    static std::vector<float> ParseFloatList(std::string_view text);
    static std::vector<std::string> ParseStringList(std::string_view text);
    static std::vector<Vector3> ParseVector3List(std::string_view text);

    static std::vector<std::string> ParseLine(std::string_view line, bool trim);
    // The table's non-empty lines: cut at every CR and every LF.
    static std::vector<std::string_view> SplitLines(std::string_view text);
    static std::string_view Trim(std::string_view text);
    static bool IsLongStringType(std::string_view typeWord);

    // Long-text rule, then the empty-cell rule, then the trimmed cell by the field's kind.
    // Nothing means: leave the field at its default.
    static std::optional<FieldValue> ParseField(FieldKind kind, std::string_view typeWord, std::string_view cell,
                                                bool parseLongString);

    // A new T with every column assigned in order. `fields` is parallel to the columns.
    template <typename T>
    static T ParseObject(const std::vector<std::string>& types, const std::vector<std::string>& cells,
                         const std::vector<const FieldInfo<T>*>& fields, bool parseLongString) {
        if (cells.size() < types.size())
            throw ConfigError("the row has " + std::to_string(cells.size()) + " cells, the table has " +
                              std::to_string(types.size()) + " columns");
        T record{};
        for (std::size_t i = 0; i < types.size(); ++i) {
            if (!fields[i]) continue;
            try {
                auto value = ParseField(fields[i]->Kind, types[i], cells[i], parseLongString);
                if (value) fields[i]->Assign(record, std::move(*value));
            } catch (const ConfigError& e) {
                throw e.WithContext({}, 0, fields[i]->Name);
            }
        }
        return record;
    }
};

namespace detail {
template <typename M>
constexpr FieldKind KindOf();
template <> constexpr FieldKind KindOf<int>() { return FieldKind::Int; }
template <> constexpr FieldKind KindOf<float>() { return FieldKind::Float; }
template <> constexpr FieldKind KindOf<Vector3>() { return FieldKind::Vector3; }
template <> constexpr FieldKind KindOf<std::string>() { return FieldKind::String; }
template <> constexpr FieldKind KindOf<std::vector<int>>() { return FieldKind::IntList; }
template <> constexpr FieldKind KindOf<std::vector<float>>() { return FieldKind::FloatList; }
template <> constexpr FieldKind KindOf<std::vector<std::string>>() { return FieldKind::StringList; }
template <> constexpr FieldKind KindOf<std::vector<Vector3>>() { return FieldKind::Vector3List; }
}  // namespace detail

template <typename T, typename M>
FieldInfo<T> Field(std::string name, M T::*member) {
    return FieldInfo<T>{std::move(name), detail::KindOf<M>(),
                        [member](T& record, FieldValue&& value) { record.*member = std::get<M>(std::move(value)); }};
}

}  // namespace Nuvix::Config
