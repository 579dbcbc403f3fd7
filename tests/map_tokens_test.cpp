#include "mapreader/map_tokens.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "support/trickle_source.h"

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

// Everything the reader can see of a text, read to its end: a quoted string
// where a quote comes next, else a token, each with the lines and the offset
// after it; with `peek`, the rest of the line before each (as far as a
// message shows it), which pulls in more of a source than a read does.
std::string Trace(MapTokens& tokens, bool peek)
{
    std::string trace;
    for (;;) {
        if (peek) {
            const bool atEnd = tokens.AtEnd();
            const std::string rest(tokens.RestOfLine().substr(0, 41));
            // The latest token stays readable after a look further on.
            trace += "end " + std::to_string(atEnd) + " rest [" + rest + "] token still [" +
                     std::string(tokens.Token()) + "]\n";
        }
        trace += "ahead " + std::to_string(tokens.LookAhead()) + "\n";
        const bool quoted = tokens.LookAhead() == '"';
        const ReadStatus status = quoted ? tokens.ReadQuotedString() : tokens.ReadToken();
        trace += std::to_string(status) +
                 (quoted ? " quoted [" + tokens.QuotedString() : " token [" + std::string(tokens.Token())) +
                 "] line " + std::to_string(tokens.TokenLine()) + "-" + std::to_string(tokens.Line()) +
                 " at " + std::to_string(tokens.Offset()) + "\n";
        if (status != ReadOk) return trace;
    }
}

TEST(MapTokensTest, TextFromASourceReadsAsTheSameTextInMemory)
{
    // Tokens and strings that straddle what arrives at once, blocks of the
    // reader's own size included: a long quoted string with line feeds, runs
    // past the token limit, carriage returns and NUL bytes, a long line for
    // a message, a token cut off by the end.
    const std::string x600(600, 'x');
    std::string longValue;
    for (int i = 0; i < 9000; ++i) longValue += "line " + std::to_string(i) + "\n";
    const std::vector<std::string> texts = {
        "a\tb c\r\nd  e\n" + x600 + " \"q\" \"two\r\nlines\"\r\n\"x\"dropped 'y z\" ab\rcd ef\n"s +
            "ab\0cd\n"s + std::string(70000, 'y') + "\n" + "\"" + longValue + "\" z\n" + x600 + x600 +
            "\nlast cut",
        "{\n\"key\" \"open" + longValue,
        std::string(1000, '\0'),
        "",
    };
    for (const std::string& text : texts) {
        for (const bool peek : {false, true}) {
            MapTokens inMemory(text);
            const std::string expected = Trace(inMemory, peek);
            for (const size_t step : {size_t{1}, size_t{7}, size_t{513}, size_t{1} << 20}) {
                SCOPED_TRACE(testing::Message() << "text of " << text.size() << " bytes, " << step
                                                << " at a time, peeking " << peek);
                test::TrickleSource source(text, step);
                MapTokens streamed({}, &source);
                EXPECT_EQ(Trace(streamed, peek), expected);
            }
        }
    }
}

}  // namespace
}  // namespace qvx
