#pragma once
// Absolute URIs, percent-encoding and URL-encoded form queries. Every place that puts
// outside text into a URL (queries, mail links, page addresses) encodes through Encode.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Kinet {

class Uri {
public:
    // An absolute URI "scheme://[user@]host[:port][/path][?query][#fragment]" or
    // "scheme:path"; scheme and host come back in lower case. None for a relative or
    // malformed text (no scheme, a bad port, blanks or control characters).
    static std::optional<Uri> TryCreate(std::string_view text);

    // Every byte outside RFC 3986's unreserved set (A-Z a-z 0-9 - . _ ~) as %XX.
    static std::string Encode(std::string_view text);
    // %XX sequences decoded; with plusIsBlank, '+' reads as a blank. A bad or truncated
    // escape ("%4", "%zz") stays as it is written.
    static std::string Decode(std::string_view text, bool plusIsBlank = false);

    // "name=value&..." with names and values encoded.
    static std::string BuildQuery(const std::vector<std::pair<std::string, std::string>>& pairs);

    const std::string& Scheme() const { return scheme_; }
    const std::string& Host() const { return host_; }
    // -1 when the URI names none.
    int Port() const { return port_; }
    const std::string& Path() const { return path_; }
    // Without its '?', still encoded.
    const std::string& Query() const { return query_; }
    bool HasAuthority() const { return hasAuthority_; }
    // The URI without its query and fragment (what may be logged).
    std::string WithoutQuery() const;

private:
    std::string scheme_;
    std::string host_;
    std::string userInfo_;
    int port_ = -1;
    std::string path_;
    std::string query_;
    std::string fragment_;
    bool hasAuthority_ = false;
};

// A decoded URL-encoded form ("a=1&b=2"): '+' is a blank, %XX decoded, names compared
// without regard to case, and a name given more than once reads as its values joined by ",".
class QueryCollection {
public:
    static QueryCollection Parse(std::string_view query);

    // The value of `name`, or none when the name is absent.
    std::optional<std::string> Get(std::string_view name) const;
    std::size_t Count() const { return entries_.size(); }
    const std::vector<std::pair<std::string, std::string>>& Entries() const { return entries_; }

private:
    std::vector<std::pair<std::string, std::string>> entries_;  // in first-seen order
};

}  // namespace Kinet
