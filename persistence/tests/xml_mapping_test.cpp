/*
 * Checks that a profile survives being written as XML and read back, in the plain and the data
 * contract form, and how the reader treats input that does not fit. Unknown content is reported
 * through a warning sink and skipped, absent members keep their defaults, and malformed values or
 * structure throw ArchiveError.
 */
#include "persistence/archive/xml_mapping.h"

#include <gtest/gtest.h>

#include "persistence/tests/sample_types.h"

namespace Terravel::Archive {
namespace {

using Sample::Profile;

// Reads a profile and returns the warnings in the order they were raised; out, when given,
// receives the profile as well. A read that throws passes straight through and leaves out
// untouched.
std::vector<std::string> ReadWarnings(std::string_view xml, Profile* out = nullptr) {
    std::vector<std::string> lines;
    XmlReader::WarningSink sink = [&lines](const std::string& line) { lines.push_back(line); };
    Profile p = XmlDocument::Read<Profile>(xml, &sink);
    if (out != nullptr) *out = p;
    return lines;
}

TEST(XmlMapping, RoundTripsMembersListsAndNestedTypes) {
    const Profile p = Sample::MakeProfile();
    const std::string xml = XmlDocument::Write(p);
    EXPECT_TRUE(xml.starts_with("<?xml version=\"1.0\""));
    EXPECT_NE(xml.find("<Profile xmlns:xsi="), std::string::npos);
    EXPECT_NE(xml.find("<string>b</string>"), std::string::npos);
    Profile back;
    // No warnings means that the reader knew every node and attribute the writer produced,
    // including the namespace declaration on the root.
    EXPECT_TRUE(ReadWarnings(xml, &back).empty());
    EXPECT_EQ(back, p);
}

TEST(XmlMapping, DataContractFormHasNoDeclarationAndReadsBack) {
    const Profile p = Sample::MakeProfile();
    const std::string xml = XmlDocument::WriteDataContract(p);
    EXPECT_TRUE(xml.starts_with("<Profile "));
    EXPECT_NE(xml.find("http://schemas.datacontract.org/2004/07/"), std::string::npos);
    EXPECT_EQ(XmlDocument::Read<Profile>(xml, nullptr), p);
}

TEST(XmlMapping, UnknownNodesAndAttributesWarnAndStillLoad) {
    Profile back;
    const auto lines = ReadWarnings(
        "<Profile extra='1'><Name>n</Name><Days>4</Days><Color>red<b>ish</b></Color>"
        "<Home><X>1</X><Y>2</Y><Z>3</Z></Home></Profile>",
        &back);
    EXPECT_EQ(back.Name, "n");
    EXPECT_EQ(back.Days, 4);
    EXPECT_EQ(back.Home.Y, 2);
    // The attribute comes first, then the nodes in document order, also from inside Home. The text
    // of an unknown node is joined across its children: "red" and "ish" give "redish".
    EXPECT_EQ(lines, (std::vector<std::string>{"Unknown attribute extra='1'", "Unknown Node:Color\tredish",
                                               "Unknown Node:Z\t3"}));
}

TEST(XmlMapping, MissingMembersKeepDefaults) {
    Profile back;
    EXPECT_TRUE(ReadWarnings("<Profile><Name>only</Name></Profile>", &back).empty());
    EXPECT_EQ(back.Name, "only");
    EXPECT_EQ(back.Days, Profile{}.Days);
    EXPECT_FALSE(back.Nickname.has_value());
}

TEST(XmlMapping, DamageIsAnError) {
    // Among the cases are a number with trailing text, a wrong root, an element left open, a value
    // beyond 32 bits and a word that is no boolean.
    for (const char* xml : {"<Profile><Days>4x</Days></Profile>", "<Other/>", "<Profile><Name>", "",
                            "<Profile><Days>99999999999</Days></Profile>", "<Profile><Active>maybe</Active></Profile>"}) {
        EXPECT_THROW(XmlDocument::Read<Profile>(xml, nullptr), ArchiveError) << xml;
    }
}

}  // namespace
}  // namespace Terravel::Archive
