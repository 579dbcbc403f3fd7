// Every way a face can fail to give a polygon, one small brush each, and the
// message that names its cause: what the designer reads to mend the brush.
#include "geometry/face_faults.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "geometry/brush_polygons.h"
#include "math/little_endian.h"
#include "support/reader_support.h"
#include "support/wad_bytes.h"

namespace qvx {
namespace {

using Lines = std::vector<std::string>;

// A box from (-64 -64 -16) to (64 64 16): -x, -y, -z, +z, +y, +x.
const Lines kBox = {
    "( -64 -64 -16 ) ( -64 -63 -16 ) ( -64 -64 -15 )", "( -64 -64 -16 ) ( -64 -64 -15 ) ( -63 -64 -16 )",
    "( -64 -64 -16 ) ( -63 -64 -16 ) ( -64 -63 -16 )", "( 64 64 16 ) ( 64 65 16 ) ( 65 64 16 )",
    "( 64 64 16 ) ( 65 64 16 ) ( 64 64 17 )",          "( 64 64 16 ) ( 64 64 17 ) ( 64 65 16 )",
};
// The same box with every face turned inwards: its points in the other order.
const Lines kInsideOut = {
    "( -64 -64 -15 ) ( -64 -63 -16 ) ( -64 -64 -16 )", "( -63 -64 -16 ) ( -64 -64 -15 ) ( -64 -64 -16 )",
    "( -64 -63 -16 ) ( -63 -64 -16 ) ( -64 -64 -16 )", "( 65 64 16 ) ( 64 65 16 ) ( 64 64 16 )",
    "( 64 64 17 ) ( 65 64 16 ) ( 64 64 16 )",          "( 64 65 16 ) ( 64 64 17 ) ( 64 64 16 )",
};

// Taking the list by value leaves the shared box constants as they are for the next case. The
// added face comes last, so on the six-face box it is face 6 counting from 0, the number a message
// quotes for it.
Lines With(Lines faces, const std::string& extra)
{
    faces.push_back(extra);
    return faces;
}

// Works on its own copy, like With. `face` counts from 0 in the order of the list and must be an
// index the list has; in kBox, 0 is the -x face.
Lines Replaced(Lines faces, size_t face, const std::string& points)
{
    faces[face] = points;
    return faces;
}

// The two parts of a Finding that a case states exactly. An expected list and a built one are
// compared entry by entry, so the order of findings matters too.
struct Found {
    FindingKind kind;
    std::string message;
};

// The brush read from its face lines and built; its findings.
std::vector<Found> Build(const Lines& faces)
{
    // The archive holds the one texture that each face line names. Its bytes are declared before
    // the catalogue and so outlive it, whether or not the catalogue keeps a view of them.
    const std::string wad = test::Wad3Bytes({{"tex", 64, 64}});
    TextureCatalogue catalogue(".");
    catalogue.AddArchiveBytes("t.wad", AsBytes(wad));
    std::string text = "{\n{\n";
    // The points go into the map text as the case spells them, so that 1e400 or NaN reaches the
    // reader as a map would write it. The texture axes are the same on each face; only the planes
    // differ between cases.
    for (const std::string& points : faces) text += points + " tex [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1 \n";
    text += "}\n}\n";
    const test::MapRead read = test::ReadMapText(text, catalogue);
    EXPECT_EQ(read.status, ReadEndOfFile) << read.printed;
    // The expectation above does not stop the function, so this guard keeps the indexing below
    // within the lists when the text was not read as one entity with one brush.
    if (read.entities.size() != 1 || read.entities[0].brushes.size() != 1) return {};
    // Only the polygon builder is given this console, so what the reader prints stays out of the
    // findings compared.
    BufferedConsole console;
    BuildBrushPolygons(read.entities[0].brushes[0], catalogue.Textures(), console);
    std::vector<Found> found;
    for (const Finding& finding : console.Findings()) found.push_back({finding.kind, finding.message});
    return found;
}

// The opening for faces left with no corner at all. A face that keeps some corners needs its own
// count, as otherOverflows does with 2.
const std::string kShort = "polygon has 0 vertices, fewer than 3: ";

// Gives the whole message, since the test compares complete strings. `corners` is the count the
// message quotes, and `cause` must fit between the colon and the semicolon without punctuation of
// its own.
std::string Degenerate(int corners, const std::string& cause)
{
    return "degenerate polygon: the face's " + std::to_string(corners) +
           " corners cannot be put in order around it: " + cause +
           "; qvxc stops at it: remove the face or mend the brush";
}

TEST(FaceFaultsTest, EachCauseHasItsOwnMessage)
{
    // The text quotes a count of 6, so it fits only cases whose brush has six faces.
    const std::string inside =
        "the brush's planes leave it empty: no point lies behind all of its 6 faces (an inside-out brush, "
        "its "
        "faces turned the wrong way, or a face moved past the opposite one)";
    // The four sides of the box all run along z: any two of them that cross do so in a vertical
    // line, and a third side never cuts that line at a single point.
    const std::string open =
        "no three of the brush's planes meet in one point: the brush is open, its faces all parallel to one "
        "line";
    const std::string twoFaces = "the brush has only 2 faces, and a closed brush needs at least 4";
    // 1e300 is itself a finite double, but a product of two such lengths is not: 1e600 is far past
    // the limit of about 1.8e308. That sets this case apart from 1e400, which already reads as
    // infinity. The case below spells the same points out again, and the two must match.
    const std::string overflowing = "( -64 -64 -16 ) ( -64 -63 -16 ) ( -64 -64 1e300 )";
    // Said by each face that shares an edge with face 0. Such a face of the box has four corners,
    // two of them on face 0, which leaves 2. The opposite +x face shares none, so four of these
    // are expected, not five.
    const Found otherOverflows{
        FindingKind::ShortPolygon,
        "polygon has 2 vertices, fewer than 3: face 0 of the brush has no plane, as its "
        "three points " +
            overflowing +
            " have coordinates too large for a double to hold the plane through them: "
            "it leaves the brush's corners undefined"};
    // An empty `found` means that the brush must build without any finding.
    struct Case {
        const char* what;
        Lines faces;
        std::vector<Found> found;
    };
    // Short polygons let the build go on, so an inside-out box gives six findings, while a
    // degenerate one is the last in its list. Corners are counted per pair of other planes, not
    // per distinct point: the plane x + y = 128 touches the box along one edge, yet has 4 corners,
    // as +x and +y each meet it at the top and at the bottom. In the last case the top face has 3,
    // all at ( 64 64 16 ).
    const std::vector<Case> cases = {
        {"a box", kBox, {}},
        {"three points on one line",
         Replaced(kBox, 0, "( -64 0 -16 ) ( -64 1 -16 ) ( -64 2 -16 )"),
         {{FindingKind::DegeneratePolygon,
           Degenerate(10,
                      "the face's three points ( -64 0 -16 ) ( -64 1 -16 ) ( -64 2 -16 ) lie on one line, "
                      "so they give no plane")}}},
        // Its corners are not numbers: the first face already fails.
        {"a later face without a plane",
         With(kBox, "( 0 0 -16 ) ( 0 1 -16 ) ( 0 2 -16 )"),
         {{FindingKind::DegeneratePolygon,
           Degenerate(9,
                      "face 6 of the brush has no plane, as its three points ( 0 0 -16 ) ( 0 1 -16 ) ( 0 2 "
                      "-16 ) lie on one line: it leaves the brush's corners undefined")}}},
        {"two points the same",
         Replaced(kBox, 0, "( -64 -64 -16 ) ( -64 -64 -16 ) ( -64 -64 -15 )"),
         {{FindingKind::DegeneratePolygon,
           Degenerate(10,
                      "two of the face's three points ( -64 -64 -16 ) ( -64 -64 -16 ) ( -64 -64 -15 ) are "
                      "the same, so they give no plane")}}},
        // Numbers that no double holds, shown as the map writes them.
        {"a point too large for a double",
         Replaced(kBox, 0, "( -64 1e400 -16 ) ( -64 -63 -16 ) ( -64 -64 -15 )"),
         {{FindingKind::DegeneratePolygon,
           Degenerate(10,
                      "the face's point ( -64 1e400 -16 ) has a coordinate too large for a double (1e400 "
                      "reads as infinity), so the face has no plane")}}},
        {"a point that is not a number",
         Replaced(kBox, 0, "( -64 -64 -16 ) ( -64 -63 -16 ) ( NaN -64 -15 )"),
         {{FindingKind::DegeneratePolygon,
           Degenerate(10,
                      "the face's point ( NaN -64 -15 ) has a coordinate that is not a number (NaN), so the "
                      "face has no plane")}}},
        {"a long number of no double, cut",
         Replaced(kBox, 0, "( -64 -64 -16 ) ( -" + std::string(60, '9') + "e999 -63 -16 ) ( -64 -64 -15 )"),
         {{FindingKind::DegeneratePolygon,
           Degenerate(10, "the face's point ( -" + std::string(39, '9') +
                              "... -63 -16 ) has a coordinate too large for a double (-" +
                              std::string(39, '9') +
                              "... reads as minus infinity), so the face has no plane")}}},
        {"points whose plane overflows a double",
         Replaced(kBox, 0, "( -64 -64 -16 ) ( -64 -63 -16 ) ( -64 -64 1e300 )"),
         {{FindingKind::ShortPolygon,
           kShort + "the face's three points " + overflowing +
               " have coordinates too large for a double to hold the plane through "
               "them, so they give no plane"},
          otherOverflows,
          otherOverflows,
          otherOverflows,
          otherOverflows}},
        {"inside out", kInsideOut, std::vector<Found>(6, {FindingKind::ShortPolygon, kShort + inside})},
        // The -x face moved past the +x face.
        {"a face past the opposite one", Replaced(kBox, 0, "( 100 -64 -16 ) ( 100 -63 -16 ) ( 100 -64 -15 )"),
         std::vector<Found>(6, {FindingKind::ShortPolygon, kShort + inside})},
        {"open: four sides and no top or bottom",
         {kBox[0], kBox[1], kBox[4], kBox[5]},
         std::vector<Found>(4, {FindingKind::ShortPolygon, kShort + open})},
        {"fewer than four faces",
         {kBox[2], kBox[3]},
         std::vector<Found>(2, {FindingKind::ShortPolygon, kShort + twoFaces})},
        {"a plane outside the brush",
         With(kBox, "( 200 0 0 ) ( 200 0 1 ) ( 200 1 0 )"),
         {{FindingKind::ShortPolygon, kShort +
                                          "the face's plane ( 200 0 0 ) ( 200 0 1 ) ( 200 1 0 ) does not "
                                          "touch the brush: the other faces cut it off"}}},
        {"a plane along an edge",
         With(kBox, "( 64 64 0 ) ( 64 64 1 ) ( 63 65 0 )"),
         {{FindingKind::DegeneratePolygon,
           Degenerate(4,
                      "the face's plane ( 64 64 0 ) ( 64 64 1 ) ( 63 65 0 ) meets the brush only along an "
                      "edge")}}},
        // A face turned the wrong way at a corner leaves only that corner:
        // the faces away from it lose everything, the top keeps a point.
        {"a plane that leaves a corner",
         With(kBox, "( 64 64 16 ) ( 65 64 15 ) ( 64 65 15 )"),
         {{FindingKind::ShortPolygon, kShort + "the face's plane " + kBox[0] +
                                          " does not touch the brush: the "
                                          "other faces cut it off"},
          {FindingKind::ShortPolygon, kShort + "the face's plane " + kBox[1] +
                                          " does not touch the brush: the "
                                          "other faces cut it off"},
          {FindingKind::ShortPolygon, kShort + "the face's plane " + kBox[2] +
                                          " does not touch the brush: the "
                                          "other faces cut it off"},
          {FindingKind::DegeneratePolygon,
           Degenerate(3, "the face's plane " + kBox[3] + " meets the brush only at a point")}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<Found> found = Build(c.faces);
        // Joined only to be shown when the counts differ, as the loop below is then not reached.
        std::string all;
        for (const Found& f : found) all += f.message + "\n";
        // This must be an ASSERT: the loop indexes both lists by `i`, so they need the same
        // length. A mismatch ends the whole test, and the cases after it do not run.
        ASSERT_EQ(found.size(), c.found.size()) << all;
        for (size_t i = 0; i < found.size(); ++i) {
            // EXPECT lets one run show each finding that differs, with its index.
            EXPECT_EQ(found[i].kind, c.found[i].kind) << i;
            EXPECT_EQ(found[i].message, c.found[i].message) << i;
        }
    }
}

}  // namespace
}  // namespace qvx
