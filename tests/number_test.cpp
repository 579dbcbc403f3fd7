// Map numbers are converted without strtod where that gives the same bits;
// every token must still read exactly as strtod reads it.
#include "mapreader/number.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "mapreader/map_tokens.h"
#include "support/tools_corpus.h"

namespace qvx {
namespace {

// Bits rather than doubles are compared, so that -0 differs from 0 and a NaN can match itself.
// With no end pointer, strtod's stop at trailing text goes unnoticed: "12abc" gives 12.
uint64_t StrtodBits(const std::string& token)
{
    return std::bit_cast<uint64_t>(std::strtod(token.c_str(), nullptr));
}

// The value's bits, and "wholly a number" exactly when strtod takes every
// character (the fast path must agree with it too).
void ExpectAsStrtod(const std::string& token)
{
    EXPECT_EQ(std::bit_cast<uint64_t>(ParseMapNumber(token)), StrtodBits(token))
        << "token \"" << token << '"';
    const auto [value, whole] = ReadMapNumber(token);
    EXPECT_EQ(std::bit_cast<uint64_t>(value), StrtodBits(token));
    char* end = nullptr;
    std::strtod(token.c_str(), &end);
    EXPECT_EQ(whole, !token.empty() && end == token.c_str() + token.size()) << "token \"" << token << '"';
}

// What editors write is silent; what strtod reads only the start of, or none
// of, is named with the value it is read as.
TEST(MapNumberTest, WhollyANumberIsWhatStrtodTakesWhole)
{
    const struct {
        std::string token;
        bool whole;
        double value;
    } cases[] = {
        {"16", true, 16},     {"-2.5", true, -2.5}, {"1e3", true, 1000},    {"1E-2", true, 0.01},
        {".5", true, 0.5},    {"5.", true, 5},      {"+5", true, 5},        {"0x10", true, 16},
        {"1O", false, 1},     {"12,5", false, 12},  {"abc", false, 0},      {"", false, 0},
        {"-", false, 0},      {"1e", false, 1},     {"3.25x", false, 3.25}, {"1.2.3", false, 1.2},
        {"-63O", false, -63}, {"007", true, 7},
    };
    for (const auto& c : cases) {
        const MapNumber read = ReadMapNumber(c.token);
        EXPECT_EQ(read.value, c.value) << c.token;
        EXPECT_EQ(read.whole, c.whole) << c.token;
    }
    // Infinity and not-a-number are wholly numbers: the face with such a
    // point is named for having no plane.
    for (const char* token : {"inf", "-nan", "1e400"}) EXPECT_TRUE(ReadMapNumber(token).whole) << token;
    // A token past the reader's limit is read only as far as the limit.
    const MapNumber tooLong = ReadMapNumber(std::string(kMapTokenLimit + 1, '1'));
    EXPECT_EQ(tooLong.value, std::strtod(std::string(kMapTokenLimit, '1').c_str(), nullptr));
    EXPECT_FALSE(tooLong.whole);
}

TEST(MapNumberTest, ReadsEveryTokenAsStrtodDoes)
{
    // Besides plain decimals, these cover tokens strtod reads in part ("1.2.3" gives 1.2), not at
    // all ("-" gives +0, unlike "-0"), or in other notations ("0x10" gives 16). The long ones
    // matter for rounding: whole numbers are all exact in a double only up to 2^53, about
    // 9.007e15, so longer digit strings may need rounding before any scaling.
    const char* tokens[] = {"0",
                            "-0",
                            "12",
                            "-7.5",
                            "0.1",
                            "1.0000001",
                            "5.",
                            ".5",
                            "-.5",
                            "-",
                            ".",
                            "-.",
                            "",
                            "007",
                            "1e5",
                            "1E-3",
                            "0x10",
                            "inf",
                            "-nan",
                            "1.2.3",
                            "12abc",
                            "+4",
                            " 4",
                            "--1",
                            "1-",
                            "3.25x",
                            "\xff",
                            "1e400",
                            "123456789012345",
                            "1234567890123456",
                            "0.000000000000001",
                            "99999999999999.9",
                            "-0.30000000000000004",
                            "179769313486231570000000000000"};
    for (const char* token : tokens) ExpectAsStrtod(token);
}

TEST(MapNumberTest, RandomDecimalsReadAsStrtodReadsThem)
{
    // The fixed seed makes a failing token come up again on the next run with the same standard
    // library.
    std::mt19937_64 random(7);
    std::uniform_int_distribution<int> length(1, 17);
    std::uniform_int_distribution<int> digit(0, 9);
    for (int trial = 0; trial < 200000; ++trial) {
        std::string token = random() % 2 ? "-" : "";
        const int whole = length(random);
        // One time in three there is no point at all (-1). Otherwise 0 to 11 digits follow it: a
        // length of 14 gives 2, and 12 gives 0, which leaves a bare trailing point as in "5.".
        // With up to 17 digits before it, a token can reach 28 digits.
        const int fraction = random() % 3 ? length(random) % 12 : -1;
        for (int k = 0; k < whole; ++k) token += static_cast<char>('0' + digit(random));
        if (fraction >= 0) token += '.';
        for (int k = 0; k < fraction; ++k) token += static_cast<char>('0' + digit(random));
        ExpectAsStrtod(token);
        // The expectation does not end the test by itself, so stop here rather than print up to
        // 200000 failures.
        if (HasFailure()) return;
    }
}

// Every number of every face line of the real maps.
TEST(MapNumberTest, CorpusNumbersReadAsStrtodReadsThem)
{
    const std::filesystem::path corpus = test::CorpusDir();
    if (!std::filesystem::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
    size_t checked = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus)) {
        if (entry.path().extension() != ".map") continue;
        std::ifstream file(entry.path(), std::ios::binary);
        std::string line;
        while (std::getline(file, line)) {
            if (line.find('(') == std::string::npos) continue;
            std::istringstream words(line);
            for (std::string word; words >> word;) {
                // Drops brackets and names without digits. A texture name that contains a digit
                // still goes through, and must read as strtod reads it, usually as 0.
                if (word.find_first_of("0123456789") == std::string::npos) continue;
                ExpectAsStrtod(word);
                ++checked;
                if (HasFailure()) return;
            }
        }
    }
    // Guards against passing on nothing, as a folder without maps would.
    EXPECT_GT(checked, 100000u);
}

}  // namespace
}  // namespace qvx
