#include "output/qvx_writer.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "model/console.h"

namespace qvx {
namespace {

constexpr uint8_t kSignature[4] = {'Q', 'V', 'X', 3};
// Large maps write tens of megabytes; one system call per field would crawl.
constexpr size_t kFlushThreshold = size_t{1} << 20;
constexpr int kTempNameAttempts = 1000;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

class ByteSink {
   public:
    explicit ByteSink(std::FILE* file) : file_(file) { buffer_.reserve(kFlushThreshold); }

    void Byte(uint8_t value)
    {
        buffer_.push_back(value);
        if (buffer_.size() >= kFlushThreshold) Flush();
    }
    void U32(uint32_t value)
    {
        for (int shift = 0; shift < 32; shift += 8) Byte(static_cast<uint8_t>(value >> shift));
    }
    void I32(int32_t value) { U32(static_cast<uint32_t>(value)); }
    void F64(double value)
    {
        const uint64_t bits = std::bit_cast<uint64_t>(value);
        for (int shift = 0; shift < 64; shift += 8) Byte(static_cast<uint8_t>(bits >> shift));
    }
    // Characters, then the terminating zero byte.
    void String(std::string_view text)
    {
        for (char c : text) Byte(static_cast<uint8_t>(c));
        Byte(0);
    }

    // True when every byte reached the file.
    bool Finish()
    {
        Flush();
        return !failed_ && std::fflush(file_) == 0;
    }

   private:
    void Flush()
    {
        if (!failed_ && !buffer_.empty() &&
            std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) {
            failed_ = true;
        }
        buffer_.clear();
    }

    std::FILE* file_;
    std::vector<uint8_t> buffer_;
    bool failed_ = false;
};

// The file being written. A regular file is built under a temporary name in
// the target's folder (a rename within one file system is atomic) and moved
// over the target only once complete; the temporary file is removed unless
// committed. A device or a pipe (/dev/null, say) cannot be replaced and is
// written to directly.
class OutputFile {
   public:
    ~OutputFile()
    {
        file_.reset();
        if (!tempPath_.empty() && !committed_) std::remove(tempPath_.c_str());
    }

    bool Open(const std::filesystem::path& target)
    {
        std::error_code error;
        const std::filesystem::file_status status = std::filesystem::status(target, error);
        if (std::filesystem::is_directory(status)) return false;
        if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
            direct_ = true;
            file_.reset(std::fopen(target.string().c_str(), "wb"));
            return file_ != nullptr;
        }
        // A file that may not be written to is not replaced either.
        if (std::filesystem::exists(status) && !FileHandle(std::fopen(target.string().c_str(), "ab")))
            return false;

        const std::filesystem::path folder = target.parent_path();
        for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
            std::string candidate = (folder / (".qvxc-" + std::to_string(attempt) + ".tmp")).string();
            errno = 0;
            file_.reset(std::fopen(candidate.c_str(), "wbx"));
            if (file_) {
                tempPath_ = std::move(candidate);
                return true;
            }
            if (errno != EEXIST) return false;
        }
        return false;
    }

    std::FILE* Get() const { return file_.get(); }

    bool Commit(const std::filesystem::path& target)
    {
        // The bytes reach the disk before the name does, so that a crash
        // leaves the old file or the new one, never an empty one.
        const bool synced = direct_ || (std::fflush(file_.get()) == 0 && ::fsync(fileno(file_.get())) == 0);
        const bool closed = std::fclose(file_.release()) == 0;
        if (!closed || !synced || direct_) return closed && synced;
        std::error_code error;
        // A replaced file keeps its permissions.
        const std::filesystem::file_status old = std::filesystem::status(target, error);
        if (!error && std::filesystem::is_regular_file(old)) {
            std::filesystem::permissions(tempPath_, old.permissions(), error);
        }
        std::filesystem::rename(tempPath_, target, error);
        committed_ = !error;
        return committed_;
    }

   private:
    FileHandle file_;
    std::string tempPath_;
    bool direct_ = false;
    bool committed_ = false;
};

// Writing through a symbolic link updates the file it points to rather than
// replacing the link.
std::filesystem::path ResolveTarget(const char* outputName)
{
    std::filesystem::path target(outputName);
    std::error_code error;
    if (std::filesystem::is_symlink(target, error)) {
        std::filesystem::path real = std::filesystem::weakly_canonical(target, error);
        if (!error) return real;
    }
    return target;
}

// Only the first entity is searched, and the key must match exactly.
const EntityProperty* FindWadList(const Entity* entities)
{
    if (entities == nullptr) return nullptr;
    for (const EntityProperty* p = entities->properties.get(); p != nullptr; p = p->next.get()) {
        if (p->key == "wad") return p;
    }
    return nullptr;
}

void WriteWadNames(ByteSink& sink, std::string_view value)
{
    for (char c : value) {
        if (c == ';') {
            sink.Byte(0);
        } else {
            sink.Byte(static_cast<uint8_t>(c));
        }
    }
    sink.Byte(0);
}

void WritePolygon(ByteSink& sink, const Polygon& polygon)
{
    sink.I32(polygon.textureIndex);
    sink.F64(polygon.plane.normal.x);
    sink.F64(polygon.plane.normal.y);
    sink.F64(polygon.plane.normal.z);
    sink.F64(polygon.plane.d);
    sink.I32(static_cast<int32_t>(polygon.vertices.size()));
    for (const PolyVertex& v : polygon.vertices) {
        sink.F64(v.x);
        sink.F64(v.y);
        sink.F64(v.z);
        sink.F64(v.u);
        sink.F64(v.v);
    }
}

// The first property's key is left out. An entity without any property is
// written as an empty value with no further properties.
void WriteEntity(ByteSink& sink, const Entity& entity)
{
    const EntityProperty* first = entity.properties.get();
    sink.String(first != nullptr ? std::string_view(first->value) : std::string_view());
    const int32_t propertyCount = entity.PropertyCount();
    sink.I32(propertyCount > 0 ? propertyCount - 1 : 0);
    for (const EntityProperty* p = first != nullptr ? first->next.get() : nullptr; p != nullptr;
         p = p->next.get()) {
        sink.String(p->key);
        sink.String(p->value);
    }
    sink.I32(entity.PolygonCount());
    for (const Polygon* p = entity.polygons.get(); p != nullptr; p = p->next.get()) WritePolygon(sink, *p);
}

void WriteBody(ByteSink& sink, const Entity* entities, const TextureEntry* textures,
               const std::string& wadValue)
{
    sink.I32(static_cast<int32_t>(std::count(wadValue.begin(), wadValue.end(), ';')) + 1);
    sink.I32(ChainCount(entities));
    sink.I32(ChainCount(textures));
    WriteWadNames(sink, wadValue);
    for (const TextureEntry* t = textures; t != nullptr; t = t->next.get()) {
        sink.String(std::string_view(t->name, strnlen(t->name, sizeof(t->name))));
    }
    for (const Entity* e = entities; e != nullptr; e = e->next.get()) WriteEntity(sink, *e);
}

}  // namespace

WriteOutcome WriteCompiledMap(const Entity* entities, const TextureEntry* textures, const char* outputName,
                              const PreviewImage& preview)
{
    const std::filesystem::path target = ResolveTarget(outputName);
    const std::string failure = std::string("Error writing ") + outputName + "!";
    OutputFile file;
    if (!file.Open(target)) {
        ConsoleLine(failure);
        return WriteOutcome::Failed;
    }

    ByteSink sink(file.Get());
    for (uint8_t b : kSignature) sink.Byte(b);
    sink.I32(kPreviewSize);
    sink.I32(kPreviewSize);
    for (uint32_t pixel : preview.pixels) sink.U32(pixel);

    const EntityProperty* wad = FindWadList(entities);
    if (wad == nullptr) {
        ConsoleLine("Unable to find WAD files used in map!");
    } else {
        WriteBody(sink, entities, textures, wad->value);
    }

    if (!sink.Finish() || !file.Commit(target)) {
        ConsoleLine(failure);
        return WriteOutcome::Failed;
    }
    return wad != nullptr ? WriteOutcome::Written : WriteOutcome::NoWadList;
}

}  // namespace qvx
