#include "framework/app_config.h"

#include <vector>

namespace Terravel::GameServices {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Every blank splits, so two blanks in a row give an empty token.
std::vector<std::string_view> SplitAtBlanks(std::string_view line) {
    std::vector<std::string_view> tokens;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= line.size(); ++i) {
        if (i == line.size() || IsBlank(line[i])) {
            tokens.push_back(line.substr(start, i - start));
            start = i + 1;
        }
    }
    return tokens;
}

}  // namespace

AppConfig::AppConfig(std::string_view arguments) {
    if (arguments.empty()) return;
    auto tokens = SplitAtBlanks(arguments);
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        auto token = tokens[i];
        if (token.empty() || token.front() != '-') continue;
        std::string key(token.substr(1));
        // A key that ends the line has nothing to read: keep it with an empty value.
        std::string value = i + 1 < tokens.size() ? std::string(tokens[i + 1]) : std::string();
        configData_[std::move(key)] = std::move(value);
        ++i;
    }
}

}  // namespace Terravel::GameServices
