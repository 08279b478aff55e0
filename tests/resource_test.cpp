// The host's reading of the plug-in's resource files.
#include <gtest/gtest.h>

#include "resource.h"

using namespace shost;

TEST(ResourceParser, ReadsTheShippedFormat)
{
    std::vector<Description> ds;
    std::string error;
    // A # starts a comment, even after a parameter's NAME=VALUE pairs.
    ASSERT_TRUE(parse_description("# c\ndescription d\nparam 7 A long X=0 Y=1 # note\nparam 8 B gradient\nend\n",
                                  "d.desc", ds, error))
        << error;
    ASSERT_EQ(ds.size(), 1u);
    ASSERT_EQ(ds[0].params.size(), 2u);
    // Enum values keep their order in the file.
    EXPECT_EQ(ds[0].params[0].values, (std::vector<std::pair<std::string, int32_t>>{{"X", 0}, {"Y", 1}}));
    EXPECT_EQ(ds[0].params[1].type, ParamType::Gradient);

    std::map<int32_t, std::string> strings;
    // The input covers escaped quotes and backslash, a CRLF line end, a blank line, a leading
    // space and an empty text.
    ASSERT_TRUE(parse_string_table("0 \"Tint \\\"axis\\\" \\\\\"  # x\r\n\n 5 \"\"\n", "s.str", strings, error)) << error;
    EXPECT_EQ(strings.at(0), "Tint \"axis\" \\");
    EXPECT_EQ(strings.at(5), "");
}

TEST(ResourceParser, MalformedInputNamesFileAndLine)
{
    const struct {
        const char* text;
        const char* says;
    } descs[] = {
        {"param 1 A real\n", "d.desc:1: expected 'description NAME' before 'param'"},
        {"description d\nparam 1 A colour\nend\n", "d.desc:2: expected 'param ID NAME TYPE'"},
        {"description d\nparam x A real\nend\n", "d.desc:2:"},
        {"description d\nparam 99999999999 A real\nend\n", "d.desc:2:"},
        {"description d\nparam 1 A real\nparam 1 B real\nend\n", "d.desc:3: parameter 1 B is declared twice"},
        {"description d\nparam 1 A real X=1\nend\n", "d.desc:2: expected NAME=VALUE"},
        {"description d\nparam 1 A real\n", "d.desc:2: expected 'end'"},
        {"end\n", "d.desc:1: 'end' without"},
        {"descr d\n", "d.desc:1: expected 'description', 'param' or 'end'"},
        {"description d\nend\ndescription d\nend\n", "d.desc:3: description 'd' is declared twice"},
        {"description d\0\nend\n", "not a text file"},
    };
    for (const auto& c : descs) {
        std::vector<Description> ds;
        std::string error;
        // The C string ends at the embedded NUL. Adding 6 takes in "\0\nend\n" so that the parser
        // sees the NUL.
        const std::string text(c.text, c.text + std::char_traits<char>::length(c.text) +
                                           (std::string(c.says) == "not a text file" ? 6 : 0));
        EXPECT_FALSE(parse_description(text, "d.desc", ds, error)) << c.text;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        // A failed parse leaves no partial description behind.
        EXPECT_TRUE(ds.empty());
    }
    const struct {
        const char* text;
        const char* says;
    } strs[] = {
        {"x \"a\"\n", "s.str:1: expected 'ID \"TEXT\"'"},
        {"0 a\n", "s.str:1: expected a quoted text"},
        {"0 \"a\n", "s.str:1: expected the closing quote"},
        {"0 \"a\\n\"\n", "s.str:1: expected \\\" or \\\\"},
        {"0 \"a\" b\n", "s.str:1: expected the end of the line"},
        {"0 \"a\"\n0 \"b\"\n", "s.str:2: string 0 is declared twice"},
    };
    for (const auto& c : strs) {
        std::map<int32_t, std::string> out;
        std::string error;
        EXPECT_FALSE(parse_string_table(c.text, "s.str", out, error)) << c.text;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        // The same holds for string tables: nothing is kept on failure.
        EXPECT_TRUE(out.empty());
    }
}

TEST(ResourceParser, AFolderWithoutResourceIsAnError)
{
    Resource r;
    std::string error;
    EXPECT_FALSE(load_resource("/nonexistent/tintaxis/res", r, error));
    EXPECT_NE(error.find("no resource folder"), std::string::npos) << error;
}
