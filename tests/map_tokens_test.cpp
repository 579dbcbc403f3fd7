#include "mapreader/map_tokens.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace qvx {
namespace {

using namespace std::string_literals;

struct TokenCase {
    const char* what;
    std::string input;
    std::vector<std::string> tokens;  // each read whole, then the end of the text
};

TEST(MapTokensTest, TokensSplitAtSpaceAndLineFeedOnly)
{
    const std::string x512(512, 'x');
    const std::vector<TokenCase> cases = {
        {"separators", "a\tb c\r\nd  e\n", {"a\tb", "c", "d", "", "e"}},
        {"600 characters", std::string(600, 'x') + "\n", {x512, std::string(88, 'x')}},
        {"512 then a separator", x512 + " y\n", {x512, "", "y"}},
        // What follows a carriage return or a NUL byte is consumed but not
        // part of the token's text.
        {"lone carriage return", "ab\rcd ef\n", {"ab", "ef"}},
        {"NUL byte", "ab\0cd ef\n"s, {"ab", "ef"}},
        {"cut off by the end", "ab cd", {"ab"}},
    };
    for (const TokenCase& c : cases) {
        SCOPED_TRACE(c.what);
        MapTokens tokens(c.input);
        for (const std::string& text : c.tokens) {
            EXPECT_EQ(tokens.ReadToken(), ReadOk);
            EXPECT_EQ(tokens.Token(), text);
        }
        EXPECT_EQ(tokens.ReadToken(), ReadEndOfFile);
    }
}

TEST(MapTokensTest, QuotedStringsKeepEverythingUpToTheClosingQuote)
{
    const std::string text = "\"a key\" \"two\r\nlines\"\r\n\"x\"dropped 'y z\" \"open";
    MapTokens tokens(text);
    EXPECT_EQ(tokens.LookAhead(), '"');
    // The opening quote is not tested: 'y z" is read as "y z".
    const std::vector<std::pair<std::string, int32_t>> expected = {
        {"a key", 1}, {"two\r\nlines", 3}, {"x", 3}, {"y z", 3}};
    for (const auto& [value, line] : expected) {
        ASSERT_EQ(tokens.ReadQuotedString(), ReadOk);
        EXPECT_EQ(tokens.QuotedString(), value);
        // Line feeds inside a string and in what is dropped after it count.
        EXPECT_EQ(tokens.Line(), line) << value;
    }
    EXPECT_EQ(tokens.ReadQuotedString(), ReadEndOfFile);
    EXPECT_EQ(tokens.LookAhead(), '\0');
}

}  // namespace
}  // namespace qvx
