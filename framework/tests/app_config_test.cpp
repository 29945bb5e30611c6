#include "framework/app_config.h"

#include <gtest/gtest.h>

namespace Terravel::GameServices {
namespace {

TEST(AppConfigTest, ParsesKeysAndValues) {
    using Map = std::map<std::string, std::string>;
    const std::vector<std::pair<std::string, Map>> cases = {
        {"", {}},
        {"-mode s", {{"mode", "s"}}},
        {"--mode s", {{"-mode", "s"}}},
        {"-a -b", {{"a", "-b"}}},         // the value is taken whatever it looks like
        {"-a  -b x", {{"a", ""}, {"b", "x"}}},  // two blanks: an empty value
        {"-a 1 -a 2", {{"a", "2"}}},
        {"stray -k v tail", {{"k", "v"}}},
        {"-k v -last", {{"k", "v"}, {"last", ""}}},  // a key that ends the line
        {"-only", {{"only", ""}}},
        {"-tab\tvalue", {{"tab", "value"}}},
        {" -lead x", {{"lead", "x"}}},
    };
    for (const auto& [line, expected] : cases) {
        EXPECT_EQ(AppConfig(line).ConfigData(), expected) << "'" << line << "'";
    }
}

}  // namespace
}  // namespace Terravel::GameServices
