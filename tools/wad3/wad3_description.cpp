/*
 * Turns a text description into drawn textures and, through the archive code, into a complete
 * archive. ParseWadDescription makes one checked TextureRecipe per texture line; DrawTexture turns
 * a recipe into a palette ramp and one index per pixel, chosen by Shade. BuildWad3FromDescription
 * joins these steps to MakeTextureLump and BuildWad3. No clock or random source is used, so the
 * same text gives the same bytes. Errors in the text are thrown with their 1-based line number.
 */
#include "wad3/wad3_description.h"

#include <array>
#include <charconv>
#include <utility>

#include "model/model.h"

namespace qvxtools {

namespace {

constexpr std::uint8_t kLastShade = 255;

struct PatternInfo {
    std::string_view word;
    TexturePattern pattern;
    // Used when a recipe's size is 0. It must be above 0 itself, because Shade divides by the
    // size.
    std::uint32_t defaultSize;
};

constexpr std::array<PatternInfo, 6> kPatterns{{
    {"solid", TexturePattern::Solid, 1},
    {"checker", TexturePattern::Checker, 8},
    {"stripes", TexturePattern::Stripes, 8},
    {"bricks", TexturePattern::Bricks, 16},
    {"gradient", TexturePattern::Gradient, 1},
    {"noise", TexturePattern::Noise, 1},
}};

const PatternInfo& InfoOf(TexturePattern pattern)
{
    for (const PatternInfo& info : kPatterns) {
        if (info.pattern == pattern) return info;
    }
    // A pattern without a row gets the first entry, whose size of 1 still works as a divisor.
    return kPatterns[0];
}

// Integer mixing: the same inputs give the same shades on every machine.
std::uint32_t Mix(std::uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

std::uint32_t Mix(std::uint32_t a, std::uint32_t b, std::uint32_t seed)
{
    // Nesting makes the order of the arguments count. A plain a ^ b would give (x, y) and (y, x)
    // the same shade and mirror the noise along the diagonal.
    return Mix(a ^ Mix(b ^ Mix(seed)));
}

// Seeding by name lets two textures with otherwise equal recipes differ in their noise and brick
// shades.
std::uint32_t NameSeed(std::string_view name)
{
    std::uint32_t seed = 2166136261U;  // FNV-1a
    for (const char c : name) seed = (seed ^ static_cast<unsigned char>(c)) * 16777619U;
    return seed;
}

// Returns a palette index, not a colour: 0 is the first colour and 255 the second. `size` must not
// be 0.
std::uint8_t Shade(const TextureRecipe& recipe, std::uint32_t size, std::uint32_t seed, std::uint32_t x,
                   std::uint32_t y)
{
    switch (recipe.pattern) {
        case TexturePattern::Solid:
            return 0;
        case TexturePattern::Checker:
            // With size 8, pixel (8, 0) adds 1 + 0, which is odd and gives the second colour; (8,
            // 8) adds 1 + 1 and gives the first.
            return ((x / size + y / size) & 1u) != 0 ? kLastShade : 0;
        case TexturePattern::Stripes:
            return ((y / size) & 1u) != 0 ? kLastShade : 0;
        case TexturePattern::Bricks: {
            const std::uint32_t course = y / size;
            // Odd courses move by `size`, half a brick. With size 16 the upright joints fall at x
            // = 0, 32 and so on in course 0, and at x = 16, 48 and so on in course 1.
            const std::uint32_t along = x + ((course & 1u) != 0 ? size : 0);
            if (y % size == 0 || along % (2 * size) == 0) return kLastShade;  // mortar
            // Course and brick number are the same for all pixels of a brick, so it has one shade.
            // The remainder keeps it within indices 0 to 63, the quarter of the ramp next to the
            // first colour.
            return static_cast<std::uint8_t>(Mix(course, along / (2 * size), seed) % 64);
        }
        case TexturePattern::Gradient:
            // Height 1 would divide by zero. Otherwise the quotient is rounded: at height 64, row
            // 0 gives 0, row 32 gives (8160 + 31) / 63 = 130 and row 63 gives 255.
            return recipe.height <= 1
                       ? 0
                       : static_cast<std::uint8_t>((y * 255 + (recipe.height - 1) / 2) / (recipe.height - 1));
        case TexturePattern::Noise:
            return static_cast<std::uint8_t>(Mix(x / size, y / size, seed) & 0xFFu);
    }
    return 0;
}

[[noreturn]] void Fail(std::size_t line, const std::string& message)
{
    throw WadToolError("line " + std::to_string(line) + ": " + message);
}

// The words are views into the caller's text and are valid only as long as it is. Runs of blanks
// count as one separator, so no word is empty.
std::vector<std::string_view> SplitWords(std::string_view line)
{
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
        const std::size_t start = at;
        while (at < line.size() && line[at] != ' ' && line[at] != '\t') ++at;
        if (at > start) words.push_back(line.substr(start, at - start));
    }
    return words;
}

bool ParseCount(std::string_view word, std::uint32_t& value)
{
    // Nine digits cannot overflow 32 bits, and Shade can still double such a size. The end check
    // below rejects "64px", though `value` may already have been changed by then.
    if (word.empty() || word.size() > 9) return false;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    return ec == std::errc() && end == word.data() + word.size();
}

bool ParseColour(std::string_view word, Rgb& colour)
{
    // The length is fixed, so short forms such as #fff are refused. The '#' is skipped below
    // because from_chars takes no prefix.
    if (word.size() != 7 || word[0] != '#') return false;
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(word.data() + 1, word.data() + 7, value, 16);
    if (ec != std::errc() || end != word.data() + 7) return false;
    colour = Rgb{static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>((value >> 8) & 0xFFu),
                 static_cast<std::uint8_t>(value & 0xFFu)};
    return true;
}

TextureRecipe ParseTextureLine(const std::vector<std::string_view>& words, std::size_t line)
{
    constexpr std::string_view kUsage = "texture NAME WIDTH HEIGHT PATTERN COLOUR [COLOUR] [SIZE]";
    // Six words is a line with one colour and no size; eight has both optional words.
    if (words.size() < 6 || words.size() > 8) Fail(line, "expected: " + std::string(kUsage));
    TextureRecipe recipe;
    recipe.name = std::string(words[1]);
    if (std::string problem = CheckLumpName(recipe.name); !problem.empty()) Fail(line, problem);
    if (!ParseCount(words[2], recipe.width) || !ParseCount(words[3], recipe.height))
        Fail(line, "width and height must be whole numbers");
    if (std::string problem = CheckTextureSize(recipe.width, recipe.height); !problem.empty())
        Fail(line, problem);

    const PatternInfo* info = nullptr;
    for (const PatternInfo& candidate : kPatterns) {
        if (candidate.word == words[4]) info = &candidate;
    }
    if (info == nullptr) {
        Fail(line, "unknown pattern \"" + std::string(words[4]) +
                       "\" (expected solid, checker, stripes, bricks, gradient or noise)");
    }
    recipe.pattern = info->pattern;

    if (!ParseColour(words[5], recipe.first))
        Fail(line, "colour \"" + std::string(words[5]) + "\" is not #rrggbb");
    // With one colour the ramp is flat: the pattern still picks different indices, but they all
    // show the same colour.
    recipe.second = recipe.first;
    std::size_t next = 6;
    // The '#' tells a second colour from a size, so "checker #ff0000 16" leaves the second colour
    // out and reads 16 as the size.
    if (next < words.size() && words[next].starts_with('#')) {
        if (!ParseColour(words[next], recipe.second))
            Fail(line, "colour \"" + std::string(words[next]) + "\" is not #rrggbb");
        ++next;
    }
    if (next < words.size()) {
        if (!ParseCount(words[next], recipe.size) || recipe.size == 0)
            Fail(line, "size \"" + std::string(words[next]) + "\" must be a whole number above 0");
        ++next;
    }
    // Reached by eight words without a second colour: in "#ff0000 16 8" the 16 is the size and the
    // 8 is left over.
    if (next < words.size())
        Fail(line, "unexpected \"" + std::string(words[next]) + "\"; expected: " + std::string(kUsage));
    return recipe;
}

}  // namespace

std::vector<TextureRecipe> ParseWadDescription(std::string_view text)
{
    std::vector<TextureRecipe> recipes;
    std::vector<std::size_t> recipeLines;
    std::size_t lineNumber = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        // On a last line without a line feed this passes the end of the text, which ends the loop.
        start = end + 1;
        ++lineNumber;
        if (line.ends_with('\r')) line.remove_suffix(1);

        const std::vector<std::string_view> words = SplitWords(line);
        // Skipped lines have been counted already, so error messages match the numbering of the
        // text.
        if (words.empty() || words[0].starts_with('#')) continue;
        if (words[0] != "texture") Fail(lineNumber, "unknown directive \"" + std::string(words[0]) + "\"");
        TextureRecipe recipe = ParseTextureLine(words, lineNumber);
        for (std::size_t i = 0; i < recipes.size(); ++i) {
            // The compiler would only ever see the first of two such lumps.
            if (qvx::EqualsIgnoringAsciiCase(recipes[i].name, recipe.name)) {
                Fail(lineNumber, "texture \"" + recipe.name + "\" is already described on line " +
                                     std::to_string(recipeLines[i]));
            }
        }
        recipes.push_back(std::move(recipe));
        recipeLines.push_back(lineNumber);
    }
    return recipes;
}

MipTexture DrawTexture(const TextureRecipe& recipe)
{
    MipTexture texture;
    texture.name = recipe.name;
    texture.width = recipe.width;
    texture.height = recipe.height;
    for (unsigned i = 0; i < texture.palette.size(); ++i) {
        auto ramp = [i](std::uint8_t from, std::uint8_t to) {
            // Adding 127 rounds to nearest, and both ends come out exact: i = 0 gives `from`, 255
            // gives `to`. From 192 to 32, index 128 gives (24384 + 4096 + 127) / 255 = 112.
            return static_cast<std::uint8_t>((from * (255 - i) + to * i + 127) / 255);
        };
        texture.palette[i] = Rgb{ramp(recipe.first.r, recipe.second.r), ramp(recipe.first.g, recipe.second.g),
                                 ramp(recipe.first.b, recipe.second.b)};
    }
    // From here on the size is above 0, as Shade requires.
    const std::uint32_t size = recipe.size != 0 ? recipe.size : InfoOf(recipe.pattern).defaultSize;
    const std::uint32_t seed = NameSeed(recipe.name);
    texture.pixels.resize(std::size_t{recipe.width} * recipe.height);
    for (std::uint32_t y = 0; y < recipe.height; ++y) {
        for (std::uint32_t x = 0; x < recipe.width; ++x) {
            texture.pixels[std::size_t{y} * recipe.width + x] = Shade(recipe, size, seed, x, y);
        }
    }
    return texture;
}

// The name is not checked here; a bad one is refused when EncodeMipTexture runs. Size 16 gives
// four squares along each side.
TextureRecipe PlaceholderRecipe(std::string_view name)
{
    TextureRecipe recipe;
    recipe.name = std::string(name);
    recipe.width = 64;
    recipe.height = 64;
    recipe.pattern = TexturePattern::Checker;
    recipe.first = Rgb{0xC0, 0x00, 0xC0};
    recipe.second = Rgb{0x20, 0x20, 0x20};
    recipe.size = 16;
    return recipe;
}

std::string BuildWad3FromDescription(std::string_view text)
{
    std::vector<WadLump> lumps;
    // A text without texture lines is no error: the result is an archive of the 12-byte header
    // alone, with no lumps.
    for (const TextureRecipe& recipe : ParseWadDescription(text))
        lumps.push_back(MakeTextureLump(DrawTexture(recipe)));
    return BuildWad3(lumps);
}

}  // namespace qvxtools
