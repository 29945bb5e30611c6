/*
 * Splits absolute URIs into their parts, and encodes and decodes percent escapes and query
 * strings. TryCreate cuts the text from the outside in, first scheme, then fragment, query and
 * authority, and returns nothing if a check fails. It stores the parts undecoded;
 * QueryCollection::Parse does the decoding for a query.
 */
#include "kinet/uri.h"

#include <cctype>

namespace Kinet {
namespace {

bool isUnreserved(unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

// Returns -1 for a character that isn't a hex digit, which Decode uses to spot a broken escape.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string lower(std::string_view text) {
    std::string out(text);
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which bytes above 0x7f can be as plain char.
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string Uri::Encode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (isUnreserved(c)) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            // The high four bits give the first digit and the low four the second, so a blank
            // (0x20) becomes "%20". c must be unsigned, or a byte above 0x7f could give a negative
            // index.
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

// Broken escapes are kept as they stand, so "100%" and "%zz" come back unchanged. An escaped plus,
// "%2B", stays a plus even with plusIsBlank, because it is written out before the blank test.
std::string Uri::Decode(std::string_view text, bool plusIsBlank) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%' && i + 2 < text.size()) {
            const int hi = hexValue(text[i + 1]);
            const int lo = hexValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(plusIsBlank && c == '+' ? ' ' : c);
    }
    return out;
}

std::string Uri::BuildQuery(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string out;
    for (const auto& [name, value] : pairs) {
        // After one pair out holds at least "=", so this test works even when the first name and
        // value are empty.
        if (!out.empty()) out.push_back('&');
        out += Encode(name);
        out.push_back('=');
        out += Encode(value);
    }
    return out;
}

std::optional<Uri> Uri::TryCreate(std::string_view text) {
    // Blanks, control characters and DEL are refused anywhere in the text, not trimmed.
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c == 0x7f) return std::nullopt;
    }
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    const auto scheme = text.substr(0, colon);
    if (!std::isalpha(static_cast<unsigned char>(scheme[0]))) return std::nullopt;
    for (const char ch : scheme) {
        const auto c = static_cast<unsigned char>(ch);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    }
    Uri uri;
    uri.scheme_ = lower(scheme);
    std::string_view rest = text.substr(colon + 1);

    // The fragment goes first because it may contain a '?': in "a:b#c?d" the fragment is "c?d" and
    // there is no query.
    if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
        uri.fragment_ = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    if (const auto question = rest.find('?'); question != std::string_view::npos) {
        uri.query_ = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }
    if (rest.starts_with("//")) {
        uri.hasAuthority_ = true;
        rest = rest.substr(2);
        // The query is already gone, so a slash inside it can't be taken for the start of the
        // path.
        const auto slash = rest.find('/');
        std::string_view authority = rest.substr(0, slash);
        uri.path_ = slash == std::string_view::npos ? std::string() : std::string(rest.substr(slash));
        // The last '@' ends the user info, so "a@b@host" has the host "host".
        if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
            uri.userInfo_ = std::string(authority.substr(0, at));
            authority = authority.substr(at + 1);
        }
        std::string_view host = authority;
        std::string_view port;
        // An address in brackets contains colons itself, so the port is looked for only after the
        // ']'. "[::1]:80" gives the host "[::1]", brackets included, and port 80.
        if (authority.starts_with('[')) {
            const auto close = authority.find(']');
            if (close == std::string_view::npos) return std::nullopt;
            host = authority.substr(0, close + 1);
            const auto after = authority.substr(close + 1);
            if (!after.empty()) {
                if (after[0] != ':') return std::nullopt;
                port = after.substr(1);
            }
        } else if (const auto p = authority.rfind(':'); p != std::string_view::npos) {
            host = authority.substr(0, p);
            port = authority.substr(p + 1);
        }
        if (host.empty()) return std::nullopt;
        uri.host_ = lower(host);
        // "host:" with nothing after the colon is accepted and leaves port_ unset.
        if (!port.empty()) {
            // Five digits reach 99999 at most, so value can't overflow before the range check
            // below. Leading zeros count towards the five.
            if (port.size() > 5) return std::nullopt;
            int value = 0;
            for (const char c : port) {
                if (c < '0' || c > '9') return std::nullopt;
                value = value * 10 + (c - '0');
            }
            if (value > 65535) return std::nullopt;
            uri.port_ = value;
        }
    } else {
        uri.path_ = std::string(rest);
    }
    return uri;
}

// Leaves out the user info as well as the query and fragment. A negative port_ means none was
// given.
std::string Uri::WithoutQuery() const {
    std::string out = scheme_ + ":";
    if (hasAuthority_) {
        out += "//" + host_;
        if (port_ >= 0) out += ":" + std::to_string(port_);
    }
    return out + path_;
}

QueryCollection QueryCollection::Parse(std::string_view query) {
    QueryCollection out;
    if (query.starts_with('?')) query.remove_prefix(1);
    std::size_t start = 0;
    // Uses <= so that an empty last piece is visited too; it is skipped like other empty pieces.
    // After the last piece start is size + 1, which ends the loop.
    while (start <= query.size()) {
        auto end = query.find('&', start);
        if (end == std::string_view::npos) end = query.size();
        const auto piece = query.substr(start, end - start);
        if (!piece.empty()) {
            // Splits at the first '=' and decodes afterwards, so "a=b=c" has the value "b=c" and
            // an escaped '&' or '=' stays inside its piece.
            const auto eq = piece.find('=');
            // A piece without '=' is a value without a name, as form decoders read it.
            std::string name = eq == std::string_view::npos ? std::string() : Uri::Decode(piece.substr(0, eq), true);
            std::string value = Uri::Decode(eq == std::string_view::npos ? piece : piece.substr(eq + 1), true);
            bool merged = false;
            // Repeated names are joined with commas under the first spelling: "a=1&A=2" gives one
            // entry, "a" with "1,2".
            for (auto& [n, v] : out.entries_) {
                if (equalsNoCase(n, name)) {
                    v += "," + value;
                    merged = true;
                    break;
                }
            }
            if (!merged) out.entries_.emplace_back(std::move(name), std::move(value));
        }
        start = end + 1;
    }
    return out;
}

std::optional<std::string> QueryCollection::Get(std::string_view name) const {
    for (const auto& [n, v] : entries_) {
        if (equalsNoCase(n, name)) return v;
    }
    return std::nullopt;
}

}  // namespace Kinet
