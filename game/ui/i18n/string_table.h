#pragma once
// One language's string table: records with a numeric id, a key and the text
// shown. The file is a JSON object {"StringDescriptions": [{"ID", "Key", "Description"}, ...]}.
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Nuvix::Config {

struct StringDescription {
    int ID = 0;
    std::string Key;
    std::string Description;
    bool operator==(const StringDescription&) const = default;
};

struct StringTable {
    std::vector<StringDescription> StringDescriptions;
};

class StringTableError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads a table's plain text; `source` names the file in errors. Members other
// than the three are ignored; a record without "ID" or with an id given twice is an error.
StringTable ParseStringTable(std::string_view json, const std::string& source);
std::string WriteStringTable(const StringTable& table);

// Records by id; the table must keep its ids unique.
std::unordered_map<int, StringDescription> IndexStringTable(const StringTable& table);

}  // namespace Nuvix::Config
