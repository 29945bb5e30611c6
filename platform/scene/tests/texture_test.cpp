/*
 * Loads small pictures by address and checks the pixels, sprite values and error texts that come
 * back. The fixture's Copy and Write put the files in place first, because a load reads what is
 * there at that moment. The expected pixels and sizes all follow from one 2 x 2 source picture, so
 * replacing that picture means working out the numbers again.
 */
#include <gtest/gtest.h>

#include <array>

#include "kinet/console.h"
#include "scene_test_util.h"

namespace SceneTest {
namespace {

using TextureTest = SceneFixture;
using Rgba = std::array<std::uint8_t, 4>;

TEST_F(TextureTest, ATwoByTwoPngDecodesToItsPixelsBottomRowFirst) {
    Copy("2x2.png", "Textures/quad.png");
    auto handle = Assets::LoadAsset<Texture2D>("Textures/quad.png");
    ASSERT_EQ(handle.Status(), AsyncOperationStatus::Succeeded) << handle.Error();
    const Texture2D& texture = *handle.Result();
    EXPECT_EQ(texture.width(), 2);
    EXPECT_EQ(texture.height(), 2);
    // The file's top row is red, green; its bottom row blue, half-transparent white.
    EXPECT_EQ(texture.GetPixel32(0, 1), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(texture.GetPixel32(1, 1), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(texture.GetPixel32(0, 0), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(texture.GetPixel32(1, 0), (Rgba{255, 255, 255, 128}));
    // Four bytes a pixel: 2 x 2 x 4 = 16.
    EXPECT_EQ(texture.Pixels().size(), 16u);

    // Saved before the write, because `texture` refers to the object that SetPixel changes. The
    // test asks only that the number grows, not by how much.
    const auto version = texture.Version();
    handle.Result()->SetPixel(0, 0, Color::red());
    EXPECT_GT(texture.Version(), version);
    EXPECT_EQ(texture.GetPixel32(0, 0), (Rgba{255, 0, 0, 255}));
}

TEST_F(TextureTest, UndecodableAndOversizedPicturesAreRefused) {
    Copy("2x2.png", "Textures/whole.png");
    auto bytes = Assets::LoadBytes("Textures/whole.png");
    // A PNG's signature (8 bytes) and header chunk (25) end at byte 33, so 45 bytes keep the size
    // readable but cut the picture short.
    Write("Textures/truncated.png", std::string(bytes.begin(), bytes.begin() + 45));
    Write("Textures/text.png", "not a picture");
    // A valid header announcing 9000 x 2 pixels: refused before any pixel is decoded.
    std::vector<std::uint8_t> wide = bytes;
    // The width is big-endian at bytes 16 to 19, after the signature, chunk length and chunk type:
    // 0x2328 = 9000. The height after it stays 2.
    wide[16] = 0x00, wide[17] = 0x00, wide[18] = 0x23, wide[19] = 0x28;
    Write("Textures/wide.png", std::string(wide.begin(), wide.end()));
    const struct {
        const char* address;
        const char* message;
    } rows[] = {
        {"Textures/truncated.png", "Textures/truncated.png: cannot decode the picture"},
        {"Textures/text.png", "Textures/text.png: cannot decode the picture"},
        {"Textures/wide.png", "Textures/wide.png: the picture is 9000 x 2 pixels; at most 8192 a side"},
    };
    for (const auto& row : rows) {
        // A new capture for each row, made before the load, keeps the count at one error per
        // refused picture.
        ConsoleCapture capture;
        auto handle = Assets::LoadAsset<Texture2D>(row.address);
        EXPECT_EQ(handle.Status(), AsyncOperationStatus::Failed) << row.address;
        EXPECT_NE(handle.Error().find(row.message), std::string::npos) << handle.Error();
        EXPECT_EQ(capture.CountOf(LogType::Error), 1u);
    }
}

TEST_F(TextureTest, APictureLoadsAsASpriteWithItsSideCar) {
    Copy("2x2.png", "UI/plain.png");
    Copy("2x2.png", "UI/framed.png");
    Write("UI/framed.png.sprite.json", R"({"border": [1, 0, 1, 0], "pixelsPerUnit": 2, "pivot": [0, 1]})");
    auto plain = Assets::LoadAsset<Sprite>("UI/plain.png");
    ASSERT_EQ(plain.Status(), AsyncOperationStatus::Succeeded) << plain.Error();
    EXPECT_EQ(plain.Result()->name, "plain");
    EXPECT_EQ(plain.Result()->pixelsPerUnit, 100.0f);
    EXPECT_EQ(plain.Result()->pivot, glm::vec2(0.5f));
    // Size is pixels divided by pixelsPerUnit: 2 / 100 = 0.02 here, and 2 / 2 = 1 for the framed
    // sprite below.
    EXPECT_EQ(plain.Result()->size, glm::vec2(0.02f));
    // The sprite and a texture load share one texture.
    auto texture = Assets::LoadAsset<Texture2D>("UI/plain.png");
    EXPECT_EQ(plain.Result()->texture.get(), static_cast<Texture*>(texture.Result().get()));

    auto framed = Resources::Load<Sprite>("../UI/framed");
    EXPECT_EQ(framed, nullptr);
    auto handle = Assets::LoadAsset<Sprite>("UI/framed.png");
    ASSERT_EQ(handle.Status(), AsyncOperationStatus::Succeeded) << handle.Error();
    EXPECT_EQ(handle.Result()->border, glm::vec4(1, 0, 1, 0));
    EXPECT_EQ(handle.Result()->pivot, glm::vec2(0, 1));
    EXPECT_EQ(handle.Result()->size, glm::vec2(1.0f));

    Copy("2x2.png", "UI/odd.png");
    Write("UI/odd.png.sprite.json", R"({"pixelsPerUnit": 0})");
    // Zero is refused because the sprite's size is divided by this value.
    EXPECT_NE(Assets::LoadAsset<Sprite>("UI/odd.png").Error().find("\"pixelsPerUnit\" must be a number above 0"),
              std::string::npos);
}

}  // namespace
}  // namespace SceneTest
