/*
 * Checks the path from a font asset's JSON to a usable font: parsing, finding the files in the
 * system's font folders, and building the chain of faces for a language. Error cases go through
 * errorOf, which turns a TextError into its message. The font and folder tests need the Noto fonts
 * installed on the machine.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "kinet/font.h"
#include "text_test_util.h"

using namespace Kinet;

namespace {

// Gives the message of the TextError that f throws, or an empty string if it throws nothing, so a
// search for the expected words then fails. Other exceptions pass through and fail the test.
std::string errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const TextError& e) {
        return e.what();
    }
    return "";
}

}  // namespace

TEST(FontAsset, ParsesPrimaryFallbackBoldAndCollectionFaces) {
    const auto data = FontAssetData::Parse(KinetTextTest::ReadFile(KinetTextTest::AssetsDir() + "/Fonts/Default.font"),
                                           "Fonts/Default.font");
    EXPECT_EQ(data.name, "Default");
    EXPECT_EQ(data.primary.file, "NotoSans-Regular.ttf");
    EXPECT_EQ(data.primary.boldFile, "NotoSans-Bold.ttf");
    ASSERT_EQ(data.fallback.size(), 4u);
    const FontFileSpec& cjk = data.fallback.back();
    EXPECT_EQ(cjk.package, "fonts-noto-cjk");
    EXPECT_EQ(cjk.FaceFor("ja"), 0);
    EXPECT_EQ(cjk.FaceFor("ko"), 1);
    EXPECT_EQ(cjk.FaceFor("zh-Hant"), 3);
    EXPECT_EQ(cjk.FaceFor("zh-Hant-TW"), 3);  // falls back to the shorter tag
    // A language without a face of its own gets face 0, the same one Japanese gets.
    EXPECT_EQ(cjk.FaceFor("en"), 0);
}

TEST(FontAsset, MalformedAssetsAreErrorsNamingTheAsset) {
    struct Case {
        const char* json;
        const char* says;
    } cases[] = {
        {"not json", "Fonts/Bad.font: not a font asset"},
        {"[]", "a JSON object"},
        {"{}", "no \"primary\""},
        {R"({"primary": {}})", "primary has no \"file\""},
        {R"({"primary": {"file": 3}})", "primary.file must be a string"},
        {R"({"primary": {"file": "a.ttf"}, "fallback": {}})", "\"fallback\" must be a list"},
        {R"({"primary": {"file": "a.ttf", "face": -1}})", "face index"},
    };
    // Both texts are well-formed JSON, so syntax is not what fails them: one nests 40 arrays, the
    // other has a 100,000-letter name beside a valid primary.
    const std::string deep = std::string(40, '[') + std::string(40, ']');
    const std::string huge = R"({"name": ")" + std::string(100000, 'x') + R"(", "primary": {"file": "a.ttf"}})";
    for (const std::string* text : {&deep, &huge}) {
        const std::string error = errorOf([&] { FontAssetData::Parse(*text, "Fonts/Bad.font"); });
        EXPECT_NE(error.find("Fonts/Bad.font: not a font asset"), std::string::npos) << error;
    }
    for (const auto& c : cases) {
        const std::string error = errorOf([&] { FontAssetData::Parse(c.json, "Fonts/Bad.font"); });
        EXPECT_NE(error.find(c.says), std::string::npos) << c.json << " -> " << error;
        EXPECT_NE(error.find("Fonts/Bad.font"), std::string::npos) << error;
    }
}

TEST(FontAsset, MissingFileIsAnErrorNamingTheFileAndItsPackage) {
    FontAssetData data = FontAssetData::Parse(
        R"({"name": "T", "primary": {"file": "NotoSans-Regular.ttf", "package": "fonts-noto-core"},
            "fallback": [{"file": "NoSuchFont-Regular.ttf", "package": "fonts-nosuch"}]})",
        "T.font");
    // Parse accepts names of files that don't exist; the search happens in FromData. One absent
    // fallback is enough to fail.
    const std::string error = errorOf([&] { Font::FromData(data); });
    EXPECT_NE(error.find("NoSuchFont-Regular.ttf"), std::string::npos) << error;
    EXPECT_NE(error.find("install the package fonts-nosuch"), std::string::npos) << error;
}

TEST(FontFolders, FindsByPlainFileNameOnly) {
    const auto folders = FontFolders::System();
    EXPECT_NE(FontFolders::Find("NotoSans-Regular.ttf", folders), "");
    // Names with folder parts give the same empty result as a file that isn't found.
    EXPECT_EQ(FontFolders::Find("../fonts/NotoSans-Regular.ttf", folders), "");
    EXPECT_EQ(FontFolders::Find("truetype/noto/NotoSans-Regular.ttf", folders), "");
    EXPECT_EQ(FontFolders::Find("", folders), "");
}

TEST(Font, ChainPicksTheLanguagesCollectionFaceAndBoldFiles) {
    auto font = KinetTextTest::LoadDefaultFont();
    const auto& ja = font->Chain("ja", false);
    const auto& ko = font->Chain("ko", false);
    // The primary plus the asset's four fallbacks, in that order.
    ASSERT_EQ(ja.size(), 5u);
    EXPECT_EQ(ja.front()->FileName(), "NotoSans-Regular.ttf");
    EXPECT_EQ(ja.back()->FamilyName(), "Noto Sans CJK JP");
    EXPECT_EQ(ko.back()->FamilyName(), "Noto Sans CJK KR");
    EXPECT_EQ(font->Chain("zh-Hant", false).back()->FamilyName(), "Noto Sans CJK TC");
    const auto& bold = font->Chain("en", true);
    EXPECT_EQ(bold.front()->FileName(), "NotoSans-Bold.ttf");
    // Bold is synthesised when the face itself isn't bold: the bold file needs nothing, while the
    // regular face asked for bold does.
    EXPECT_FALSE(font->SyntheticBold(*bold.front(), true));
    EXPECT_TRUE(font->SyntheticBold(*font->Chain("en", false).front(), true));
}
