#include "json_text.h"

#include "kinet/assets.h"

namespace Kinet::detail {

nlohmann::json ParseAssetJson(const std::string& address) {
    const std::string text = Assets::LoadText(address);
    if (text.size() > kMaxJsonBytes) throw AssetError(address + ": larger than " + std::to_string(kMaxJsonBytes) + " bytes");
    try {
        return nlohmann::json::parse(text, [](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
            if (depth > kMaxJsonDepth) throw AssetError("nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
            return true;
        });
    } catch (const AssetError& e) {
        throw AssetError(address + ": malformed JSON: " + e.what());
    } catch (const nlohmann::json::exception& e) {
        throw AssetError(address + ": malformed JSON: " + e.what());
    }
}

}  // namespace Kinet::detail
