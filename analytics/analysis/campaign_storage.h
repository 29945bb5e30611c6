#pragma once
// The stored campaign record "K_ANALYSIS_CAMPAIGN" (ObjectFiles/K_ANALYSIS_CAMPAIGN.json),
// with the client id the analytics package's client-id lookup keeps there. The
// attribution package adds the campaign members' operations.
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "persistence/archive/archive.h"

namespace Kordane::Analysis::Service {

struct CampaignStore {
    std::string clientId;
    std::string facebook;
    std::string firebase;
    std::string adjust;
    std::string appsFlyer;
};

void to_json(nlohmann::json& j, const CampaignStore& store);
void from_json(const nlohmann::json& j, CampaignStore& store);

class CampaignStorage {
public:
    static constexpr const char* kArchiveName = "K_ANALYSIS_CAMPAIGN";
    // Opened on first use (main thread); a new empty record when it holds none.
    static std::shared_ptr<Terravel::Archive::IJsonArchive<CampaignStore>> Store();
    // The working copy's client id ("" for none).
    static std::string GetClientId();
    // An empty id is ignored; otherwise stored and saved in the background.
    static void SetClientId(const std::string& clientId);
    static void ResetForTests();
};

}  // namespace Kordane::Analysis::Service
