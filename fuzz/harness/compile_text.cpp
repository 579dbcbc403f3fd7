/*
 * Compiles map text held in memory and checks the result by reading it back. CompileText drives
 * the entity pipeline and, when the text was read to its end, encodes the body into bytes and
 * keeps the counts beside them. CheckWrittenFile then decodes those bytes and compares them with
 * the counts. The archive folder and the preview picture are each made on first use and shared by
 * later calls. A failed check ends in Broken, which aborts the process.
 */
#include "compile_text.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "compile/pipeline.h"
#include "format/qvx_reader.h"
#include "format/qvx_writer.h"
#include "mapreader/map_reader.h"
#include "picture/preview_picture.h"
#include "support/wad_bytes.h"
#include "wad/texture_catalogue.h"

namespace qvx::fuzz {
namespace {

class ArchiveFolderOwner {
   public:
    ArchiveFolderOwner()
    {
        const char* tmp = std::getenv("TMPDIR");
        const std::string folder = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
        RemoveStaleFolders(folder);
        // The process id in the name is what RemoveStaleFolders reads back later. mkdtemp
        // overwrites the six X in place, so pattern holds the real path afterwards.
        std::string pattern = folder + "/" + kPrefix + std::to_string(::getpid()) + "-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) Broken("cannot make a temporary folder");
        path_ = pattern;
        std::vector<test::WadLump> lumps;
        for (const FuzzTexture& texture : kFuzzTextures)
            lumps.push_back({texture.name, texture.width, texture.height});
        lumps.push_back({"palette", 1, 1, 0x40});
        Write("fuzz.wad", test::Wad3Bytes(lumps));
        // The length is passed because the text holds zero bytes, which would end a plain C
        // string. This file gets 11 bytes, one fewer than wad2.wad.
        Write("short.wad", std::string("WAD3\1\0\0\0\x0c\0\0", 11));
        Write("wad2.wad", std::string("WAD2\0\0\0\0\x0c\0\0\0", 12));
        Write("empty.wad", "");
        std::filesystem::create_directory(path_ + "/dir.wad");
        ::mkfifo((path_ + "/fifo.wad").c_str(), 0600);
    }
    ~ArchiveFolderOwner()
    {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    // A copy would remove the same folder a second time, while the other owner still hands out its
    // path.
    ArchiveFolderOwner(const ArchiveFolderOwner&) = delete;
    ArchiveFolderOwner& operator=(const ArchiveFolderOwner&) = delete;

    const std::string& Path() const { return path_; }

   private:
    static constexpr const char* kPrefix = "qvxc-fuzz-";

    // A fuzzer that stops at a finding, or is killed, leaves its folder: the
    // folders of processes that are gone are removed by the next one.
    static void RemoveStaleFolders(const std::string& folder)
    {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            const std::string name = entry.path().filename().string();
            if (!name.starts_with(kPrefix)) continue;
            // strtol stops at the dash after the digits: "qvxc-fuzz-4711-Ab12Cd" gives 4711. A
            // name without digits gives 0 and is skipped below.
            const long pid = std::strtol(name.c_str() + std::strlen(kPrefix), nullptr, 10);
            // Signal 0 sends nothing and only asks whether the process exists. Zero and negative
            // ids would address process groups. Only ESRCH proves the process gone; EPERM means it
            // runs under another user, so its folder stays.
            if (pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
            std::error_code ignored;
            std::filesystem::remove_all(entry.path(), ignored);
        }
    }

    void Write(const std::string& name, const std::string& bytes) const
    {
        std::ofstream(path_ + "/" + name, std::ios::binary) << bytes;
    }

    std::string path_;
};

const PreviewImage& Preview()
{
    static const PreviewImage preview = GeneratePreview();
    return preview;
}

}  // namespace

void Broken(const std::string& what)
{
    std::fprintf(stderr, "fuzz: %s\n", what.c_str());
    // abort runs no static destructors, so the archive folder stays on disk until a later process
    // clears it.
    std::abort();
}

const std::string& ArchiveFolder()
{
    static const ArchiveFolderOwner folder;
    return folder.Path();
}

CompiledText CompileText(std::string_view text, const std::string& mapFolder, unsigned threads)
{
    CompiledText run;
    TextureCatalogue catalogue(mapFolder);
    BufferedConsole console;
    StageTimes times;
    PipelineSettings settings;
    settings.threads = threads;
    EntityPipeline pipeline(text, catalogue, console, settings, times);
    QvxBody body;
    const CompiledMap compiled = CompileEntities(pipeline, &body);
    run.outcome = compiled.outcome;
    // CompileEntities sets these two outcomes only after reaching the end of the file; the others
    // return early, leaving the counts at zero and the bytes empty.
    if (compiled.outcome == MapOutcome::Compiled || compiled.outcome == MapOutcome::NoWadList) {
        run.polygonCount = compiled.polygonCount;
        run.hasWadList = compiled.outcome == MapOutcome::Compiled;
        run.entityCount = body.EntityCount();
        run.textureCount = catalogue.Textures().Count();
        run.bytes = EncodeCompiledMap(body, catalogue.Textures(), Preview());
    }
    // Taken for every outcome, so that failed runs can be compared by their messages too.
    run.lines = console.Lines();
    return run;
}

void CheckWrittenFile(const CompiledText& run)
{
    // Set for MapOutcome::Compiled alone: a run without a wad list has bytes too, but they are not
    // decoded here.
    if (!run.hasWadList) return;
    QvxFile decoded;
    if (const std::optional<QvxError> error = ReadQvx(run.bytes, decoded))
        Broken("unreadable output: " + error->Message());
    int64_t polygons = 0;
    for (const QvxEntity& entity : decoded.entities) {
        polygons += static_cast<int64_t>(entity.polygons.size());
        for (const QvxPolygon& polygon : entity.polygons) {
            // With 3 textures the valid indexes are 0 to 2. The count comes from the run; the last
            // check ties it to the table in the file.
            if (polygon.textureIndex < 0 || polygon.textureIndex >= run.textureCount)
                Broken("a polygon names texture " + std::to_string(polygon.textureIndex));
        }
    }
    if (static_cast<int32_t>(decoded.entities.size()) != run.entityCount || polygons != run.polygonCount ||
        static_cast<int32_t>(decoded.textures.size()) != run.textureCount)
        Broken("the file disagrees with the counts");
}

}  // namespace qvx::fuzz
