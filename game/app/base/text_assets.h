#pragma once
// Where the game's text assets (tables, boards, string tables) come from: by
// address ("Config/ColorSet.csv") and by label ("Config"). The bytes are
// handed over raw; readers pass them through SimpleEncrypt::Decrypt.
// Main thread only; loads complete on the spot.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct TextAsset {
    std::string Name;     // the file name without folder and extension: "ColorSet"
    std::string Address;  // "Config/ColorSet.csv"
    std::vector<std::uint8_t> Bytes;
};

class ITextAssetSource {
public:
    virtual ~ITextAssetSource() = default;
    // Nothing when no asset has that address.
    virtual std::optional<TextAsset> Load(std::string_view address) = 0;
    virtual bool Exists(std::string_view address) = 0;
    // Every asset carrying the label, in address order.
    virtual std::vector<TextAsset> LoadLabel(std::string_view label) = 0;
};

// The engine's asset catalogue (Kinet::Assets): addresses resolve only inside
// the asset root, labels come from the root's catalogue file.
class CatalogTextAssets final : public ITextAssetSource {
public:
    std::optional<TextAsset> Load(std::string_view address) override;
    bool Exists(std::string_view address) override;
    std::vector<TextAsset> LoadLabel(std::string_view label) override;
};

class TextAssets {
public:
    // The current source; by default the engine's asset catalogue.
    static ITextAssetSource& Source();
    static void SetSource(std::shared_ptr<ITextAssetSource> source);  // nullptr: back to the default
};
