#pragma once
// The one way a JSON document from outside the process (a file, a reply, a command line) is
// read. The parser itself copes with any nesting, but converting, copying, comparing and
// writing a document recurse once per level, so a deeply nested document would overflow the
// stack later; it is refused here instead, before it is built, as is an oversized one.
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string_view>

#include <nlohmann/json.hpp>

namespace Kinet::Json {

constexpr int kDefaultMaxDepth = 256;
constexpr std::size_t kDefaultMaxBytes = 16u * 1024u * 1024u;

// A document that is not valid JSON, nests deeper than allowed or is larger than allowed.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Depth counts open arrays and objects: a scalar is 0, "[]" is 1, "[[1]]" is 2.
nlohmann::json Parse(std::string_view text, int maxDepth = kDefaultMaxDepth, std::size_t maxBytes = kDefaultMaxBytes);
nlohmann::ordered_json ParseOrdered(std::string_view text, int maxDepth = kDefaultMaxDepth,
                                    std::size_t maxBytes = kDefaultMaxBytes);
// The same limits for a CBOR encoding of a document.
nlohmann::json ParseCbor(std::span<const std::uint8_t> bytes, int maxDepth = kDefaultMaxDepth,
                         std::size_t maxBytes = kDefaultMaxBytes);

}  // namespace Kinet::Json
