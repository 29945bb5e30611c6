/*
 * Scrambles and unscrambles text with one XOR pass, using the marker to tell which form a buffer
 * is in. The string_view overload of each function copies its input or wraps it in a span and
 * hands it to the main one.
 */
#include "game/app/base/simple_encrypt.h"

#include <algorithm>
#include <array>

#include "zorrin_content_key.h"

namespace {

constexpr std::array<std::uint8_t, SimpleEncrypt::KeyLength> kKey = {ZORRIN_CONTENT_KEY_BYTES};

void Xor(std::uint8_t* data, std::size_t size) {
    // XOR undoes itself, so the same pass serves both directions. The key repeats every 16 bytes:
    // byte 16 of the text meets key byte 0 again.
    for (std::size_t i = 0; i < size; ++i) data[i] ^= kKey[i % kKey.size()];
}

}  // namespace

bool SimpleEncrypt::IsEncryptedText(std::span<const std::uint8_t> bytes) {
    // std::equal reads as many bytes as the marker has, so a shorter buffer must be turned away
    // first.
    if (bytes.size() < Marker.size()) return false;
    return std::equal(Marker.begin(), Marker.end(), bytes.begin(),
                      [](char m, std::uint8_t b) { return static_cast<std::uint8_t>(m) == b; });
}

bool SimpleEncrypt::IsEncryptedText(std::string_view text) {
    return IsEncryptedText(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::string SimpleEncrypt::Decrypt(std::vector<std::uint8_t> bytes) {
    if (!IsEncryptedText(bytes)) return std::string(bytes.begin(), bytes.end());
    // The key starts at the first byte after the marker, just as Encrypt applied it before putting
    // the marker in front.
    Xor(bytes.data() + Marker.size(), bytes.size() - Marker.size());
    return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(Marker.size()), bytes.end());
}

std::string SimpleEncrypt::Decrypt(std::string_view bytes) {
    return Decrypt(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

std::vector<std::uint8_t> SimpleEncrypt::Encrypt(std::vector<std::uint8_t> bytes) {
    if (IsEncryptedText(bytes)) return bytes;
    Xor(bytes.data(), bytes.size());
    std::vector<std::uint8_t> out;
    out.reserve(Marker.size() + bytes.size());
    out.insert(out.end(), Marker.begin(), Marker.end());
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

std::vector<std::uint8_t> SimpleEncrypt::Encrypt(std::string_view text) {
    return Encrypt(std::vector<std::uint8_t>(text.begin(), text.end()));
}
