#include "kinet/stack_trace.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace Kinet::StackTrace {
namespace {

constexpr std::string_view kOwnPrefix = "Kinet::StackTrace::";
constexpr std::string_view kAnonymous = "(anonymous namespace)";

bool isIdentifierChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Drops every "name::" qualifier: "std::vector<ns::T>" becomes "vector<T>".
std::string withoutQualifiers(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (isIdentifierChar(text[i])) {
            std::size_t j = i;
            while (j < text.size() && isIdentifierChar(text[j])) ++j;
            if (text.substr(j, 2) != "::") out.append(text.substr(i, j - i));
            i = j + (text.substr(j, 2) == "::" ? 2 : 0);
            continue;
        }
        out.push_back(text[i++]);
    }
    return out;
}

std::string demangle(const char* symbol) {
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(symbol, nullptr, nullptr, &status),
                                                     &std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(symbol);
}

struct Parsed {
    std::string qualified;  // "ns::Class::Method", without a return type
    std::string params;     // as demangled
};

Parsed parse(std::string_view demangled) {
    std::string name(demangled);
    for (std::size_t at; (at = name.find(kAnonymous)) != std::string::npos;)
        name.replace(at, kAnonymous.size(), "{anonymous}");
    // ABI tags ("[abi:cxx11]") say nothing to a reader.
    for (std::size_t at; (at = name.find("[abi:")) != std::string::npos;) {
        const std::size_t end = name.find(']', at);
        name.erase(at, end == std::string::npos ? std::string::npos : end - at + 1);
    }
    Parsed out;
    // The parameter list is the bracket pair that closes last (after it only qualifiers
    // such as " const" may follow); lambdas and operator() put other brackets before it.
    const std::size_t close = name.rfind(')');
    if (close != std::string::npos) {
        int depth = 0;
        for (std::size_t i = close + 1; i-- > 0;) {
            if (name[i] == ')') ++depth;
            if (name[i] == '(' && --depth == 0) {
                out.params = name.substr(i + 1, close - i - 1);
                name.resize(i);
                break;
            }
        }
    }
    // Function templates demangle with their return type first: keep what follows the
    // last blank outside brackets.
    std::size_t start = 0;
    int depth = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c == '<' || c == '(' || c == '{' || c == '[') ++depth;
        if (c == '>' || c == ')' || c == '}' || c == ']') --depth;
        if (depth == 0 && c == ' ' && name.compare(i + 1, 8, "operator") != 0 &&
            !std::string_view(name).substr(0, i).ends_with("operator"))
            start = i + 1;
    }
    out.qualified = name.substr(start);
    return out;
}

}  // namespace

std::string FrameLine(std::string_view demangled) {
    const Parsed parsed = parse(demangled);
    const std::string& name = parsed.qualified;
    // The class is everything before the last "::" outside brackets.
    std::size_t split = std::string::npos;
    int depth = 0;
    for (std::size_t i = 0; i + 1 < name.size(); ++i) {
        const char c = name[i];
        if (c == '<' || c == '(' || c == '{' || c == '[') ++depth;
        if (c == '>' || c == ')' || c == '}' || c == ']') --depth;
        if (depth == 0 && c == ':' && name[i + 1] == ':') split = i++;
    }
    std::string line = split == std::string::npos ? "Unknown:" + name
                                                  : name.substr(0, split) + ":" + name.substr(split + 2);
    std::string joined;
    for (char c : withoutQualifiers(parsed.params)) {
        if (c == ' ' && !joined.empty() && joined.back() == ',') continue;  // "a, b" -> "a,b"
        joined.push_back(c);
    }
    return line + " (" + joined + ") ";
}

std::optional<std::string> Capture(std::span<const std::string_view> skipPrefixes, int maxFrames) {
    // A few frames more than asked, for the ones that are skipped.
    constexpr int kWalk = kMaxFrames * 2;
    void* frames[kWalk];
    const int n = backtrace(frames, kWalk);
    if (n <= 0) return std::nullopt;

    struct Frame {
        std::string name;  // demangled; empty without a symbol
        bool skipped = false;
    };
    std::vector<Frame> walked(static_cast<std::size_t>(n));
    std::size_t start = 0;
    for (std::size_t i = 0; i < walked.size(); ++i) {
        Dl_info info{};
        if (dladdr(frames[i], &info) != 0 && info.dli_sname != nullptr) walked[i].name = demangle(info.dli_sname);
        const std::string qualified = parse(walked[i].name).qualified;
        if (std::string_view(qualified).starts_with(kOwnPrefix)) start = i + 1;  // and the unwinder inside it
        for (std::string_view prefix : skipPrefixes)
            walked[i].skipped = walked[i].skipped || (!qualified.empty() && qualified.starts_with(prefix));
    }
    // The skipped code's own frames without a symbol (its internal helpers) sit among its
    // named ones at the inner end: drop that whole run.
    std::size_t runEnd = start;
    for (std::size_t i = start; i < walked.size() && (walked[i].name.empty() || walked[i].skipped); ++i)
        if (walked[i].skipped) runEnd = i + 1;

    std::string text;
    int written = 0;
    for (std::size_t i = runEnd; i < walked.size() && written < maxFrames; ++i) {
        if (walked[i].skipped) continue;
        text.append(walked[i].name.empty() ? "Unknown:?? () " : FrameLine(walked[i].name)).push_back('\n');
        ++written;
    }
    return text;
}

}  // namespace Kinet::StackTrace
