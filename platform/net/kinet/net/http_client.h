#pragma once
// The one HTTPS client. A request runs on the worker pool and its task, awaited on the
// main thread, continues there (a settled frame lets it finish before the next frame).
// Only https is spoken; the peer's certificate and host name are always verified.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kinet/task.h"

namespace Kinet::Net {

struct HttpRequestOptions {
    // Redirects followed (each to https only); none by default.
    int maxRedirects = 0;
    std::chrono::milliseconds connectTimeout{5000};
    std::chrono::milliseconds totalTimeout{15000};
    // The transfer is abandoned when it stays below lowSpeedBytesPerSecond for lowSpeedTime.
    std::int64_t lowSpeedBytesPerSecond = 1024;
    std::chrono::seconds lowSpeedTime{5};
    // The body's limit after content decoding.
    std::size_t maxBodyBytes = 1024 * 1024;
    // Certificate authorities to trust instead of the system's store (a PEM file).
    std::string caFile;
};

enum class HttpError {
    None,
    InvalidUrl,      // not an absolute https URL
    Tls,             // certificate, host name or handshake
    Connect,         // no connection (refused, unreachable, name not found)
    Timeout,         // connect, total or low-speed limit
    TooLarge,        // the body went past maxBodyBytes
    Redirect,        // too many redirects, or one that leaves https
    Protocol,        // anything else the transfer reported
};

const char* ToString(HttpError error);

struct HttpResponse {
    HttpError error = HttpError::None;
    std::string message;  // why it failed; "" on success
    long status = 0;      // the HTTP status of the last response (0 without one)
    std::string contentType;
    // Response headers of the last response, names in lower case.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    bool Ok() const { return error == HttpError::None; }
    std::optional<std::string> Header(std::string_view lowerCaseName) const;
};

class HttpClient {
public:
    using Query = std::vector<std::pair<std::string, std::string>>;

    // GET url with the query's names and values percent-encoded and appended.
    static Task<HttpResponse> Get(std::string url, Query query, HttpRequestOptions options = {});
    // The same request on the calling thread (what Get runs on a worker).
    static HttpResponse GetBlocking(const std::string& url, const Query& query, const HttpRequestOptions& options);
    // The URL as it may be logged: without its query and fragment.
    static std::string LoggableUrl(const std::string& url);
};

}  // namespace Kinet::Net
