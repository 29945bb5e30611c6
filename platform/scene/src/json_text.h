#pragma once
// The one place scene assets parse JSON, so it can move to the shared parser in one edit.
#include <nlohmann/json.hpp>
#include <string>

namespace Kinet::detail {

// The asset's JSON; throws AssetError naming the address for an unreadable or malformed file,
// nesting deeper than kMaxJsonDepth or a file larger than kMaxJsonBytes.
nlohmann::json ParseAssetJson(const std::string& address);

inline constexpr int kMaxJsonDepth = 256;
inline constexpr std::size_t kMaxJsonBytes = 16u << 20;

}  // namespace Kinet::detail
