// Writing the compiled map file (layout in qvx_layout.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "console/console.h"
#include "format/atomic_file.h"
#include "model/model.h"
#include "model/preview_image.h"

namespace qvx {

enum class WriteOutcome : int {
    Written = 0,    // the whole file is in place
    NoWadList = 1,  // the file holds only the signature and the preview
    Failed = 2,     // nothing was written; an existing file is unchanged
};

// The entities of a compiled map encoded as they are appended, so that a large
// map holds its output once, as bytes, instead of as polygons.
class QvxBody {
   public:
    // Encodes the entity; the first entity's "wad" value is noted.
    void Append(const Entity& entity);

    // The same in steps, for polygons that are encoded as they are made.
    void BeginEntity(const std::vector<EntityProperty>& properties);
    void AppendPolygon(const Polygon& polygon);
    // Polygons encoded elsewhere by Pack (on any thread), `polygons` of them.
    // A pack of a block's size or more is kept as it is, as a block of its
    // own, and taken out of `packed`.
    void AppendPacked(std::vector<uint8_t>& packed, size_t polygons);
    void EndEntity();

    // Appends the polygon's encoding to `packed`: EncodedSize bytes.
    static void Pack(const Polygon& polygon, std::vector<uint8_t>& packed);
    static size_t EncodedSize(const Polygon& polygon);

    int32_t EntityCount() const { return entityCount_; }
    // The first entity's "wad" value (the key must match exactly), or null.
    const std::string* WadList() const { return hasWadList_ ? &wadList_ : nullptr; }
    // The encoded entities, in blocks.
    const std::vector<std::vector<uint8_t>>& Blocks() const { return blocks_; }

   private:
    std::vector<uint8_t>& Block();

    int32_t entityCount_ = 0;
    bool hasWadList_ = false;
    std::string wadList_;
    std::vector<std::vector<uint8_t>> blocks_;
    // Where the open entity's polygon count goes, and the count so far.
    size_t countBlock_ = 0;
    size_t countOffset_ = 0;
    int32_t polygonCount_ = 0;
};

// Builds the file beside the target and moves it over the target only once it
// is complete (AtomicFile). Prints its own lines.
// The output is refused when it is one of `inputs`.
WriteOutcome WriteCompiledMap(const QvxBody& body, const TextureTable& textures, const PreviewImage& preview,
                              const std::string& outputName, Console& console,
                              const std::vector<InputFile>& inputs = {});
WriteOutcome WriteCompiledMap(const CompiledMap& map, const PreviewImage& preview,
                              const std::string& outputName, Console& console);

// The whole file in memory: header and preview, then the body when the map
// has a "wad" list.
std::vector<uint8_t> EncodeCompiledMap(const CompiledMap& map, const PreviewImage& preview);
std::vector<uint8_t> EncodeCompiledMap(const QvxBody& body, const TextureTable& textures,
                                       const PreviewImage& preview);

}  // namespace qvx
