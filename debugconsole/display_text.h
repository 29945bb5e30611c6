#pragma once
// Text as the console's labels show it.
#include <cstddef>
#include <string>
#include <string_view>

namespace JXB::Box {

// Whole, valid UTF-8 of `text`: at most `maxChars` code points and `maxBytes` bytes, bad bytes as
// U+FFFD.
std::string ValidUtf8(std::string_view text, std::size_t maxChars = std::string::npos,
                      std::size_t maxBytes = std::string::npos);
// `text` with its markup shown as written by a label that reads markup.
std::string EscapeMarkup(std::string_view text);

}  // namespace JXB::Box
