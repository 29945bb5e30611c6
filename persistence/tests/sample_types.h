/*
 * Gives the mapping tests one record to store and read back, with text, numbers, a flag, a list, a
 * nested value and an optional. MakeProfile gives every member a value other than its default, so
 * the defaulted equality shows a member lost on the way. The free functions sit in the types' own
 * namespace, where the JSON library finds its pair by argument-dependent lookup.
 */
#pragma once
// A stored type with both mappings (JSON and XML), as the callers' records have.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "persistence/archive/xml_mapping.h"

namespace Sample {

struct Point {
    std::int32_t X = 0;
    std::int32_t Y = 0;
    bool operator==(const Point&) const = default;
};

struct Profile {
    std::string Name;
    std::int32_t Days = 1;
    double Score = 0.5;
    bool Active = false;
    std::vector<std::string> Tags;
    Point Home;
    std::optional<std::string> Nickname;
    bool operator==(const Profile&) const = default;
};

inline Profile MakeProfile() {
    Profile p;
    // The brackets and ampersand need escaping in XML, and the last two bytes are one non-ASCII
    // letter in UTF-8.
    p.Name = "tess <&> \xC3\xA9";
    p.Days = 12;
    // 0.1 has no exact binary form, so a writer that cuts digits would give back another double.
    p.Score = 0.1;
    p.Active = true;
    p.Tags = {"a", "b"};
    p.Home = {3, -4};
    p.Nickname = "t";
    return p;
}

inline void to_xml(Terravel::Archive::XmlWriter& w, const Point& v) {
    w.Field("X", v.X);
    w.Field("Y", v.Y);
}
inline void from_xml(Terravel::Archive::XmlReader& r, Point& v) {
    r.Field("X", v.X);
    r.Field("Y", v.Y);
}
inline void to_xml(Terravel::Archive::XmlWriter& w, const Profile& v) {
    w.Field("Name", v.Name);
    w.Field("Days", v.Days);
    w.Field("Score", v.Score);
    w.Field("Active", v.Active);
    w.Field("Tags", v.Tags);
    w.Field("Home", v.Home);
    w.Field("Nickname", v.Nickname);
}
inline void from_xml(Terravel::Archive::XmlReader& r, Profile& v) {
    r.Field("Name", v.Name);
    r.Field("Days", v.Days);
    r.Field("Score", v.Score);
    r.Field("Active", v.Active);
    r.Field("Tags", v.Tags);
    r.Field("Home", v.Home);
    r.Field("Nickname", v.Nickname);
}

NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(Point, X, Y)

inline void to_json(nlohmann::json& j, const Profile& v) {
    j = {{"Name", v.Name}, {"Days", v.Days}, {"Score", v.Score}, {"Active", v.Active}, {"Tags", v.Tags}, {"Home", v.Home}};
    // An empty optional leaves the key out instead of writing null.
    if (v.Nickname) j["Nickname"] = *v.Nickname;
}
inline void from_json(const nlohmann::json& j, Profile& v) {
    j.at("Name").get_to(v.Name);
    j.at("Days").get_to(v.Days);
    j.at("Score").get_to(v.Score);
    j.at("Active").get_to(v.Active);
    j.at("Tags").get_to(v.Tags);
    j.at("Home").get_to(v.Home);
    // at() throws on a missing key, so the optional one is looked for first; without it v keeps
    // the nickname it had.
    if (j.contains("Nickname")) v.Nickname = j.at("Nickname").get<std::string>();
}

}  // namespace Sample
