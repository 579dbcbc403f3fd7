#include "format/qvx_writer.h"

#include <algorithm>
#include <string_view>

#include "format/atomic_file.h"
#include "format/qvx_layout.h"
#include "math/little_endian.h"

namespace qvx {
namespace {

// Large maps write tens of megabytes: the bytes go to the file in blocks.
constexpr size_t kFlushThreshold = size_t{1} << 20;

// Collects bytes and hands them on in large blocks.
class ByteSink {
   public:
    explicit ByteSink(AtomicFile* file) : file_(file) { buffer_.reserve(kFlushThreshold + 4096); }

    void Byte(uint8_t value) { buffer_.push_back(value); }
    void U32(uint32_t value) { AppendU32(buffer_, value); }
    void I32(int32_t value) { AppendU32(buffer_, static_cast<uint32_t>(value)); }
    void F64(double value) { AppendF64(buffer_, value); }
    // Characters, then the terminating zero byte.
    void String(std::string_view text)
    {
        buffer_.insert(buffer_.end(), text.begin(), text.end());
        buffer_.push_back(0);
    }
    // Called between records, so a block never waits for more than one.
    void MaybeFlush()
    {
        if (file_ != nullptr && buffer_.size() >= kFlushThreshold) Flush();
    }
    void Flush()
    {
        if (file_ != nullptr) file_->Write(buffer_);
        buffer_.clear();
    }
    std::vector<uint8_t> Take() { return std::move(buffer_); }

   private:
    AtomicFile* file_;
    std::vector<uint8_t> buffer_;
};

void WriteHeader(ByteSink& sink, const PreviewImage& preview)
{
    for (uint8_t b : kQvxSignature) sink.Byte(b);
    sink.I32(kPreviewSize);
    sink.I32(kPreviewSize);
    for (uint32_t pixel : preview.pixels) sink.U32(pixel);
}

void WritePolygon(ByteSink& sink, const Polygon& polygon)
{
    sink.I32(polygon.textureIndex);
    sink.F64(polygon.plane.normal.x);
    sink.F64(polygon.plane.normal.y);
    sink.F64(polygon.plane.normal.z);
    sink.F64(polygon.plane.d);
    sink.I32(polygon.VertexCount());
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
    const std::vector<EntityProperty>& properties = entity.properties;
    sink.String(properties.empty() ? std::string_view() : std::string_view(properties[0].value));
    sink.I32(properties.empty() ? 0 : static_cast<int32_t>(properties.size()) - 1);
    for (size_t i = 1; i < properties.size(); ++i) {
        sink.String(properties[i].key);
        sink.String(properties[i].value);
        sink.MaybeFlush();
    }
    sink.I32(static_cast<int32_t>(entity.polygons.size()));
    for (const Polygon& polygon : entity.polygons) {
        WritePolygon(sink, polygon);
        sink.MaybeFlush();
    }
}

void WriteBody(ByteSink& sink, const CompiledMap& map, std::string_view wadValue)
{
    sink.I32(static_cast<int32_t>(std::count(wadValue.begin(), wadValue.end(), ';')) + 1);
    sink.I32(static_cast<int32_t>(map.entities.size()));
    sink.I32(map.textures.Count());
    for (char c : wadValue) sink.Byte(c == ';' ? uint8_t{0} : static_cast<uint8_t>(c));
    sink.Byte(0);
    for (const TextureEntry& texture : map.textures.Entries()) sink.String(texture.name);
    for (const Entity& entity : map.entities) WriteEntity(sink, entity);
}

}  // namespace

const EntityProperty* FindWadList(const CompiledMap& map)
{
    if (map.entities.empty()) return nullptr;
    for (const EntityProperty& property : map.entities.front().properties) {
        if (property.key == "wad") return &property;
    }
    return nullptr;
}

std::vector<uint8_t> EncodeCompiledMap(const CompiledMap& map, const PreviewImage& preview)
{
    ByteSink sink(nullptr);
    WriteHeader(sink, preview);
    if (const EntityProperty* wad = FindWadList(map)) WriteBody(sink, map, wad->value);
    return sink.Take();
}

WriteOutcome WriteCompiledMap(const CompiledMap& map, const PreviewImage& preview, const std::string& outputName,
                              Console& console)
{
    const std::string failure = "Error writing " + outputName + "!";
    AtomicFile file;
    if (!file.Open(outputName)) {
        console.Line(failure);
        return WriteOutcome::Failed;
    }

    ByteSink sink(&file);
    WriteHeader(sink, preview);
    const EntityProperty* wad = FindWadList(map);
    if (wad == nullptr) {
        console.Line("Unable to find WAD files used in map!");
    } else {
        WriteBody(sink, map, wad->value);
    }
    sink.Flush();
    if (!file.Commit()) {
        console.Line(failure);
        return WriteOutcome::Failed;
    }
    return wad != nullptr ? WriteOutcome::Written : WriteOutcome::NoWadList;
}

}  // namespace qvx
