#include "game/level/config/level_config_data.h"

#include <set>
#include <tuple>

#include <nlohmann/json.hpp>

namespace Nuvix::Config {

namespace {

using nlohmann::json;

[[noreturn]] void Fail(const std::string& source, const std::string& what) {
    throw BoardFileError(source + ": " + what);
}

int ReadInt(const json& object, const char* name, int fallback, const std::string& source, const std::string& where) {
    auto it = object.find(name);
    if (it == object.end()) return fallback;
    if (!it->is_number_integer()) Fail(source, where + "\"" + name + "\" must be an integer");
    const auto value = it->get<long long>();
    if (value < -2147483648LL || value > 2147483647LL) Fail(source, where + "\"" + name + "\" is out of range");
    return static_cast<int>(value);
}

float ReadFloat(const json& object, const char* name, float fallback, const std::string& source,
                const std::string& where) {
    auto it = object.find(name);
    if (it == object.end()) return fallback;
    if (!it->is_number()) Fail(source, where + "\"" + name + "\" must be a number");
    return it->get<float>();
}

}  // namespace

LevelConfigData ParseLevelConfigData(std::string_view text, const std::string& source) {
    json root;
    try {
        root = json::parse(text);
    } catch (const json::exception& e) {
        Fail(source, std::string("not valid JSON: ") + e.what());
    }
    if (!root.is_object()) Fail(source, "a board file must hold a JSON object");

    LevelConfigData data;
    data.LevelID = ReadInt(root, "LevelID", 0, source, "");
    data.InitYRotation = ReadFloat(root, "InitYRotation", -45.0f, source, "");
    data.InitCameraZPosition = ReadFloat(root, "InitCameraZPosition", 1.0f, source, "");
    data.xDimension = ReadInt(root, "xDimension", 0, source, "");
    data.yDimension = ReadInt(root, "yDimension", 0, source, "");
    data.zDimension = ReadInt(root, "zDimension", 0, source, "");
    const int dims[3] = {data.xDimension, data.yDimension, data.zDimension};
    const char* dimNames[3] = {"xDimension", "yDimension", "zDimension"};
    for (int i = 0; i < 3; ++i) {
        if (dims[i] < 1 || dims[i] > LevelConfigData::MaxDimension)
            Fail(source, std::string("\"") + dimNames[i] + "\" is " + std::to_string(dims[i]) + ", must be 1 to " +
                             std::to_string(LevelConfigData::MaxDimension));
    }

    auto datas = root.find("Datas");
    if (datas == root.end()) Fail(source, "\"Datas\" is missing");
    if (!datas->is_array()) Fail(source, "\"Datas\" must be an array");
    std::set<std::tuple<int, int, int>> taken;
    data.Datas.reserve(datas->size());
    for (std::size_t i = 0; i < datas->size(); ++i) {
        const json& entry = (*datas)[i];
        const std::string where = "Datas[" + std::to_string(i) + "] ";
        if (!entry.is_object()) Fail(source, where + "must be an object");
        TileConfigData tile;
        auto position = entry.find("Position");
        if (position == entry.end() || !position->is_object()) Fail(source, where + "needs a \"Position\" object");
        tile.Position.x = ReadInt(*position, "x", 0, source, where);
        tile.Position.y = ReadInt(*position, "y", 0, source, where);
        tile.Position.z = ReadInt(*position, "z", 0, source, where);
        for (int axis = 0; axis < 3; ++axis) {
            if (tile.Position[axis] < 0 || tile.Position[axis] >= dims[axis])
                Fail(source, where + "cell (" + std::to_string(tile.Position.x) + ", " +
                                 std::to_string(tile.Position.y) + ", " + std::to_string(tile.Position.z) +
                                 ") is outside the " + std::to_string(dims[0]) + " x " + std::to_string(dims[1]) +
                                 " x " + std::to_string(dims[2]) + " grid");
        }
        if (!taken.emplace(tile.Position.x, tile.Position.y, tile.Position.z).second)
            Fail(source, where + "cell (" + std::to_string(tile.Position.x) + ", " + std::to_string(tile.Position.y) +
                             ", " + std::to_string(tile.Position.z) + ") holds a second tile");
        tile.Direction = ReadInt(entry, "Direction", 0, source, where);
        if (tile.Direction < 1 || tile.Direction > 6)
            Fail(source, where + "direction " + std::to_string(tile.Direction) + " is outside 1 to 6");
        if (auto color = entry.find("Color"); color != entry.end()) {
            if (!color->is_object()) Fail(source, where + "\"Color\" must be an object");
            // A colour object's missing members are 0, as the serializer leaves them.
            tile.Color = glm::vec4(ReadFloat(*color, "r", 0.0f, source, where), ReadFloat(*color, "g", 0.0f, source, where),
                                   ReadFloat(*color, "b", 0.0f, source, where), ReadFloat(*color, "a", 0.0f, source, where));
        }
        data.Datas.push_back(tile);
    }
    return data;
}

std::string WriteLevelConfigData(const LevelConfigData& data) {
    json root;
    root["LevelID"] = data.LevelID;
    root["InitYRotation"] = data.InitYRotation;
    root["InitCameraZPosition"] = data.InitCameraZPosition;
    root["xDimension"] = data.xDimension;
    root["yDimension"] = data.yDimension;
    root["zDimension"] = data.zDimension;
    json tiles = json::array();
    for (const auto& tile : data.Datas) {
        tiles.push_back({{"Position", {{"x", tile.Position.x}, {"y", tile.Position.y}, {"z", tile.Position.z}}},
                         {"Direction", tile.Direction},
                         {"Color", {{"r", tile.Color.r}, {"g", tile.Color.g}, {"b", tile.Color.b}, {"a", tile.Color.a}}}});
    }
    root["Datas"] = std::move(tiles);
    return root.dump(2) + "\n";
}

}  // namespace Nuvix::Config
