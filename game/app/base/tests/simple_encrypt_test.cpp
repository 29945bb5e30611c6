/*
 * Pins down the scrambled form of a text: a 6-byte marker, then one byte for each text byte.
 * Encrypt's output goes through IsEncryptedText and Decrypt, and hand-made buffers show what
 * counts as marked. Plain bytes pass through Decrypt unchanged, and already scrambled bytes pass
 * through Encrypt unchanged.
 */
#include "game/app/base/simple_encrypt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(SimpleEncrypt, RoundTripsTexts) {
    const std::string cases[] = {
        "",
        "a",
        "exactly16bytes!!",
        "LevelID,LimitMoves\nint,int\n1,-1\n2,12\r\n3,20\n",  // well past 16 bytes
        "Ni\xC3\xB1o \xE6\xBC\xA2\xE5\xAD\x97 \xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A",
    };
    for (const auto& text : cases) {
        auto scrambled = SimpleEncrypt::Encrypt(text);
        // The marker is the only growth, with no padding: the 16-byte case gives 22 bytes and the
        // empty text gives 6.
        ASSERT_EQ(scrambled.size(), text.size() + 6) << text;
        EXPECT_TRUE(SimpleEncrypt::IsEncryptedText(scrambled)) << text;
        EXPECT_EQ(SimpleEncrypt::Decrypt(scrambled), text) << text;
    }
}

TEST(SimpleEncrypt, KeyRepeatsEvery16BytesFromTheFirstTextByte) {
    // Equal text bytes 16 apart scramble to equal bytes; 1 apart they need not.
    const std::string text(40, 'x');
    auto scrambled = SimpleEncrypt::Encrypt(text);
    // With 40 text bytes, i runs from 0 to 23, so the last pair is bytes 29 and 45, the end of the
    // 46-byte buffer.
    for (std::size_t i = 0; i + 16 < text.size(); ++i) EXPECT_EQ(scrambled[6 + i], scrambled[6 + i + 16]) << i;
    // Skips the marker, since its 6 extra bytes would make the two differ even if the text were
    // left as it was.
    EXPECT_NE(std::string(scrambled.begin() + 6, scrambled.end()), text);
}

TEST(SimpleEncrypt, MarkerRules) {
    struct Case {
        std::string bytes;
        bool scrambled;
        std::string text;
    };
    const Case cases[] = {
        {"seeyou", true, ""},            // the marker alone: an empty text
        {"", false, ""},                 // empty buffer
        {"seey", false, "seey"},         // fewer than 6 bytes are plain
        {"plain text", false, "plain text"},
        {"Seeyou!", false, "Seeyou!"},   // the marker is case-sensitive
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SimpleEncrypt::IsEncryptedText(Bytes(c.bytes)), c.scrambled) << c.bytes;
        EXPECT_EQ(SimpleEncrypt::IsEncryptedText(std::string_view(c.bytes)), c.scrambled) << c.bytes;
        // The marker alone and the empty buffer both decrypt to "", so only IsEncryptedText tells
        // them apart.
        EXPECT_EQ(SimpleEncrypt::Decrypt(Bytes(c.bytes)), c.text) << c.bytes;
    }
}

TEST(SimpleEncrypt, NoDoubleScrambling) {
    auto once = SimpleEncrypt::Encrypt(std::string_view("some table text that is long enough"));
    auto twice = SimpleEncrypt::Encrypt(once);
    // A second pass would make the buffer 6 bytes longer, and a single Decrypt would no longer
    // give the text back.
    EXPECT_EQ(twice, once);
    EXPECT_EQ(SimpleEncrypt::Decrypt(twice), "some table text that is long enough");
}

}  // namespace
