#pragma once
// The application's start-up arguments as key-value pairs.
#include <map>
#include <string>
#include <string_view>

namespace Terravel::GameServices {

// Built from an argument line: a token beginning with "-" is a key (without that
// first dash, so "--mode" gives "-mode") and the next token is its value, whatever
// it looks like. A key that ends the line gets an empty value; a later key of the
// same name wins; other tokens are skipped.
class AppConfig final {
public:
    AppConfig() = default;
    explicit AppConfig(std::string_view arguments);

    const std::map<std::string, std::string>& ConfigData() const { return configData_; }

private:
    std::map<std::string, std::string> configData_;
};

}  // namespace Terravel::GameServices
