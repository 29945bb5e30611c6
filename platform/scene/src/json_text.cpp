/*
 * Reads an asset's text and parses it, rewrapping parser errors with the address; read errors pass
 * through unchanged.
 */
#include "json_text.h"

#include "kinet/assets.h"
#include "kinet/json.h"

namespace Kinet::detail {

nlohmann::json ParseAssetJson(const std::string& address) {
    const std::string text = Assets::LoadText(address);
    try {
        return Json::Parse(text);
    } catch (const Json::Error& e) {
        throw AssetError(address + ": malformed JSON: " + e.what());
    }
}

}  // namespace Kinet::detail
