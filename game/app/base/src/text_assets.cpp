/*
 * Reads text assets through the engine's asset system and holds the one source that the game reads
 * from. Callers go through TextAssets::Source, which makes a catalogue source on first use unless
 * SetSource has put another in place. Load checks the address through Exists before it opens a
 * handle.
 */
#include "game/app/base/text_assets.h"

#include "kinet/assets.h"
#include "kinet/console.h"

namespace {

std::string NameOf(std::string_view address) {
    std::string_view name = address.substr(address.rfind('/') + 1);
    return std::string(name.substr(0, name.rfind('.')));
}

std::shared_ptr<ITextAssetSource>& Current() {
    static std::shared_ptr<ITextAssetSource> source;
    return source;
}

}  // namespace

std::optional<TextAsset> CatalogTextAssets::Load(std::string_view address) {
    // A missing asset is an ordinary answer here (experiment folders are optional);
    // only a refused address is worth an error line.
    if (!Exists(address)) return std::nullopt;
    auto handle = Kinet::Assets::Load(address);
    if (handle.Status() != Kinet::AsyncOperationStatus::Succeeded) {
        handle.Release();
        return std::nullopt;
    }
    // The name, address and bytes are copied into the result before the handle is released, so the
    // result does not depend on the handle.
    TextAsset asset{NameOf(address), std::string(address), handle.WaitForCompletion().bytes};
    handle.Release();
    return asset;
}

bool CatalogTextAssets::Exists(std::string_view address) {
    // A malformed address throws here; it is logged and answered as absent, so callers of Exists
    // and Load see no AssetError from this check.
    try {
        Kinet::Assets::ValidateAddress(address);
    } catch (const Kinet::AssetError& e) {
        Kinet::Debug::LogError(std::string("TextAssets: ") + e.what());
        return false;
    }
    return Kinet::Assets::Exists(address);
}

std::vector<TextAsset> CatalogTextAssets::LoadLabel(std::string_view label) {
    std::vector<TextAsset> out;
    auto handle = Kinet::Assets::LoadAllWithLabel(label);
    if (handle.Status() == Kinet::AsyncOperationStatus::Succeeded)
        for (const auto& asset : handle.WaitForCompletion()) out.push_back({NameOf(asset.address), asset.address, asset.bytes});
    handle.Release();
    return out;
}

ITextAssetSource& TextAssets::Source() {
    auto& source = Current();
    if (!source) source = std::make_shared<CatalogTextAssets>();
    return *source;
}

// Passing null makes the next Source call create a catalogue source again. References taken from
// Source earlier may dangle once the old source is replaced.
void TextAssets::SetSource(std::shared_ptr<ITextAssetSource> source) { Current() = std::move(source); }
