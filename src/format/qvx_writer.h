// Writing the compiled map file (layout in qvx_layout.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "console/console.h"
#include "format/atomic_file.h"
#include "model/model.h"
#include "model/preview_image.h"
#include "platform/platform.h"

namespace qvx {

enum class WriteOutcome : int {
    Written = 0,    // the whole file is in place
    NoWadList = 1,  // the file holds only the signature and the preview
    Failed = 2,     // nothing was written; an existing file is unchanged
};

// The entities of a compiled map encoded as they are appended, so that a large
// map holds its output once, as bytes, instead of as polygons.
//
// The bytes go into blocks of 1 MiB. A body made for an output sends every
// full block to a scratch file in the output's folder (MakeScratchFile) as
// the next one begins, so memory holds one block, not the output. Where no
// scratch file can be made (the folder is missing or cannot be written to, the
// output is a folder, a device or a pipe), and from the first write to it that
// fails (a full disk), the blocks stay in memory instead: the file written is
// the same either way.
//
// A body that writes aside hands its full blocks to a thread of its own that
// writes them to the scratch file in order, so that the entities appended
// meanwhile do not wait on the disk: a few blocks at most wait for it, and
// whoever appends waits only when the disk falls that far behind. A write
// that fails there gives its block and those behind it back to memory.
class QvxBody {
   public:
    // Everything in memory.
    QvxBody();
    // Blocks beyond the first go to a scratch file beside `outputName`,
    // written by a thread of the body's own when `writeAside`.
    explicit QvxBody(std::string outputName, bool writeAside = false);
    QvxBody(const QvxBody&) = delete;
    QvxBody& operator=(const QvxBody&) = delete;
    ~QvxBody();

    // An entity's properties (the first entity's "wad" value is noted), then
    // its polygons, then its end, which fills in their count.
    void BeginEntity(const std::vector<EntityProperty>& properties);
    // Polygons encoded elsewhere by Pack (on any thread), `polygons` of them.
    // A pack of a block's size or more is a block of its own as it is (and
    // goes to the scratch file at once, where there is one); it is taken out
    // of `packed`.
    void AppendPacked(std::vector<uint8_t>& packed, size_t polygons);
    void EndEntity();

    // Appends the polygon's encoding to `packed`: EncodedSize bytes.
    static void Pack(const Polygon& polygon, std::vector<uint8_t>& packed);
    static size_t EncodedSize(const Polygon& polygon);

    int32_t EntityCount() const { return entityCount_; }
    // The first entity's "wad" value (the key must match exactly), or null.
    const std::string* WadList() const { return hasWadList_ ? &wadList_ : nullptr; }
    // The "wad" value the file takes from these properties when they are the
    // first entity's, or null: the one rule for whether a map has its list.
    static const std::string* WadListOf(const std::vector<EntityProperty>& properties);

    // The encoded entities in order, into the file; a failure (to read the
    // scratch file back, too) shows at its Commit. Nothing is appended after
    // it, and the body is written once: the scratch file is let go, on the
    // body's own thread when it has one, while the file is brought to the
    // disk.
    void WriteTo(AtomicFile& file);
    // The same appended to `bytes`; false when the scratch file cannot be read
    // back. Nothing is appended after it.
    bool AppendTo(std::vector<uint8_t>& bytes);

   private:
    class ScratchWriter;

    std::vector<uint8_t>& Block();
    bool ScratchReady();
    // The blocks held go to the scratch file, in order, as long as it takes
    // them; true when all did.
    bool Spill();
    // Sent to the scratch file (the writer takes the bytes): false, `bytes`
    // as it was, once a write there has failed.
    bool SpillBytes(std::vector<uint8_t>& bytes);
    // Every block sent is in the scratch file, or back in memory.
    void Settle();
    template <class FromScratch, class FromMemory>
    bool ForEachPart(FromScratch&& fromScratch, FromMemory&& fromMemory) const;

    int32_t entityCount_ = 0;
    bool hasWadList_ = false;
    std::string wadList_;

    // The body's bytes: the first `spilled_` sent to the scratch file (all
    // there once Settle has run), then the blocks held, blocks_[i] being
    // block number firstBlock_ + i.
    std::string outputName_;  // empty: no scratch file
    OsFile scratch_;
    bool scratchTried_ = false;
    bool scratchFailed_ = false;
    uint64_t spilled_ = 0;
    std::vector<std::vector<uint8_t>> blocks_;
    uint64_t firstBlock_ = 0;
    // Where the open entity's polygon count goes (block number and offset, and
    // its offset in the scratch file once its block is there), and the count
    // so far.
    uint64_t countBlock_ = 0;
    size_t countOffset_ = 0;
    uint64_t countInScratch_ = 0;
    int32_t polygonCount_ = 0;
    // Counts whose block was in the scratch file before their entity ended:
    // offset there and value, put in place as the bytes are copied out.
    std::vector<std::pair<uint64_t, uint32_t>> lateCounts_;
    // After scratch_: it writes there until it ends.
    bool writeAside_ = false;
    std::unique_ptr<ScratchWriter> writer_;
};

// Builds the file beside the target and moves it over the target only once it
// is complete (AtomicFile). Prints its own lines.
// The output is refused when it is one of `inputs`.
WriteOutcome WriteCompiledMap(QvxBody& body, const TextureTable& textures, const PreviewImage& preview,
                              const std::string& outputName, Console& console,
                              const std::vector<InputFile>& inputs = {});

// The bytes WriteCompiledMap writes, in memory: header and preview, then the
// body when the map has a "wad" list. Empty when the body's scratch file cannot
// be read back (the file is never empty: the header alone is 65,548 bytes).
std::vector<uint8_t> EncodeCompiledMap(QvxBody& body, const TextureTable& textures,
                                       const PreviewImage& preview);

}  // namespace qvx
