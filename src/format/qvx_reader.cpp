/*
 * Parses a compiled map from memory into a QvxFile and reports each fault with its byte offset and
 * the entity, polygon and vertex it lies in. Parser moves one position forward through the header,
 * the counts, the names and the entities, and its helpers test the bytes left before taking any.
 * ReadQvx stops at the first fault; ScanQvx also goes on past a bad signature or preview size, the
 * two faults that leave the position of what follows known. ReadPolygonRecords is separate: it
 * walks bare polygon records and reports no errors.
 */
#include "format/qvx_reader.h"

#include <algorithm>
#include <cstring>
#include <ostream>

#include "math/little_endian.h"

namespace qvx {
namespace {

// The smallest record of each kind: a count is believed for a reservation
// only as far as the bytes left could hold that many.
constexpr size_t kMinStringSize = 1;                       // the zero byte alone
constexpr size_t kMinPropertySize = 2 * kMinStringSize;    // key, value
// 9 bytes: an empty first value and two counts of zero.
constexpr size_t kMinEntitySize = kMinStringSize + 4 + 4;  // first value, two counts
constexpr size_t kCountsSize = 3 * 4;                      // WADs, entities, textures
constexpr size_t kPreviewBytes = 4 * size_t{kPreviewPixelCount};

// Limits memory, not the number of records read: a count of 2147483647 with 100 bytes left
// reserves 100 / 9 = 11 entities, and the loop then fails at the first record that is cut off.
// Counts have passed ReadCount, so the cast never sees a negative one.
size_t Plausible(int32_t count, size_t remaining, size_t minSize)
{
    return std::min(static_cast<size_t>(count), remaining / minSize);
}

// 64-bit on both sides: "property 2147483647 of 2147483648" counts the
// first value too, one past what a count in the file can hold.
std::string OneOf(int64_t index, int64_t count)
{
    return std::to_string(index) + " of " + std::to_string(count);
}

// Keeps pos_ at or below the size of bytes_, so that Remaining cannot wrap. A method that returns
// false has already recorded its error, and its callers just return. What was read before a fault
// stays in out_.
class Parser {
   public:
    Parser(std::span<const uint8_t> bytes, bool keepGoing, QvxFile& out)
        : bytes_(bytes), keepGoing_(keepGoing), out_(out)
    {
    }

    // Good for one call per Parser: the position is not rewound and the errors are moved out.
    std::vector<QvxError> Run()
    {
        out_ = QvxFile{};
        if (ReadHeader()) ReadBody();
        return std::move(errors_);
    }

   private:
    size_t Remaining() const { return bytes_.size() - pos_; }
    const uint8_t* At() const { return bytes_.data() + pos_; }

    void Fail(QvxFault fault, size_t at, std::string what)
    {
        // The place comes from the current indices, so they must be set before a record is read
        // and cleared after its loop.
        errors_.push_back(QvxError{fault, QvxPlace{at, entity_, polygon_, vertex_}, std::move(what)});
    }

    // A field of `size` bytes, or an error naming it when the end comes first.
    bool Need(size_t size, const std::string& what)
    {
        if (Remaining() >= size) return true;
        Fail(QvxFault::CutOff, pos_,
             what + " cut off by the end of the file (" + std::to_string(Remaining()) + " of " +
                 std::to_string(size) + " bytes)");
        return false;
    }

    // Does no check of its own, nor does TakeF64; a Need that covers the bytes must come first.
    int32_t TakeI32()
    {
        const int32_t value = LoadI32(At());
        pos_ += 4;
        return value;
    }

    double TakeF64()
    {
        const double value = LoadF64(At());
        pos_ += 8;
        return value;
    }

    bool ReadCount(int32_t& count, const std::string& what)
    {
        if (!Need(4, what)) return false;
        // Remembered before the take so that the error points at the count itself and not at the
        // byte after it.
        const size_t at = pos_;
        count = TakeI32();
        if (count >= 0) return true;
        Fail(QvxFault::NegativeCount, at, "negative " + what + " " + std::to_string(count));
        return false;
    }

    bool ReadString(std::string& text, const std::string& what)
    {
        // With nothing left the search is skipped, since an empty span may have a null pointer,
        // which memchr must not be given.
        const void* zero = Remaining() == 0 ? nullptr : std::memchr(At(), 0, Remaining());
        if (zero == nullptr) {
            Fail(QvxFault::CutOff, pos_, what + " has no terminating zero byte before the end of the file");
            return false;
        }
        const size_t length = static_cast<size_t>(static_cast<const uint8_t*>(zero) - At());
        text.assign(reinterpret_cast<const char*>(At()), length);
        // The zero byte is stepped over too: "ab" has length 2 and moves the position by 3.
        pos_ += length + 1;
        return true;
    }

    bool ReadHeader()
    {
        // Only the bytes present are compared, so a file holding just "QV" passes as a beginning
        // and is then reported as cut off, 2 of 4 bytes. An empty file counts as a bad signature.
        const size_t present = std::min(bytes_.size(), sizeof kQvxSignature);
        const bool signatureMatches = present > 0 && std::memcmp(bytes_.data(), kQvxSignature, present) == 0;
        if (!signatureMatches) {
            Fail(QvxFault::BadSignature, 0,
                 "bad signature: the file does not start with \"QVX\" and the byte 3");
            // Even a scan stops when fewer than four bytes exist: a second error about the cut-off
            // signature would add nothing.
            if (!keepGoing_ || present < sizeof kQvxSignature) return false;
        }
        if (!Need(sizeof kQvxSignature, "signature")) return false;
        pos_ += sizeof kQvxSignature;

        if (!Need(8, "preview width and height")) return false;
        const size_t at = pos_;
        out_.width = TakeI32();
        out_.height = TakeI32();
        if (out_.width != kPreviewSize || out_.height != kPreviewSize) {
            // The pixels that follow are 128 x 128 whatever these fields say.
            Fail(QvxFault::BadPreviewSize, at,
                 "bad preview size " + std::to_string(out_.width) + " x " + std::to_string(out_.height) +
                     ", not 128 x 128");
            if (!keepGoing_) return false;
        }

        if (!Need(kPreviewBytes, "preview")) return false;
        out_.preview.resize(kPreviewPixelCount);
        for (uint32_t& pixel : out_.preview) {
            pixel = LoadU32(At());
            pos_ += 4;
        }
        return true;
    }

    void ReadBody()
    {
        // A file that ends right after the preview is valid and leaves hasBody false.
        if (Remaining() == 0) return;
        out_.hasBody = true;
        // Asked for as a whole, so a cut among the three counts gives one error; the ReadCount
        // calls below can then fail only on a negative value.
        if (!Need(kCountsSize, "WAD, entity and texture counts")) return;
        int32_t wadCount = 0;
        int32_t entityCount = 0;
        int32_t textureCount = 0;
        if (!ReadCount(wadCount, "WAD count") || !ReadCount(entityCount, "entity count") ||
            !ReadCount(textureCount, "texture count"))
            return;

        out_.wads.reserve(Plausible(wadCount, Remaining(), kMinStringSize));
        for (int32_t i = 0; i < wadCount; ++i) {
            if (!ReadString(out_.wads.emplace_back(), "WAD name " + OneOf(i, wadCount))) return;
        }
        out_.textures.reserve(Plausible(textureCount, Remaining(), kMinStringSize));
        for (int32_t i = 0; i < textureCount; ++i) {
            if (!ReadString(out_.textures.emplace_back(), "texture name " + OneOf(i, textureCount))) return;
        }
        out_.entities.reserve(Plausible(entityCount, Remaining(), kMinEntitySize));
        for (int32_t i = 0; i < entityCount; ++i) {
            entity_ = i;
            // The entity is added before it is read, so one that breaks off stays in the result
            // with the parts that were complete. The reference holds because no other entity is
            // added until ReadEntity returns.
            QvxEntity& entity = out_.entities.emplace_back();
            entity.offset = pos_;
            if (!ReadEntity(entity, entityCount)) return;
        }
        // Bytes left over belong to no entity, so that error names only its offset.
        entity_ = -1;
        if (Remaining() == 0) return;
        const std::string leftOver = std::to_string(Remaining()) + " bytes left over after ";
        if (entityCount == 0) {
            Fail(QvxFault::LeftOver, pos_, leftOver + "the names (the file announces no entity)");
        } else {
            Fail(QvxFault::LeftOver, pos_,
                 leftOver + (entityCount == 1 ? std::string("the only entity")
                                              : "the last of " + std::to_string(entityCount) + " entities"));
        }
    }

    bool ReadEntity(QvxEntity& entity, int32_t entityCount)
    {
        int32_t further = 0;
        if (!ReadString(entity.firstValue, "first value of entity " + OneOf(entity_, entityCount)) ||
            !ReadCount(further, "count of further properties"))
            return false;
        entity.properties.reserve(Plausible(further, Remaining(), kMinPropertySize));
        for (int32_t p = 0; p < further; ++p) {
            // The first value is property 0, so further ones count from 1.
            const std::string property = "property " + OneOf(int64_t{p} + 1, int64_t{further} + 1);
            auto& [key, value] = entity.properties.emplace_back();
            if (!ReadString(key, "key of " + property) || !ReadString(value, "value of " + property))
                return false;
        }
        int32_t polygonCount = 0;
        if (!ReadCount(polygonCount, "polygon count")) return false;
        entity.polygons.reserve(Plausible(polygonCount, Remaining(), kQvxPolygonFixedSize));
        for (int32_t p = 0; p < polygonCount; ++p) {
            polygon_ = p;
            QvxPolygon polygon;
            if (!ReadPolygon(polygon, polygonCount)) return false;
            // Added only once complete, unlike entities: a polygon that breaks off does not appear
            // in the result.
            entity.polygons.push_back(std::move(polygon));
        }
        // Without this, a fault in the next entity's first value would be placed in this entity's
        // last polygon.
        polygon_ = -1;
        return true;
    }

    bool ReadPolygon(QvxPolygon& polygon, int32_t polygonCount)
    {
        polygon.offset = pos_;
        // Covers the vertex count as well, so the count below can fail only by being negative.
        if (!Need(kQvxPolygonFixedSize, "polygon " + OneOf(polygon_, polygonCount))) return false;
        polygon.textureIndex = TakeI32();
        polygon.plane.x = TakeF64();
        polygon.plane.y = TakeF64();
        polygon.plane.z = TakeF64();
        polygon.plane.d = TakeF64();
        int32_t vertexCount = 0;
        if (!ReadCount(vertexCount, "vertex count")) return false;
        polygon.vertices.reserve(Plausible(vertexCount, Remaining(), kQvxVertexSize));
        for (int32_t v = 0; v < vertexCount; ++v) {
            vertex_ = v;
            if (!Need(kQvxVertexSize, "vertex " + OneOf(v, vertexCount))) return false;
            QvxVertex& vertex = polygon.vertices.emplace_back();
            vertex.x = TakeF64();
            vertex.y = TakeF64();
            vertex.z = TakeF64();
            vertex.u = TakeF64();
            vertex.v = TakeF64();
        }
        vertex_ = -1;
        return true;
    }

    std::span<const uint8_t> bytes_;
    size_t pos_ = 0;
    bool keepGoing_;
    QvxFile& out_;
    std::vector<QvxError> errors_;
    // The indices from 0 of what is being read, or -1 outside any; 64 bits hold every int32 index
    // and the -1.
    int64_t entity_ = -1;
    int64_t polygon_ = -1;
    int64_t vertex_ = -1;
};

}  // namespace

// The records must follow each other directly from the first byte, and each polygon's offset
// counts from there, not from the start of a file. The walk ends silently at the first record that
// does not fit, after visiting those before it.
void ReadPolygonRecords(std::span<const uint8_t> bytes, const std::function<void(const QvxPolygon&)>& visit)
{
    // One polygon is refilled for each record to reuse its vertex storage, so a visitor must copy
    // what it wants to keep after it returns.
    QvxPolygon polygon;
    size_t at = 0;
    while (bytes.size() - at >= kQvxPolygonFixedSize) {
        const uint8_t* fixed = bytes.data() + at;
        polygon.offset = at;
        polygon.textureIndex = LoadI32(fixed);
        polygon.plane = {LoadF64(fixed + 4), LoadF64(fixed + 12), LoadF64(fixed + 20), LoadF64(fixed + 28)};
        // Loaded unsigned, so a negative count turns into a huge one, -1 into 4294967295, and is
        // caught by the comparison with the bytes left.
        const auto count = static_cast<size_t>(LoadU32(fixed + 36));
        at += kQvxPolygonFixedSize;
        // Dividing the bytes left avoids a product that could overflow, and the test comes before
        // the resize so that a false count allocates nothing.
        if (count > (bytes.size() - at) / kQvxVertexSize) return;
        polygon.vertices.resize(count);
        for (QvxVertex& vertex : polygon.vertices) {
            const uint8_t* v = bytes.data() + at;
            vertex = {LoadF64(v), LoadF64(v + 8), LoadF64(v + 16), LoadF64(v + 24), LoadF64(v + 32)};
            at += kQvxVertexSize;
        }
        visit(polygon);
    }
}

// Gives "byte 4" outside the entities and, for example, "entity 3, polygon 2, vertex 0 (byte
// 70000)" inside a vertex.
std::string DescribePlace(const QvxPlace& place)
{
    const std::string byte = "byte " + std::to_string(place.offset);
    if (place.entity < 0) return byte;
    std::string text = "entity " + std::to_string(place.entity);
    if (place.polygon >= 0) text += ", polygon " + std::to_string(place.polygon);
    if (place.vertex >= 0) text += ", vertex " + std::to_string(place.vertex);
    return text + " (" + byte + ")";
}

std::string QvxError::Message() const { return DescribePlace(place) + ": " + what; }

std::ostream& operator<<(std::ostream& out, const QvxError& error) { return out << error.Message(); }

std::optional<QvxError> ReadQvx(std::span<const uint8_t> bytes, QvxFile& out)
{
    std::vector<QvxError> errors = Parser(bytes, false, out).Run();
    if (errors.empty()) return std::nullopt;
    // Without keepGoing each fault ends the parse, so this is the only one.
    return std::move(errors.front());
}

QvxScan ScanQvx(std::span<const uint8_t> bytes)
{
    QvxScan scan;
    // At most three errors come back: the signature, the preview size and one that ended the
    // reading or reports left-over bytes.
    scan.errors = Parser(bytes, true, scan.file).Run();
    return scan;
}

}  // namespace qvx
