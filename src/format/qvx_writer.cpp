#include "format/qvx_writer.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <iterator>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>
#include <thread>

#include "format/atomic_file.h"
#include "format/qvx_layout.h"
#include "math/little_endian.h"

namespace qvx {
namespace {

// Large maps write tens of megabytes: bytes are kept and written in blocks.
constexpr size_t kBlockSize = size_t{1} << 20;
// A block is begun with room for a little more, so that the polygons that
// fill it seldom make it grow.
constexpr size_t kBlockRoom = kBlockSize + 4096;

// The cast keeps the two's complement bits: -1 goes out as four FF bytes.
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
    // The pixels written in one go: room for all of them at once.
    const size_t start = out.size();
    out.resize(start + preview.pixels.size() * sizeof(uint32_t));
    uint8_t* at = out.data() + start;
    for (const uint32_t pixel : preview.pixels) at = PutU32(at, pixel);
}

// A polygon is written whole into room made for it at once: large maps write
// millions of them.
void AppendPolygonBytes(std::vector<uint8_t>& out, const Polygon& polygon)
{
    // The pointer is taken only after the resize, which may move the buffer. The writes below must
    // then fill exactly EncodedSize bytes: 4 + 4 * 8 + 4 = 40 fixed ones and 5 * 8 = 40 per
    // vertex, so a polygon of four vertices takes 200.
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
    // The names are split before anything is written because all three counts stand ahead of both
    // lists.
    const std::vector<std::string_view> wads = SplitWadValue(wadValue);
    AppendI32(out, static_cast<int32_t>(wads.size()));
    AppendI32(out, entityCount);
    AppendI32(out, textures.Count());
    for (const std::string_view wad : wads) AppendString(out, wad);
    for (const TextureEntry& texture : textures.Entries()) AppendString(out, texture.name);
}

}  // namespace

// Blocks on their way to the scratch file, written in the order sent by a
// thread of their own. Memory holds at most kInFlight of them besides the one
// being filled: a sender waits while that many are unwritten. From the first
// write that fails, none is written any more; Drain hands those left back.
class QvxBody::ScratchWriter {
   public:
    explicit ScratchWriter(const OsFile& scratch) : scratch_(scratch), thread_([this] { Run(); }) {}
    ScratchWriter(const ScratchWriter&) = delete;
    ScratchWriter& operator=(const ScratchWriter&) = delete;
    ~ScratchWriter()
    {
        {
            const std::lock_guard lock(mutex_);
            stop_ = true;
        }
        work_.notify_one();
        thread_.join();
    }

    // Takes the bytes, to be written after those sent before: false, `block`
    // as it was, once a write has failed.
    bool Send(std::vector<uint8_t>& block)
    {
        std::unique_lock lock(mutex_);
        moved_.wait(lock, [&] { return failed_ || queue_.size() < kInFlight; });
        if (failed_) return false;
        queue_.push_back(std::move(block));
        block = {};
        work_.notify_one();
        return true;
    }

    // The room of a block written, emptied, when there is one.
    std::vector<uint8_t> Room()
    {
        const std::lock_guard lock(mutex_);
        if (rooms_.empty()) return {};
        std::vector<uint8_t> room = std::move(rooms_.back());
        rooms_.pop_back();
        return room;
    }

    // Waits until every block sent is written or a write failed: the bytes
    // written, and the blocks not written, in order.
    std::vector<std::vector<uint8_t>> Drain(uint64_t& written)
    {
        std::unique_lock lock(mutex_);
        moved_.wait(lock, [&] { return failed_ || queue_.empty(); });
        written = written_;
        std::vector<std::vector<uint8_t>> left(std::make_move_iterator(queue_.begin()),
                                               std::make_move_iterator(queue_.end()));
        queue_.clear();
        return left;
    }

    // Closing a large file takes the system a while (its pages are let go):
    // done on this thread, while the caller goes on.
    void Close(OsFile file)
    {
        {
            const std::lock_guard lock(mutex_);
            toClose_ = std::move(file);
        }
        work_.notify_one();
    }

   private:
    static constexpr size_t kInFlight = 4;
    static constexpr size_t kRoomsKept = 2;

    void Run()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            work_.wait(lock, [&] { return stop_ || toClose_.IsOpen() || (!failed_ && !queue_.empty()); });
            // A body let go unwritten (the run failed) needs no more bytes.
            if (stop_) return;
            if (toClose_.IsOpen()) {
                OsFile file = std::move(toClose_);
                lock.unlock();
                (void)file.Close();
                lock.lock();
            } else if (!failed_ && !queue_.empty()) {
                // The front stays queued while it is written (a deque's
                // elements stay where they are as others are added), so that
                // a failure leaves it first among those handed back.
                std::vector<uint8_t>& block = queue_.front();
                const uint64_t at = written_;
                lock.unlock();
                const int error = WriteAt(scratch_, at, block.data(), block.size());
                lock.lock();
                if (error != 0) {
                    failed_ = true;
                } else {
                    written_ += block.size();
                    if (block.capacity() <= kBlockRoom && rooms_.size() < kRoomsKept) {
                        block.clear();
                        rooms_.push_back(std::move(block));
                    }
                    queue_.pop_front();
                }
                moved_.notify_all();
            }
        }
    }

    const OsFile& scratch_;
    std::mutex mutex_;
    std::condition_variable work_;   // for the thread: a block, a file to close, the end
    std::condition_variable moved_;  // for the sender: a block written, or a failure
    std::deque<std::vector<uint8_t>> queue_;
    std::vector<std::vector<uint8_t>> rooms_;
    uint64_t written_ = 0;
    bool failed_ = false;
    bool stop_ = false;
    OsFile toClose_;
    std::thread thread_;  // last, so that everything it uses exists first
};

QvxBody::QvxBody() = default;

QvxBody::QvxBody(std::string outputName, bool writeAside)
    : outputName_(std::move(outputName)), writeAside_(writeAside)
{
}

QvxBody::~QvxBody() = default;

std::vector<uint8_t>& QvxBody::Block()
{
    if (blocks_.empty() || blocks_.back().size() >= kBlockSize) {
        // The scratch file is made with the first full block: a body of one
        // block never needs it.
        if (!blocks_.empty()) Spill();
        if (blocks_.empty() || blocks_.back().size() >= kBlockSize) {
            blocks_.emplace_back();
            blocks_.back().reserve(kBlockRoom);
        }
    }
    return blocks_.back();
}

bool QvxBody::ScratchReady()
{
    if (scratchTried_) return scratch_.IsOpen() && !scratchFailed_;
    scratchTried_ = true;
    if (outputName_.empty()) return false;
    // A folder is not written at all, a device or a pipe directly: a scratch
    // file would serve nothing there. Nor where the name cannot be examined.
    int error = 0;
    const std::optional<FileInfo> info = FileInfoOf(outputName_, error);
    if (info ? info->type != FileType::Regular : error != ENOENT) return false;
    scratch_ = MakeScratchFile(FolderOfName(outputName_), error);
    return scratch_.IsOpen();
}

bool QvxBody::SpillBytes(std::vector<uint8_t>& bytes)
{
    // Whatever a failed write left in the file lies past the bytes counted,
    // and is never read.
    const size_t size = bytes.size();
    if (writer_ ? !writer_->Send(bytes) : WriteAt(scratch_, spilled_, bytes.data(), size) != 0) {
        scratchFailed_ = true;
        return false;
    }
    spilled_ += size;
    return true;
}

bool QvxBody::Spill()
{
    if (!ScratchReady()) return false;
    if (writeAside_) {
        // Where no thread can be started, the blocks are written here.
        writeAside_ = false;
        try {
            writer_ = std::make_unique<ScratchWriter>(scratch_);
        } catch (const std::system_error&) {
        }
    }
    size_t sent = 0;
    for (; sent < blocks_.size(); ++sent) {
        const uint64_t at = spilled_;
        if (!SpillBytes(blocks_[sent])) break;
        if (firstBlock_ + sent == countBlock_) countInScratch_ = at + countOffset_;
    }
    if (sent == 0) return blocks_.empty();
    // The room of the last block sent is used again for the next one.
    std::vector<uint8_t> room;
    if (sent == blocks_.size() && blocks_.back().capacity() <= kBlockRoom) room = std::move(blocks_.back());
    blocks_.erase(blocks_.begin(), blocks_.begin() + static_cast<std::ptrdiff_t>(sent));
    firstBlock_ += sent;
    if (!blocks_.empty()) return false;
    if (room.capacity() == 0 && writer_) room = writer_->Room();
    if (room.capacity() > 0) {
        room.clear();
        blocks_.push_back(std::move(room));
    }
    return true;
}

const std::string* QvxBody::WadListOf(const std::vector<EntityProperty>& properties)
{
    for (const EntityProperty& property : properties)
        if (property.key == "wad") return &property.value;
    return nullptr;
}

// The first property's key is left out. An entity without any property is
// written as an empty value with no further properties.
void QvxBody::BeginEntity(const std::vector<EntityProperty>& properties)
{
    if (entityCount_++ == 0) {
        if (const std::string* wad = WadListOf(properties)) {
            hasWadList_ = true;
            wadList_ = *wad;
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
    countBlock_ = firstBlock_ + blocks_.size() - 1;
    countOffset_ = block.size();
    AppendI32(block, 0);
    polygonCount_ = 0;
}

void QvxBody::AppendPacked(std::vector<uint8_t>& pack, size_t polygons)
{
    polygonCount_ += static_cast<int32_t>(polygons);
    if (pack.size() >= kBlockSize) {
        // The earlier blocks must go first to keep the order. If they or the pack cannot be sent,
        // the pack is queued behind whatever is still held.
        if (!Spill() || !SpillBytes(pack)) blocks_.push_back(std::move(pack));
        pack = {};
        return;
    }
    std::span<const uint8_t> packed = pack;
    while (!packed.empty()) {
        std::vector<uint8_t>& block = Block();
        // At least one byte is taken each time round, so the loop ends even if a block has no
        // spare capacity. With a capacity of 1,052,672 and 1,048,000 bytes used, a pack of 10,000
        // puts 4,672 here and 5,328 in the next block.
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

// Overwrites the zero left by BeginEntity if its block is still in memory. Otherwise the count is
// queued; entities end in file order, so lateCounts_ stays sorted by offset, as ForEachPart needs.
void QvxBody::EndEntity()
{
    const auto count = static_cast<uint32_t>(polygonCount_);
    if (countBlock_ >= firstBlock_)
        StoreU32(blocks_[static_cast<size_t>(countBlock_ - firstBlock_)], countOffset_, count);
    else
        lateCounts_.emplace_back(countInScratch_, count);
}

// The bytes in order: stretches of the scratch file (`fromScratch(offset,
// size)`) and bytes in memory (`fromMemory(bytes)`), the counts that came
// late in place. Stops at the first that returns false.
template <class FromScratch, class FromMemory>
bool QvxBody::ForEachPart(FromScratch&& fromScratch, FromMemory&& fromMemory) const
{
    // `at` is the next scratch byte to hand out, and each late count replaces the four zero bytes
    // at its offset. With 1000 bytes spilled and a count at 300, the parts are 0 to 300, the
    // count, then 304 to 1000. The count's span points at a local array, so the receiver must
    // finish with it before returning.
    uint64_t at = 0;
    for (const auto& [offset, count] : lateCounts_) {
        uint8_t bytes[4];
        PutU32(bytes, count);
        if (!fromScratch(at, offset - at) || !fromMemory(std::span<const uint8_t>(bytes))) return false;
        at = offset + sizeof bytes;
    }
    // The length is zero when nothing was spilled, so `fromScratch` has to accept an empty
    // stretch.
    if (!fromScratch(at, spilled_ - at)) return false;
    for (const std::vector<uint8_t>& block : blocks_) {
        if (!fromMemory(std::span<const uint8_t>(block))) return false;
    }
    return true;
}

void QvxBody::Settle()
{
    if (!writer_) return;
    uint64_t written = 0;
    std::vector<std::vector<uint8_t>> left = writer_->Drain(written);
    if (left.empty()) return;
    // The blocks not written come back before those held since, with the
    // counts that came late into them.
    const auto late =
        std::lower_bound(lateCounts_.begin(), lateCounts_.end(), std::pair<uint64_t, uint32_t>(written, 0));
    auto next = late;
    uint64_t at = written;
    for (std::vector<uint8_t>& block : left) {
        for (; next != lateCounts_.end() && next->first < at + block.size(); ++next)
            StoreU32(block, static_cast<size_t>(next->first - at), next->second);
        at += block.size();
    }
    lateCounts_.erase(late, next);
    firstBlock_ -= left.size();
    blocks_.insert(blocks_.begin(), std::make_move_iterator(left.begin()),
                   std::make_move_iterator(left.end()));
    spilled_ = written;
    scratchFailed_ = true;
}

void QvxBody::WriteTo(AtomicFile& file)
{
    Settle();
    ForEachPart(
        [&](uint64_t offset, uint64_t size) {
            file.Copy(scratch_, offset, size);
            return true;
        },
        [&](std::span<const uint8_t> bytes) {
            file.Write(bytes);
            return true;
        });
    if (writer_) writer_->Close(std::move(scratch_));
}

bool QvxBody::AppendTo(std::vector<uint8_t>& bytes)
{
    Settle();
    return ForEachPart(
        [&](uint64_t offset, uint64_t size) {
            if (size == 0) return true;
            const size_t start = bytes.size();
            bytes.resize(start + static_cast<size_t>(size));
            size_t got = 0;
            int error = 0;
            return ReadAt(scratch_, offset, bytes.data() + start, static_cast<size_t>(size), got, error) &&
                   got == size;
        },
        [&](std::span<const uint8_t> part) {
            bytes.insert(bytes.end(), part.begin(), part.end());
            return true;
        });
}

std::vector<uint8_t> EncodeCompiledMap(QvxBody& body, const TextureTable& textures,
                                       const PreviewImage& preview)
{
    std::vector<uint8_t> bytes;
    AppendHeader(bytes, preview);
    if (const std::string* wad = body.WadList()) {
        AppendTables(bytes, body.EntityCount(), textures, *wad);
        if (!body.AppendTo(bytes)) return {};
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

WriteOutcome WriteCompiledMap(QvxBody& body, const TextureTable& textures, const PreviewImage& preview,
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
    if (wad != nullptr) body.WriteTo(file);
    if (!file.Commit()) {
        console.Line(failure);
        ReportUnwritable(outputName, file.Error(), console);
        return WriteOutcome::Failed;
    }
    return wad != nullptr ? WriteOutcome::Written : WriteOutcome::NoWadList;
}

}  // namespace qvx
