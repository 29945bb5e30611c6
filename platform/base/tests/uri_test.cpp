/*
 * Pins down how Uri encodes, decodes and splits addresses, and how QueryCollection reads form
 * queries. Malformed input isn't reported by exceptions: a bad escape stays in the text as it is,
 * and an address that can't be parsed gives an empty optional.
 */
#include <gtest/gtest.h>

#include <string>

#include "kinet/uri.h"

using Kinet::QueryCollection;
using Kinet::Uri;

TEST(Uri, EncodeKeepsOnlyUnreservedCharacters) {
    EXPECT_EQ(Uri::Encode("aZ09-._~"), "aZ09-._~");
    EXPECT_EQ(Uri::Encode("1.0 beta&x=y+z/?#%"), "1.0%20beta%26x%3Dy%2Bz%2F%3F%23%25");
    // Encoding works on bytes, so a two-byte UTF-8 character becomes two escapes.
    EXPECT_EQ(Uri::Encode("\xC3\xA9"), "%C3%A9");
    EXPECT_EQ(Uri::Decode(Uri::Encode("1.0 beta&x")), "1.0 beta&x");
}

TEST(Uri, DecodeNeverReadsPastABadOrTruncatedEscape) {
    struct Case {
        const char* text;
        bool plus;
        const char* decoded;
    };
    // The flag decides whether a plus sign means a space. In "%41%4" the first escape gives A, and
    // the cut one is kept.
    const Case cases[] = {
        {"a%20b", false, "a b"}, {"a+b", true, "a b"},  {"a+b", false, "a+b"}, {"%4", false, "%4"},
        {"x%", false, "x%"},     {"%zz1", false, "%zz1"}, {"%4g", false, "%4g"}, {"%41%4", false, "A%4"},
    };
    for (const auto& c : cases) EXPECT_EQ(Uri::Decode(c.text, c.plus), c.decoded) << c.text;
}

TEST(Uri, AbsoluteUrisReportSchemeAndHostInLowerCase) {
    const auto uri = Uri::TryCreate("Analysis://AUTHORITY:8080/p/q?campaign=Summer#frag");
    ASSERT_TRUE(uri);
    EXPECT_EQ(uri->Scheme(), "analysis");
    EXPECT_EQ(uri->Host(), "authority");
    EXPECT_EQ(uri->Port(), 8080);
    EXPECT_EQ(uri->Path(), "/p/q");
    EXPECT_EQ(uri->Query(), "campaign=Summer");
    // Drops the fragment along with the query.
    EXPECT_EQ(uri->WithoutQuery(), "analysis://authority:8080/p/q");

    const auto bare = Uri::TryCreate("https://127.0.0.1");
    ASSERT_TRUE(bare);
    // -1 means that no port was written, not that the scheme's default applies.
    EXPECT_EQ(bare->Port(), -1);
    EXPECT_EQ(bare->Path(), "");
    // 99999 is above 65535, the highest port.
    for (const char* bad : {"", "relative/path", "://x", "1ab://x", "https://h:99999/", "https://h:8a/",
                            "https:///p", "https://a b/", "https://[::1/"}) {
        EXPECT_FALSE(Uri::TryCreate(bad)) << bad;
    }
}

TEST(Uri, FormQueriesDecodeWithoutCaseAndJoinRepeats) {
    const auto q = QueryCollection::Parse("Campaign=summer&adset=a%201&AdSet=b+2&empty=&bad=%4&flag");
    EXPECT_EQ(q.Get("campaign"), "summer");
    EXPECT_EQ(q.Get("CAMPAIGN"), "summer");
    // Names match without regard to case, and repeated values are joined by a comma in the order
    // they appear.
    EXPECT_EQ(q.Get("adset"), "a 1,b 2");
    EXPECT_EQ(q.Get("empty"), "");
    EXPECT_EQ(q.Get("bad"), "%4");
    EXPECT_EQ(q.Get("ad"), std::nullopt);
    EXPECT_EQ(q.Get(""), "flag");
    EXPECT_EQ(Uri::BuildQuery({{"app id", "a&b"}, {"v", "1.0 beta&x"}}), "app%20id=a%26b&v=1.0%20beta%26x");
}
