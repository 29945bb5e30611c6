/*
 * Keeps the assets in one map under their full addresses, which Put and Remove change and the
 * lookups read. Load and Exists note the address before they look, so a miss is on record too.
 * LoadLabel treats a label as a folder and adds nothing to that record.
 */
#pragma once
// Text assets held in memory, for tests and tools: address to bytes, with a
// record of every address asked for.
#include <map>
#include <string>
#include <vector>

#include "game/app/base/text_assets.h"

class MemoryTextAssets final : public ITextAssetSource {
public:
    void Put(const std::string& address, std::string_view bytes) {
        assets_[address] = std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    }
    void Put(const std::string& address, std::vector<std::uint8_t> bytes) { assets_[address] = std::move(bytes); }
    void Remove(const std::string& address) { assets_.erase(address); }

    std::optional<TextAsset> Load(std::string_view address) override {
        requests_.emplace_back(address);
        auto it = assets_.find(std::string(address));
        if (it == assets_.end()) return std::nullopt;
        return TextAsset{NameOf(it->first), it->first, it->second};
    }
    bool Exists(std::string_view address) override {
        requests_.emplace_back(address);
        return assets_.count(std::string(address)) != 0;
    }
    std::vector<TextAsset> LoadLabel(std::string_view label) override {
        std::vector<TextAsset> out;
        // The slash keeps "Levels" from matching "LevelsOld/a.txt". With the prefix "Levels/",
        // "Levels/a.txt" is taken, while "Levels/b/c.txt" is skipped because another slash follows
        // the prefix.
        const std::string prefix = std::string(label) + "/";
        for (const auto& [address, bytes] : assets_)
            if (address.compare(0, prefix.size(), prefix) == 0 && address.find('/', prefix.size()) == std::string::npos)
                out.push_back(TextAsset{NameOf(address), address, bytes});
        return out;
    }

    const std::vector<std::string>& Requests() const { return requests_; }
    bool WasRequested(std::string_view address) const {
        for (const auto& r : requests_)
            if (r == address) return true;
        return false;
    }

private:
    static std::string NameOf(const std::string& address) {
        // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole address is the
        // name. Only the last extension goes: "Configs/a.b.json" becomes "a.b".
        std::string name = address.substr(address.rfind('/') + 1);
        return name.substr(0, name.rfind('.'));
    }
    std::map<std::string, std::vector<std::uint8_t>> assets_;
    std::vector<std::string> requests_;
};
