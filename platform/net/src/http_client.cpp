/*
 * Performs one https GET with libcurl and returns everything, failures included, as an
 * HttpResponse. GetBlocking checks the URL, adds the query, runs a single transfer and maps curl's
 * result code to an HttpError; Get runs the same call on a worker. During the transfer two
 * callbacks fill the response through a Transfer on GetBlocking's stack. An HTTP status such as
 * 404 is no error here, so callers have to look at status as well as Ok().
 */
#include "kinet/net/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <mutex>

#include "kinet/console.h"
#include "kinet/threads.h"
#include "kinet/uri.h"

namespace Kinet::Net {
namespace {

constexpr const char* kTag = "Net";

// libcurl needs its global setup before the first handle. Several workers can arrive here
// together, and the once flag makes the others wait until it is done.
void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// State the callbacks share during one transfer. It does not own the response, which must outlive
// curl_easy_perform.
struct Transfer {
    HttpResponse* response = nullptr;
    std::size_t limit = 0;
    // Tells a stop at the limit from other write errors, since curl reports the same code for
    // both.
    bool tooLarge = false;
};

// Called once for each piece of the body, after content decoding. Returning anything but the
// piece's size aborts the transfer.
std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    // Checked before appending, so the body never grows past the limit: with a limit of 10 and 8
    // bytes held, 2 more fit and 3 stop the transfer.
    if (t.response->body.size() + n > t.limit) {
        t.tooLarge = true;
        return 0;  // stops the transfer (CURLE_WRITE_ERROR)
    }
    t.response->body.append(data, n);
    return n;
}

// Receives one header line per call, line ending included and without a terminating zero, hence
// the view with an explicit length. "Content-Type: text/html" is stored as "content-type" and
// "text/html".
std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    std::string_view line(data, n);
    if (line.starts_with("HTTP/")) {
        t.response->headers.clear();  // a new response (after a redirect)
        return n;
    }
    const auto colon = line.find(':');
    // The blank line that closes the headers has no colon; returning n accepts it.
    if (colon == std::string_view::npos) return n;
    std::string name(line.substr(0, colon));
    // The cast matters because tolower is undefined for negative char values.
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) {
        value.remove_suffix(1);
    }
    // Repeated names stay separate entries in order of arrival.
    t.response->headers.emplace_back(std::move(name), std::string(value));
    return n;
}

HttpError classify(CURLcode code, const Transfer& transfer) {
    // Must come first: the stop in onBody reaches here as CURLE_WRITE_ERROR, which would otherwise
    // become Protocol.
    if (transfer.tooLarge) return HttpError::TooLarge;
    switch (code) {
        case CURLE_OK: return HttpError::None;
        case CURLE_OPERATION_TIMEDOUT: return HttpError::Timeout;
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: return HttpError::Connect;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS: return HttpError::Tls;
        case CURLE_TOO_MANY_REDIRECTS:
        // The first URL is checked to be https before the transfer, so this code points to a
        // redirect that left it.
        case CURLE_UNSUPPORTED_PROTOCOL: return HttpError::Redirect;
        case CURLE_FILESIZE_EXCEEDED: return HttpError::TooLarge;
        default: return HttpError::Protocol;
    }
}

// Builds the result for requests that end before a transfer; status stays 0.
HttpResponse fail(HttpError error, std::string message) {
    HttpResponse response;
    response.error = error;
    response.message = std::move(message);
    return response;
}

}  // namespace

const char* ToString(HttpError error) {
    switch (error) {
        case HttpError::None: return "None";
        case HttpError::InvalidUrl: return "InvalidUrl";
        case HttpError::Tls: return "Tls";
        case HttpError::Connect: return "Connect";
        case HttpError::Timeout: return "Timeout";
        case HttpError::TooLarge: return "TooLarge";
        case HttpError::Redirect: return "Redirect";
        case HttpError::Protocol: return "Protocol";
    }
    return "Protocol";
}

std::optional<std::string> HttpResponse::Header(std::string_view lowerCaseName) const {
    for (const auto& [name, value] : headers) {
        // An exact comparison works because onHeader stored the names in lower case. With repeated
        // headers the first one wins.
        if (name == lowerCaseName) return value;
    }
    return std::nullopt;
}

std::string HttpClient::LoggableUrl(const std::string& url) {
    const auto uri = Uri::TryCreate(url);
    // Text that cannot be parsed is not echoed, since its query could not be cut off.
    if (!uri) return "<not a URL>";
    return uri->WithoutQuery();
}

HttpResponse HttpClient::GetBlocking(const std::string& url, const Query& query, const HttpRequestOptions& options) {
    const auto uri = Uri::TryCreate(url);
    if (!uri || uri->Scheme() != "https" || !uri->HasAuthority() || uri->Host().empty()) {
        return fail(HttpError::InvalidUrl, "only absolute https URLs are fetched");
    }
    std::string full = url;
    if (!query.empty()) {
        const auto hash = full.find('#');
        // A query has to stand before the fragment, so the fragment goes first. Adding b=2 to
        // "p?a=1#top" gives "p?a=1&b=2", while "p" gets a "?" and "p?" gets no extra separator.
        if (hash != std::string::npos) full.resize(hash);
        full += uri->Query().empty() ? (full.ends_with('?') ? "" : "?") : "&";
        full += Uri::BuildQuery(query);
    }
    const std::string logged = uri->WithoutQuery();

    globalInit();
    CURL* curl = curl_easy_init();
    if (!curl) return fail(HttpError::Protocol, "the transfer could not be set up");
    HttpResponse response;
    Transfer transfer{&response, options.maxBodyBytes, false};
    // Starts out empty so that a failure without detailed text can be recognised below.
    char errorText[CURL_ERROR_SIZE] = {0};

    curl_easy_setopt(curl, CURLOPT_URL, full.c_str());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    // Keeps libcurl from using signals for timeouts, which does not work in a process with several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    // Without redirects a 3xx answer comes back as an ordinary response, its target in the
    // headers.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, options.maxRedirects > 0 ? 1L : 0L);
    // Negative values are raised to 0 because curl takes -1 as no limit.
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, static_cast<long>(std::max(0, options.maxRedirects)));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    // 2 demands that the certificate matches the host name.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, options.caFile.c_str());
    // Loopback traffic never goes through a proxy the environment names.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connectTimeout.count()));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(options.totalTimeout.count()));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(options.lowSpeedBytesPerSecond));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.lowSpeedTime.count()));
    // Refuses a body whose announced length is already too large. onBody covers what this cannot
    // know, such as a missing length or a compressed body that grows when decoded.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.maxBodyBytes));
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");  // every decoding libcurl has; limits apply after it
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);

    const CURLcode code = curl_easy_perform(curl);
    // Read before cleanup, as is the content type, whose text belongs to the handle and has to be
    // copied.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    char* contentType = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &contentType) == CURLE_OK && contentType) {
        response.contentType = contentType;
    }
    curl_easy_cleanup(curl);

    response.error = classify(code, transfer);
    if (response.error != HttpError::None) {
        // The size limit gets its own text because curl would only report a failed write;
        // otherwise curl's detailed message is preferred to its general one.
        response.message = transfer.tooLarge ? "the body is larger than " + std::to_string(options.maxBodyBytes) + " bytes"
                                             : (errorText[0] ? std::string(errorText) : curl_easy_strerror(code));
        // A partial body is dropped on failure, while the status and headers received so far
        // remain.
        response.body.clear();
        Debug::Log(LogType::Warning, kTag,
                   "GET " + logged + " failed (" + ToString(response.error) + "): " + EscapeForLog(response.message));
    } else {
        Debug::Log(LogType::Log, kTag, "GET " + logged + " -> " + std::to_string(response.status));
    }
    return response;
}

Task<HttpResponse> HttpClient::Get(std::string url, Query query, HttpRequestOptions options) {
    // The closure owns its arguments, since the caller's may be gone by the time a worker runs it.
    return WorkerPool::Run([url = std::move(url), query = std::move(query), options = std::move(options)] {
        return GetBlocking(url, query, options);
    });
}

}  // namespace Kinet::Net
