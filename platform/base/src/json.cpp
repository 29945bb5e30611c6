/*
 * Parses JSON text and CBOR bytes into nlohmann documents under a size limit and a nesting limit,
 * and reports failures as Error with a readable reason. The size check comes first in both paths,
 * so the scans after it stay bounded by maxBytes. Nesting is checked before a document is built:
 * JSON text is scanned for brackets, while CBOR is walked once by an event handler that keeps no
 * values and is then decoded in a second pass.
 */
#include "kinet/json.h"

#include <string>

namespace Kinet::Json {

namespace {

std::string Bytes(std::size_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

void CheckSize(std::size_t size, std::size_t maxBytes) {
    if (size > maxBytes)
        throw Error("the JSON document holds " + Bytes(size) + ", more than the limit of " + Bytes(maxBytes));
}

[[noreturn]] void TooDeep(int maxDepth, std::size_t offset) {
    throw Error("the JSON document nests deeper than " + std::to_string(maxDepth) + " levels (at byte " +
                std::to_string(offset) + ")");
}

// Brackets outside strings; the parser afterwards refuses whatever else is wrong with the text.
void CheckDepth(std::string_view text, int maxDepth) {
    // With maxDepth 2, "[[1]]" passes, while "[[[" throws at byte 2, where the count reaches 3.
    int depth = 0;
    bool inString = false, escaped = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // A backslash covers just the next character, so after an escaped backslash a quote
            // does end the string.
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth) TooDeep(maxDepth, i);
        } else if ((c == ']' || c == '}') && depth > 0) {
            // The count stops at zero, because stray closers that pushed it negative would let
            // later openers nest past the limit.
            --depth;
        }
    }
}

// "[json.exception.parse_error.101] parse error at line 1, ..." without the bracketed id.
std::string Reason(const nlohmann::json::exception& e) {
    std::string what = e.what();
    if (!what.empty() && what.front() == '[') {
        const auto close = what.find("] ");
        // Text without "] " is kept whole.
        if (close != std::string::npos) what.erase(0, close + 2);
    }
    return what;
}

template <typename J>
J ParseText(std::string_view text, int maxDepth, std::size_t maxBytes) {
    CheckSize(text.size(), maxBytes);
    CheckDepth(text, maxDepth);
    try {
        return J::parse(text);
    } catch (const nlohmann::json::exception& e) {
        throw Error("not valid JSON: " + Reason(e));
    }
}

// Counts nesting while the binary reader walks the document; answering false at the limit stops
// the reader before it recurses further.
struct DepthCounter {
    using number_integer_t = nlohmann::json::number_integer_t;
    using number_unsigned_t = nlohmann::json::number_unsigned_t;
    using number_float_t = nlohmann::json::number_float_t;
    using string_t = nlohmann::json::string_t;
    using binary_t = nlohmann::json::binary_t;

    int maxDepth = 0;
    int depth = 0;
    // Tells a stop at the limit from malformed input, since the reader answers false for both.
    bool tooDeep = false;
    std::size_t offset = 0;
    std::string error;

    // Scalars and keys do not nest, so they just tell the reader to go on.
    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(number_integer_t) { return true; }
    bool number_unsigned(number_unsigned_t) { return true; }
    bool number_float(number_float_t, const string_t&) { return true; }
    bool string(string_t&) { return true; }
    bool binary(binary_t&) { return true; }
    bool key(string_t&) { return true; }
    bool start_object(std::size_t) { return Open(); }
    bool start_array(std::size_t) { return Open(); }
    bool end_object() { return Close(); }
    bool end_array() { return Close(); }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::json::exception& e) {
        offset = position;
        error = Reason(e);
        return false;
    }
    bool Open() {
        if (++depth > maxDepth) {
            tooDeep = true;
            return false;
        }
        return true;
    }
    bool Close() {
        --depth;
        return true;
    }
};

}  // namespace

nlohmann::json Parse(std::string_view text, int maxDepth, std::size_t maxBytes) {
    return ParseText<nlohmann::json>(text, maxDepth, maxBytes);
}

// ordered_json keeps object keys in the order of the text, while the json type used by Parse sorts
// them.
nlohmann::ordered_json ParseOrdered(std::string_view text, int maxDepth, std::size_t maxBytes) {
    return ParseText<nlohmann::ordered_json>(text, maxDepth, maxBytes);
}

nlohmann::json ParseCbor(std::span<const std::uint8_t> bytes, int maxDepth, std::size_t maxBytes) {
    CheckSize(bytes.size(), maxBytes);
    DepthCounter counter;
    counter.maxDepth = maxDepth;
    // This pass checks depth and syntax; the values come from from_cbor below, which reads the
    // same bytes again.
    const bool ok = nlohmann::json::sax_parse(bytes.begin(), bytes.end(), &counter, nlohmann::json::input_format_t::cbor);
    // Tested before ok, because a stop at the depth limit also makes ok false and leaves error
    // empty.
    if (counter.tooDeep) throw Error("the CBOR document nests deeper than " + std::to_string(maxDepth) + " levels");
    if (!ok) throw Error("not valid CBOR: " + counter.error);
    try {
        return nlohmann::json::from_cbor(bytes.begin(), bytes.end());
    } catch (const nlohmann::json::exception& e) {
        throw Error("not valid CBOR: " + Reason(e));
    }
}

}  // namespace Kinet::Json
