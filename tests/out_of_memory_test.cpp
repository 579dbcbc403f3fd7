// The line that ends a run short of memory: put together without allocating,
// it must read exactly as a finding at the same place would, and never run
// past its buffer.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "console/activity.h"
#include "console/finding.h"

namespace qvx {
namespace {

// Builds the out-of-memory line with Activity and checks it in two ways. The first test gives the
// same file, place and wording to an Activity and to a Finding, then compares the two texts, so a
// change to the finding format must reach both. The second checks the length limits, on the name
// and on the buffer.
TEST(OutOfMemoryLineTest, ReadsAsAFindingAtThatPlace)
{
    struct Case {
        const char* file;  // nullptr: none
        SourcePlace place;
        const char* doing;
    };
    const Case cases[] = {
        {"m.map", {3, 0, -1, -1}, "merging its brushes"},
        {"maps/m.map", {0, 12, -1, -1}, "reading its properties and brushes"},
        {"m.map", {40, 2, 7, 1}, "building its brush polygons"},
        {"m.map", {}, "reading the map"},
        {"", {}, "writing the output"},
    };
    for (const Case& c : cases) {
        Activity activity;
        activity.About(c.file);
        activity.Doing(c.doing, c.place);
        Finding finding;
        finding.place = c.place;
        finding.file = FileForMessage(c.file);
        finding.message = std::string("out of memory while ") + c.doing;
        // Wide enough for each case's whole line, since a cut one would not match the finding.
        char buffer[1024];
        EXPECT_EQ(activity.Line("qvxc", buffer), "qvxc: " + FormatFinding("", finding) + "\n") << c.doing;
    }
    char buffer[64];
    // With neither About nor Doing called, only the program name and the bare failure remain.
    EXPECT_EQ(Activity().Line("qvxinfo", buffer), "qvxinfo: out of memory\n");
}

TEST(OutOfMemoryLineTest, ALongNameIsCutAndTheLineFitsItsBuffer)
{
    Activity activity;
    activity.About(std::string(5000, 'n'));
    activity.Doing("writing the output");
    // The text around the name takes 50 characters here, so 256 spare leaves the name's own limit
    // as the only cut.
    char wide[Activity::kMaxFile + 256];
    const std::string_view line = activity.Line("qvxc", wide);
    EXPECT_EQ(line, "qvxc: " + std::string(Activity::kMaxFile, 'n') +
                        "...: out of memory while writing the output\n");

    for (const size_t size : {size_t{1}, size_t{2}, size_t{10}, size_t{40}}) {
        // The span covers only the first `size` characters; the eight '#' after it show an
        // overrun.
        std::string narrow(size + 8, '#');
        const std::string_view cut = activity.Line("qvxc", std::span<char>(narrow.data(), size));
        // Must hold before back() is called, which is undefined on an empty view; at size 1 the
        // newline is all that fits.
        ASSERT_EQ(cut.size(), size);
        EXPECT_EQ(cut.back(), '\n');
        EXPECT_EQ(narrow.substr(size), std::string(8, '#')) << "written past a buffer of " << size;
    }
}

}  // namespace
}  // namespace qvx
