/*
 * Tests the cell parsers and the table reader together, mostly by reading small tables into a Row
 * record. They cover the written forms of each kind of value, line ends, the place named by an
 * error, and the limits of the number parsers. Most tables are written inline; One adds the full
 * header to a single record line.
 */
#include "game/level/config/config_parser.h"

#include <gtest/gtest.h>

#include "game/level/config/table_reader.h"

namespace {

using namespace Nuvix::Config;

// Has a field of every kind that ParseField handles. Text occurs twice, because the Note column is
// typed as long text and Name as plain text.
struct Row {
    // These initial values are the defaults that empty cells must leave alone.
    int Count = 0;
    float Scale = 0.0f;
    Vector3 Where{0.0f};
    std::string Name;
    std::string Note;
    std::vector<int> Ids;
    std::vector<float> Weights;
    std::vector<std::string> Tags;
    std::vector<Vector3> Points;
    static const std::vector<FieldInfo<Row>>& Fields() {
        static const std::vector<FieldInfo<Row>> fields = {
            Field("Count", &Row::Count),   Field("Scale", &Row::Scale),     Field("Where", &Row::Where),
            Field("Name", &Row::Name),     Field("Note", &Row::Note),       Field("Ids", &Row::Ids),
            Field("Weights", &Row::Weights), Field("Tags", &Row::Tags),     Field("Points", &Row::Points)};
        return fields;
    }
};

// Of the type words, only "LongString" changes how a cell is read; the others are there to fill
// the type row.
const char* kHeader = "Count,Scale,Where,Name,Note,Ids,Weights,Tags,Points\nint,float,vector3,string,LongString,int[],float[],string[],vector3[]\n";

// EXPECT_EQ lets the test go on after a failure, so an empty result gives a default Row instead of
// reading past the end.
Row One(const std::string& line) {
    auto rows = ReadConfig<Row>(std::string(kHeader) + line + "\n", "T");
    EXPECT_EQ(rows.size(), 1u);
    return rows.empty() ? Row{} : rows[0];
}

TEST(ConfigParser, Cells) {
    // Blanks stand around most cells on purpose. The list "[1||2| ]" has an empty and a blank
    // item, and both must vanish.
    Row r = One(" 12 , 1.5e1 ,(1@2@3), abc , a@b ,[1||2| ],[0.5|2],[x| y |],[(1@2@3)|(4@5@6)]");
    EXPECT_EQ(r.Count, 12);
    EXPECT_FLOAT_EQ(r.Scale, 15.0f);
    EXPECT_EQ(r.Where, Vector3(1, 2, 3));
    EXPECT_EQ(r.Name, "abc");
    EXPECT_EQ(r.Note, " a,b ");  // long text: untrimmed, "@" becomes ","
    EXPECT_EQ(r.Ids, (std::vector<int>{1, 2}));
    EXPECT_EQ(r.Weights, (std::vector<float>{0.5f, 2.0f}));
    EXPECT_EQ(r.Tags, (std::vector<std::string>{"x", "y"}));
    ASSERT_EQ(r.Points.size(), 2u);
    EXPECT_EQ(r.Points[1], Vector3(4, 5, 6));

    // Empty cells: numbers and vectors keep defaults, texts and lists become empty.
    Row e = One(",,,,,,,,");
    EXPECT_EQ(e.Count, 0);
    EXPECT_EQ(e.Where, Vector3(0.0f));
    EXPECT_EQ(e.Name, "");
    EXPECT_TRUE(e.Ids.empty());
    // A cell "[]" is not empty, but it has no items left once the brackets are gone.
    EXPECT_TRUE(One("1,,,,,[],,,").Ids.empty());

    // Extra cells past the type row are ignored; vectors take their first three parts.
    Row x = One("-7,+2,((1@2@3@4)),a,b,1,2,3,(0@0@0),extra,more");
    EXPECT_EQ(x.Count, -7);
    EXPECT_EQ(x.Where, Vector3(1, 2, 3));
    EXPECT_EQ(x.Ids, (std::vector<int>{1}));
}

// Long text needs both the type word and the flag. With either one missing, " a@b " is trimmed and
// keeps its "@".
TEST(ConfigParser, LongTextOnlyForLongStringColumnsAndWhenAsked) {
    EXPECT_TRUE(ConfigParser::IsLongStringType("LongString"));
    EXPECT_TRUE(ConfigParser::IsLongStringType("my_LONGSTRING_text"));
    EXPECT_FALSE(ConfigParser::IsLongStringType("string"));
    EXPECT_EQ(std::get<std::string>(*ConfigParser::ParseField(FieldKind::String, "string", " a@b ", true)), "a@b");
    EXPECT_EQ(std::get<std::string>(*ConfigParser::ParseField(FieldKind::String, "LongString", " a@b ", false)), "a@b");
    EXPECT_EQ(std::get<std::string>(*ConfigParser::ParseField(FieldKind::String, "LongString", "", true)), "");
    // ReadRawConfig turns the flag off, so the LongString column of the header is read as plain
    // text.
    auto raw = ReadRawConfig<Row>(std::string(kHeader) + "1,1,,,x@y,,,,\n");
    EXPECT_EQ(raw[0].Note, "x@y");
}

TEST(ConfigParser, LineEndsAndBlankLines) {
    const std::string lf = "Count,Name\nint,string\n1,a\n2,b\n";
    // The same two records with LF, CR LF, CR alone without a final line end, and mixed ends with
    // empty lines in between. Every variant must give the same result.
    const std::string variants[] = {
        lf,
        "Count,Name\r\nint,string\r\n1,a\r\n2,b\r\n",
        "Count,Name\rint,string\r1,a\r2,b",
        "\n\nCount,Name\n\nint,string\r\n\r\n1,a\n\n\n2,b\n\n",
    };
    for (const auto& text : variants) {
        auto rows = ReadConfig<Row>(text, "T");
        ASSERT_EQ(rows.size(), 2u) << text;
        EXPECT_EQ(rows[1].Count, 2);
        EXPECT_EQ(rows[1].Name, "b");
    }
    // A line of blanks is not empty: it is a record, and a short one.
    EXPECT_THROW(ReadConfig<Row>("Count,Name\nint,string\n  \n", "T"), ConfigError);
}

TEST(ConfigParser, ErrorsNameTableLineAndColumn) {
    struct Case {
        std::string text;
        int line;
        std::string column;
        std::string reason;
    };
    const Case cases[] = {
        {"Count,Name\nint,string\n1,a\n\n  ,b\n", 5, "Count", "not an integer"},  // blanks are not an empty cell
        {"Count,Where\nint,vector3\n1,(1@2)\n", 3, "Where", "three parts"},
        {"Count,Ids\nint,int[]\r\n1,[1|x]\r\n", 3, "Ids", "not an integer"},
        {"Count,Name\nint,string\n1\n", 3, "", "1 cells"},
        {"Count,Bogus\nint,string\n1,a\n", 1, "Bogus", "unknown column"},
        {"Count\nint,string\n", 1, "", "name row"},
        {"Count,Scale\nint,float\n1,1.5.2\n", 3, "Scale", "not a number"},
        {"Count\nint\n99999999999\n", 3, "Count", "out of range"},
        {"Count,Name\n", 0, "", "type row"},
        {"Count,Scale\nint,LongString\n1,2\n", 3, "Scale", "long-text column"},
    };
    for (const auto& c : cases) {
        try {
            ReadConfig<Row>(c.text, "Demo");
            ADD_FAILURE() << "no error for " << c.text;
        } catch (const ConfigError& e) {
            // The parser that throws knows neither table nor line; these checks show that the
            // reader added both.
            EXPECT_EQ(e.Table(), "Demo") << c.text;
            EXPECT_EQ(e.Row(), c.line) << c.text << " -> " << e.what();
            EXPECT_EQ(e.Column(), c.column) << c.text << " -> " << e.what();
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
    }
}

TEST(ConfigParser, NumberForms) {
    // The smallest int is the one value whose digits alone are too large for an int; the next line
    // checks that they are refused without the minus.
    EXPECT_EQ(ConfigParser::ParseInt(" -2147483648 "), -2147483648);
    EXPECT_THROW(ConfigParser::ParseInt("2147483648"), ConfigError);
    EXPECT_THROW(ConfigParser::ParseInt("1.0"), ConfigError);
    EXPECT_THROW(ConfigParser::ParseInt("-"), ConfigError);
    EXPECT_FLOAT_EQ(ConfigParser::ParseFloat("-.25"), -0.25f);
    EXPECT_FLOAT_EQ(ConfigParser::ParseFloat("3"), 3.0f);
    // Parsing stops at the comma, and the rest of the text makes it an error, not 1.
    EXPECT_THROW(ConfigParser::ParseFloat("1,5"), ConfigError);
    EXPECT_THROW(ConfigParser::ParseFloat("nan"), ConfigError);
    EXPECT_THROW(ConfigParser::ParseFloat("1e99"), ConfigError);
    // A comma at the end gives a third, empty cell, with or without trimming.
    EXPECT_EQ(ConfigParser::ParseLine(" a , b ,", true), (std::vector<std::string>{"a", "b", ""}));
    EXPECT_EQ(ConfigParser::ParseLine(" a , b ,", false), (std::vector<std::string>{" a ", " b ", ""}));
}

}  // namespace
