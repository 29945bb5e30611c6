#include "game/app/base/text_assets.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "kinet/application.h"

namespace fs = std::filesystem;

namespace {

std::string NameOf(std::string_view address) {
    fs::path path{std::string(address)};
    return path.stem().string();
}

std::optional<std::vector<std::uint8_t>> ReadFile(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::shared_ptr<ITextAssetSource>& Current() {
    static std::shared_ptr<ITextAssetSource> source;
    return source;
}

}  // namespace

DirectoryTextAssets::DirectoryTextAssets(std::string root) : root_(std::move(root)) {}

bool DirectoryTextAssets::IsSafeAddress(std::string_view address) {
    if (address.empty() || address.front() == '/') return false;
    if (address.find('\\') != std::string_view::npos || address.find('\0') != std::string_view::npos) return false;
    std::size_t start = 0;
    while (start <= address.size()) {
        std::size_t slash = address.find('/', start);
        if (slash == std::string_view::npos) slash = address.size();
        std::string_view part = address.substr(start, slash - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = slash + 1;
    }
    return true;
}

std::optional<TextAsset> DirectoryTextAssets::Load(std::string_view address) {
    if (!IsSafeAddress(address)) return std::nullopt;
    auto bytes = ReadFile(fs::path(root_) / std::string(address));
    if (!bytes) return std::nullopt;
    return TextAsset{NameOf(address), std::string(address), std::move(*bytes)};
}

bool DirectoryTextAssets::Exists(std::string_view address) {
    if (!IsSafeAddress(address)) return false;
    std::error_code ec;
    return fs::is_regular_file(fs::path(root_) / std::string(address), ec);
}

std::vector<TextAsset> DirectoryTextAssets::LoadLabel(std::string_view label) {
    std::vector<TextAsset> out;
    if (!IsSafeAddress(label) || label.find('/') != std::string_view::npos) return out;
    const fs::path folder = fs::path(root_) / std::string(label);
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return out;
    std::vector<std::string> addresses;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.is_regular_file()) addresses.push_back(std::string(label) + "/" + entry.path().filename().string());
    std::sort(addresses.begin(), addresses.end());
    for (const auto& address : addresses)
        if (auto asset = Load(address)) out.push_back(std::move(*asset));
    return out;
}

ITextAssetSource& TextAssets::Source() {
    auto& source = Current();
    if (!source) source = std::make_shared<DirectoryTextAssets>(Kinet::Application::AssetsPath());
    return *source;
}

void TextAssets::SetSource(std::shared_ptr<ITextAssetSource> source) { Current() = std::move(source); }
