/*
 * Checks that the JSON and CBOR parsers and the whole-file reads refuse input beyond a given depth
 * or size with their own error types. A table of JsonCase rows feeds one parameterised test, which
 * parses each text under that row's limits and expects either no exception or a piece of the
 * message. Separate tests cover the wording of a syntax error, the CBOR entry point and the file
 * reader. The limits are inclusive: input exactly at a limit passes, and one level or byte more
 * throws.
 */
#include <gtest/gtest.h>

#include <string>

#include "kinet/filesystem.h"
#include "kinet/json.h"
#include "temp_dir.h"

namespace {

// Wraps inner in depth arrays: Nested(2) gives [[1]], and with the default inner the text is 2 *
// depth + 1 bytes long.
std::string Nested(int depth, const std::string& inner = "1") {
    return std::string(static_cast<std::size_t>(depth), '[') + inner + std::string(static_cast<std::size_t>(depth), ']');
}

struct JsonCase {
    std::string name;
    std::string text;
    int maxDepth;
    std::size_t maxBytes;
    const char* error;  // nullptr: accepted; otherwise a part of the message
};

class JsonLimits : public testing::TestWithParam<JsonCase> {};

TEST_P(JsonLimits, AcceptsOrRefusesClearly) {
    const JsonCase& c = GetParam();
    if (!c.error) {
        EXPECT_NO_THROW(Kinet::Json::Parse(c.text, c.maxDepth, c.maxBytes));
        return;
    }
    try {
        Kinet::Json::Parse(c.text, c.maxDepth, c.maxBytes);
        FAIL() << "accepted";
    } catch (const Kinet::Json::Error& e) {
        EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
}

// Rows about depth stay under 1 << 20 (1,048,576) bytes, so the size limit can't be what refuses
// them: Nested(100000) is 200,001 bytes. Nested(100) cut to 150 characters keeps 100 opening
// brackets, the 1 and 49 closing ones, which leaves 51 arrays open.
INSTANTIATE_TEST_SUITE_P(
    Table, JsonLimits,
    testing::Values(JsonCase{"Scalar", "7", 0, 16, nullptr},
                    JsonCase{"AtTheDefaultDepth", Nested(256), 256, 1 << 20, nullptr},
                    JsonCase{"OneDeeperThanTheDefault", Nested(257), 256, 1 << 20, "nests deeper than 256 levels"},
                    JsonCase{"HundredThousandDeep", Nested(100000), 256, 1 << 20, "nests deeper than 256 levels"},
                    JsonCase{"ObjectsCountToo", R"({"a":{"b":{"c":1}}})", 2, 1 << 20, "deeper than 2 levels"},
                    JsonCase{"BracketsInStringsDoNotCount", R"(["[[[[\"{{{{"])", 1, 1 << 20, nullptr},
                    JsonCase{"LowerLimitOfACaller", Nested(5), 4, 1 << 20, "deeper than 4 levels"},
                    JsonCase{"AtTheSizeLimit", "[1,2]", 256, 5, nullptr},
                    JsonCase{"OverTheSizeLimit", "[1,2] ", 256, 5, "holds 6 bytes, more than the limit of 5 bytes"},
                    JsonCase{"Truncated", "{\"a\":", 256, 1 << 20, "not valid JSON"},
                    JsonCase{"UnclosedDeepArray", Nested(100).substr(0, 150), 256, 1 << 20, "not valid JSON"},
                    JsonCase{"NumberTooLarge", "1e999", 256, 1 << 20, "not valid JSON"},
                    JsonCase{"Garbage", "\x01\xff", 256, 1 << 20, "not valid JSON"}),
    [](const testing::TestParamInfo<JsonCase>& info) { return info.param.name; });

TEST(JsonLimits, MessageCarriesNoLibraryId) {
    try {
        Kinet::Json::Parse("{");
        FAIL();
    } catch (const Kinet::Json::Error& e) {
        EXPECT_EQ(std::string(e.what()).find("[json.exception"), std::string::npos) << e.what();
    }
}

TEST(JsonLimits, CborDepthAndSize) {
    nlohmann::json deep = 1;
    for (int i = 0; i < 300; ++i) deep = nlohmann::json::array({std::move(deep)});
    const auto bytes = nlohmann::json::to_cbor(deep);
    EXPECT_NO_THROW(Kinet::Json::ParseCbor(bytes, 300));
    EXPECT_THROW(Kinet::Json::ParseCbor(bytes, 256), Kinet::Json::Error);
    // The depth is allowed here, so only the size, one byte over the limit, can cause the refusal.
    EXPECT_THROW(Kinet::Json::ParseCbor(bytes, 300, bytes.size() - 1), Kinet::Json::Error);
    // A CBOR stream that opens 100,000 arrays is refused without recursing through them.
    const std::vector<std::uint8_t> opens(100000, 0x81);
    EXPECT_THROW(Kinet::Json::ParseCbor(opens), Kinet::Json::Error);
    // Dropping the last byte takes away the innermost value while the arrays around it still wait
    // for it.
    const std::vector<std::uint8_t> cut(bytes.begin(), bytes.end() - 1);
    EXPECT_THROW(Kinet::Json::ParseCbor(cut, 300), Kinet::Json::Error);
}

TEST(ReadLimit, EndlessAndOversizedFilesAreRefusedAtTheLimit) {
    // /dev/zero never ends, so the limit has to stop the read while it runs; a check made after
    // reading everything would never be reached.
    EXPECT_THROW(Kinet::FileSystem::ReadAllBytes("/dev/zero", 1000), Kinet::FileTooLargeError);
    KinetTest::TempDir dir;
    const std::string file = dir / "f";
    Kinet::FileSystem::WriteAllText(file, "12345");
    EXPECT_EQ(Kinet::FileSystem::ReadAllText(file, 5), "12345");
    EXPECT_THROW(Kinet::FileSystem::ReadAllText(file, 4), Kinet::FileTooLargeError);
}

}  // namespace
