#include "format/qvx_writer.h"

#include <algorithm>
#include <bit>
#include <span>
#include <string_view>

#include "format/atomic_file.h"
#include "format/qvx_layout.h"
#include "math/little_endian.h"

namespace qvx {
namespace {

// Large maps write tens of megabytes: bytes are kept and written in blocks.
constexpr size_t kBlockSize = size_t{1} << 20;

void AppendI32(std::vector<uint8_t>& out, int32_t value) { AppendU32(out, static_cast<uint32_t>(value)); }

// Characters, then the terminating zero byte.
void AppendString(std::vector<uint8_t>& out, std::string_view text)
{
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}

void AppendHeader(std::vector<uint8_t>& out, const PreviewImage& preview)
{
    out.insert(out.end(), std::begin(kQvxSignature), std::end(kQvxSignature));
    AppendI32(out, kPreviewSize);
    AppendI32(out, kPreviewSize);
    for (uint32_t pixel : preview.pixels) AppendU32(out, pixel);
}

// A polygon is written whole into room made for it at once: large maps write
// millions of them.
void AppendPolygonBytes(std::vector<uint8_t>& out, const Polygon& polygon)
{
    const size_t start = out.size();
    out.resize(start + QvxBody::EncodedSize(polygon));
    uint8_t* at = out.data() + start;
    at = PutU32(at, static_cast<uint32_t>(polygon.textureIndex));
    at = PutF64(at, polygon.plane.normal.x);
    at = PutF64(at, polygon.plane.normal.y);
    at = PutF64(at, polygon.plane.normal.z);
    at = PutF64(at, polygon.plane.d);
    at = PutU32(at, static_cast<uint32_t>(polygon.VertexCount()));
    for (const PolyVertex& v : polygon.vertices) {
        at = PutF64(at, v.x);
        at = PutF64(at, v.y);
        at = PutF64(at, v.z);
        at = PutF64(at, v.u);
        at = PutF64(at, v.v);
    }
}

// The counts, the archive names (the "wad" value cut at every ';') and the
// texture names.
void AppendTables(std::vector<uint8_t>& out, int32_t entityCount, const TextureTable& textures,
                  std::string_view wadValue)
{
    const std::vector<std::string_view> wads = SplitWadValue(wadValue);
    AppendI32(out, static_cast<int32_t>(wads.size()));
    AppendI32(out, entityCount);
    AppendI32(out, textures.Count());
    for (const std::string_view wad : wads) AppendString(out, wad);
    for (const TextureEntry& texture : textures.Entries()) AppendString(out, texture.name);
}

}  // namespace

std::vector<uint8_t>& QvxBody::Block()
{
    if (blocks_.empty() || blocks_.back().size() >= kBlockSize) {
        blocks_.emplace_back();
        blocks_.back().reserve(kBlockSize + 4096);
    }
    return blocks_.back();
}

// The first property's key is left out. An entity without any property is
// written as an empty value with no further properties.
void QvxBody::BeginEntity(const std::vector<EntityProperty>& properties)
{
    if (entityCount_++ == 0) {
        for (const EntityProperty& property : properties) {
            if (property.key == "wad") {
                hasWadList_ = true;
                wadList_ = property.value;
                break;
            }
        }
    }
    AppendString(Block(), properties.empty() ? std::string_view() : std::string_view(properties[0].value));
    AppendI32(Block(), properties.empty() ? 0 : static_cast<int32_t>(properties.size()) - 1);
    for (size_t i = 1; i < properties.size(); ++i) {
        AppendString(Block(), properties[i].key);
        AppendString(Block(), properties[i].value);
    }
    // The polygon count, filled in by EndEntity.
    std::vector<uint8_t>& block = Block();
    countBlock_ = blocks_.size() - 1;
    countOffset_ = block.size();
    AppendI32(block, 0);
    polygonCount_ = 0;
}

void QvxBody::AppendPolygon(const Polygon& polygon)
{
    AppendPolygonBytes(Block(), polygon);
    ++polygonCount_;
}

void QvxBody::AppendPacked(std::vector<uint8_t>& pack, size_t polygons)
{
    polygonCount_ += static_cast<int32_t>(polygons);
    if (pack.size() >= kBlockSize) {
        blocks_.push_back(std::move(pack));
        pack = {};
        return;
    }
    std::span<const uint8_t> packed = pack;
    while (!packed.empty()) {
        std::vector<uint8_t>& block = Block();
        const size_t room = std::max(block.capacity() - block.size(), size_t{1});
        const size_t part = std::min(room, packed.size());
        block.insert(block.end(), packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(part));
        packed = packed.subspan(part);
    }
}

size_t QvxBody::EncodedSize(const Polygon& polygon)
{
    return kQvxPolygonFixedSize + kQvxVertexSize * polygon.vertices.size();
}

void QvxBody::Pack(const Polygon& polygon, std::vector<uint8_t>& packed)
{
    AppendPolygonBytes(packed, polygon);
}

void QvxBody::EndEntity()
{
    StoreU32(blocks_[countBlock_], countOffset_, static_cast<uint32_t>(polygonCount_));
}

void QvxBody::Append(const Entity& entity)
{
    BeginEntity(entity.properties);
    for (const Polygon& polygon : entity.polygons) AppendPolygon(polygon);
    EndEntity();
}

std::vector<uint8_t> EncodeCompiledMap(const CompiledMap& map, const PreviewImage& preview)
{
    QvxBody body;
    for (const Entity& entity : map.entities) body.Append(entity);
    return EncodeCompiledMap(body, map.textures, preview);
}

std::vector<uint8_t> EncodeCompiledMap(const QvxBody& body, const TextureTable& textures,
                                       const PreviewImage& preview)
{
    std::vector<uint8_t> bytes;
    AppendHeader(bytes, preview);
    if (const std::string* wad = body.WadList()) {
        AppendTables(bytes, body.EntityCount(), textures, *wad);
        for (const std::vector<uint8_t>& block : body.Blocks())
            bytes.insert(bytes.end(), block.begin(), block.end());
    }
    return bytes;
}

namespace {

void ReportUnwritable(const std::string& outputName, const std::string& reason, Console& console)
{
    Finding finding;
    finding.kind = FindingKind::OutputUnwritable;
    finding.file = FileForMessage(outputName);
    finding.message = "cannot write the output: " + reason;
    console.Report(finding);
}

}  // namespace

WriteOutcome WriteCompiledMap(const QvxBody& body, const TextureTable& textures, const PreviewImage& preview,
                              const std::string& outputName, Console& console,
                              const std::vector<InputFile>& inputs)
{
    const std::string failure = "Error writing " + outputName + "!";
    AtomicFile file;
    if (!file.Open(outputName, inputs)) {
        console.Line(failure);
        ReportUnwritable(outputName, file.Error(), console);
        return WriteOutcome::Failed;
    }

    std::vector<uint8_t> head;
    AppendHeader(head, preview);
    const std::string* wad = body.WadList();
    if (wad == nullptr) {
        console.Line("Unable to find WAD files used in map!");
        Finding finding;
        if (body.EntityCount() == 0) {
            finding.kind = FindingKind::NoWadList;
            finding.message =
                "the map holds no entity, so no \"wad\" property lists its texture archives: the "
                "output holds only the header and the preview";
        } else {
            finding = NoWadListFinding(
                " (\"wad\" \"a.wad;b.wad\"): the output holds only the header and the preview");
        }
        console.Report(finding);
    } else {
        AppendTables(head, body.EntityCount(), textures, *wad);
    }
    file.Write(head);
    if (wad != nullptr) {
        for (const std::vector<uint8_t>& block : body.Blocks()) file.Write(block);
    }
    if (!file.Commit()) {
        console.Line(failure);
        ReportUnwritable(outputName, file.Error(), console);
        return WriteOutcome::Failed;
    }
    return wad != nullptr ? WriteOutcome::Written : WriteOutcome::NoWadList;
}

WriteOutcome WriteCompiledMap(const CompiledMap& map, const PreviewImage& preview,
                              const std::string& outputName, Console& console)
{
    QvxBody body;
    for (const Entity& entity : map.entities) body.Append(entity);
    return WriteCompiledMap(body, map.textures, preview, outputName, console);
}

}  // namespace qvx
