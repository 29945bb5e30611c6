#pragma once
// Reads the game's text assets, which may be scrambled: a 6-byte marker
// "seeyou" followed by the text XORed with a repeating 16-byte key. Assets
// without the marker are read unchanged, so plain and scrambled ones mix.
// The key is a build setting (ZORRIN_CONTENT_KEY) shared by the asset
// preparation and the game; it is never logged.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class SimpleEncrypt {
public:
    static constexpr std::string_view Marker = "seeyou";
    static constexpr std::size_t KeyLength = 16;

    static bool IsEncryptedText(std::span<const std::uint8_t> bytes);
    static bool IsEncryptedText(std::string_view text);

    // The plain text of an asset, scrambled or not. Works in place on the
    // buffer, which the caller hands over.
    static std::string Decrypt(std::vector<std::uint8_t> bytes);
    static std::string Decrypt(std::string_view bytes);

    // The scrambled form; bytes that already carry the marker come back unchanged.
    static std::vector<std::uint8_t> Encrypt(std::vector<std::uint8_t> bytes);
    static std::vector<std::uint8_t> Encrypt(std::string_view text);
};
