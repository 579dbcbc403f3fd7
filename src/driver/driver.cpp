#include "driver/driver.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "driver/preview.h"
#include "geometry/brush_geometry.h"
#include "mapreader/map_reader.h"
#include "model/console.h"
#include "model/model.h"
#include "output/qvx_writer.h"

namespace qvx {
namespace {

// The name buffers hold 255 characters and a terminating zero.
constexpr size_t kMaxNameLength = 255;

constexpr int kExitWritten = 0;
constexpr int kExitFailed = 1;
constexpr int kExitDegenerate = 3;

// The whole line is consumed; its first 255 characters are kept. A carriage
// return before the line feed is dropped, so that answers piped from a file
// with CR LF line ends name the same file as typed ones.
std::string ReadAnswer()
{
    std::string answer;
    bool cut = false;
    for (int c = std::fgetc(stdin); c != EOF && c != '\n'; c = std::fgetc(stdin)) {
        if (c == '\r') {
            const int following = std::fgetc(stdin);
            if (following == '\n' || following == EOF) break;
            std::ungetc(following, stdin);
        }
        // A zero byte would end the name in any C string that carries it.
        if (c == '\0') cut = true;
        if (!cut && answer.size() < kMaxNameLength) answer.push_back(static_cast<char>(c));
    }
    return answer;
}

std::string AskName(std::string_view prompt)
{
    ConsolePrompt(prompt);
    return ReadAnswer();
}

// The last three characters become "bmp" whatever they were (x.map gives
// x.bmp, mymap gives mybmp); a shorter name gets ".bmp" appended.
std::string DerivePreviewName(const std::string& inputName)
{
    if (inputName.size() < 3) return inputName + ".bmp";
    return inputName.substr(0, inputName.size() - 3) + "bmp";
}

}  // namespace

int RunCompiler(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strlen(argv[i]) > kMaxNameLength) {
            ConsoleLine(std::string("File name too long: ") + argv[i]);
            return kExitFailed;
        }
    }

    const std::string inputName = argc > 1 ? argv[1] : AskName("Enter input .MAP name: ");
    const std::string outputName = argc > 2 ? argv[2] : AskName("Enter output .QVX name: ");
    std::string previewName;
    if (argc > 3) {
        previewName = argv[3];
    } else {
        previewName = DerivePreviewName(inputName);
        ConsoleLine("Assuming " + previewName + " for preview bitmap (use commandline to specify).");
    }

    auto preview = std::make_unique<PreviewImage>();
    LoadPreviewImage(previewName.c_str(), *preview);

    ConsoleLine("Parsing " + inputName + "...");
    std::unique_ptr<Entity> entities;
    std::unique_ptr<TextureEntry> textures;
    try {
        MapReader reader;
        if (!reader.ReadMap(inputName.c_str(), entities, textures)) {
            ConsoleLine("Error parsing " + inputName + "!");
            return kExitFailed;
        }
    } catch (const DegeneratePolygonStop&) {
        // The geometry has printed its line; unwinding released the map.
        return kExitDegenerate;
    }

    const WriteOutcome outcome =
        WriteCompiledMap(entities.get(), textures.get(), outputName.c_str(), *preview);
    ReleaseChain(entities);
    ReleaseChain(textures);
    return outcome == WriteOutcome::Written ? kExitWritten : kExitFailed;
}

}  // namespace qvx
