#pragma once
// The one place scene assets parse JSON: the shared parser with its depth and size limits.
#include <nlohmann/json.hpp>
#include <string>

namespace Kinet::detail {

// The asset's JSON; throws AssetError naming the address for an unreadable or malformed file,
// or one past the shared parser's depth or size limit.
nlohmann::json ParseAssetJson(const std::string& address);

}  // namespace Kinet::detail
