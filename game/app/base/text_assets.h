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

// Assets as files under a root folder. An address resolves only inside the
// root: empty, absolute, "..", backslash and NUL addresses are refused. The
// label of a file is its top folder ("Config/x.csv" carries "Config").
class DirectoryTextAssets final : public ITextAssetSource {
public:
    explicit DirectoryTextAssets(std::string root);
    std::optional<TextAsset> Load(std::string_view address) override;
    bool Exists(std::string_view address) override;
    std::vector<TextAsset> LoadLabel(std::string_view label) override;
    const std::string& Root() const { return root_; }

    // Whether an address is acceptable at all (see above).
    static bool IsSafeAddress(std::string_view address);

private:
    std::string root_;
};

class TextAssets {
public:
    // The current source; by default a DirectoryTextAssets over the
    // application's assets folder.
    static ITextAssetSource& Source();
    static void SetSource(std::shared_ptr<ITextAssetSource> source);  // nullptr: back to the default
};
