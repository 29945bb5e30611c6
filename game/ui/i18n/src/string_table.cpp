/*
 * Converts string tables between JSON text and records, and builds the index by id.
 * ParseStringTable stops at the first fault with a StringTableError that names the source and, for
 * a bad record, its position, so a caller gets a whole table or none. Its check for repeated ids
 * gives IndexStringTable the unique ids it needs.
 */
#include "game/ui/i18n/string_table.h"

#include <nlohmann/json.hpp>

#include "kinet/json.h"

namespace Nuvix::Config {

using nlohmann::json;

StringTable ParseStringTable(std::string_view text, const std::string& source) {
    json root;
    try {
        root = Kinet::Json::Parse(text);
    } catch (const Kinet::Json::Error& e) {
        throw StringTableError(source + ": " + e.what());
    }
    if (!root.is_object()) throw StringTableError(source + ": a string table must be a JSON object");
    auto list = root.find("StringDescriptions");
    if (list == root.end() || !list->is_array())
        throw StringTableError(source + ": \"StringDescriptions\" must be an array");
    StringTable table;
    table.StringDescriptions.reserve(list->size());
    std::unordered_map<int, std::size_t> seen;
    for (std::size_t i = 0; i < list->size(); ++i) {
        const json& entry = (*list)[i];
        const std::string where = source + ": StringDescriptions[" + std::to_string(i) + "]";
        if (!entry.is_object()) throw StringTableError(where + " must be an object");
        StringDescription record;
        auto id = entry.find("ID");
        if (id == entry.end() || !id->is_number_integer()) throw StringTableError(where + " needs an integer \"ID\"");
        // The parser stores non-negative integers as unsigned, so they are compared as such:
        // 18446744073709551615 read as long long would typically become -1 and pass. 3000000000
        // fails in this branch, while -5 takes the signed one.
        if (id->is_number_unsigned() ? id->get<std::uint64_t>() > 2147483647ULL
                                     : (id->get<long long>() < -2147483648LL || id->get<long long>() > 2147483647LL))
            throw StringTableError(where + " \"ID\" " + id->dump() + " is out of range");
        const auto value = id->get<long long>();
        record.ID = static_cast<int>(value);
        // A missing or null member leaves the string empty; a value of another type is an error.
        if (auto key = entry.find("Key"); key != entry.end() && !key->is_null()) {
            if (!key->is_string()) throw StringTableError(where + " \"Key\" must be a string");
            record.Key = key->get<std::string>();
        }
        if (auto text = entry.find("Description"); text != entry.end() && !text->is_null()) {
            if (!text->is_string()) throw StringTableError(where + " \"Description\" must be a string");
            record.Description = text->get<std::string>();
        }
        // emplace reports false when the id is already there, so with ids 1 and 1 the record at
        // index 1 is rejected.
        if (!seen.emplace(record.ID, i).second)
            throw StringTableError(where + " repeats id " + std::to_string(record.ID));
        table.StringDescriptions.push_back(std::move(record));
    }
    return table;
}

std::string WriteStringTable(const StringTable& table) {
    // Starts as an array so that an empty table is written as [], which ParseStringTable accepts;
    // it would refuse null.
    json list = json::array();
    for (const auto& record : table.StringDescriptions)
        list.push_back({{"ID", record.ID}, {"Key", record.Key}, {"Description", record.Description}});
    return json{{"StringDescriptions", std::move(list)}}.dump(2) + "\n";
}

std::unordered_map<int, StringDescription> IndexStringTable(const StringTable& table) {
    std::unordered_map<int, StringDescription> out;
    // The index holds copies, so it stays valid when the table is replaced. For a repeated id
    // emplace would keep the first record.
    for (const auto& record : table.StringDescriptions) out.emplace(record.ID, record);
    return out;
}

}  // namespace Nuvix::Config
