/*
 * Reads a compiled map front to back through one Cursor, which holds the position and the first
 * error. Each read checks the bytes left before it moves on and returns false on failure, and the
 * Decode functions pass that straight up, so reading stops at the first bad field. DecodeQvx then
 * returns the cursor's error text, which is empty when every byte was used.
 */
#include "support/qvx_decoder.h"

#include <bit>
#include <cstring>

namespace qvx::test {
namespace {

class Cursor {
   public:
    explicit Cursor(const std::string& bytes) : bytes_(bytes) {}

    bool Fail(const std::string& what)
    {
        // Only the first error is kept, with the position at that moment. Returning false lets
        // callers fail in one expression.
        if (error_.empty()) error_ = what + " at offset " + std::to_string(pos_);
        return false;
    }
    const std::string& Error() const { return error_; }
    bool AtEnd() const { return pos_ == bytes_.size(); }

    bool U32(uint32_t& value, const char* what)
    {
        // The position never passes the end, so this unsigned subtraction cannot wrap.
        if (bytes_.size() - pos_ < 4) return Fail(std::string("cut off: ") + what);
        value = PeekU32(bytes_, pos_);
        pos_ += 4;
        return true;
    }
    bool I32(int32_t& value, const char* what)
    {
        uint32_t raw = 0;
        if (!U32(raw, what)) return false;
        value = static_cast<int32_t>(raw);
        return true;
    }
    bool Count(int32_t& value, const char* what)
    {
        if (!I32(value, what)) return false;
        // Zero is allowed. The position has already moved, so the reported offset lies four bytes
        // past the count.
        return value >= 0 || Fail(std::string("negative ") + what);
    }
    bool F64(double& value)
    {
        if (bytes_.size() - pos_ < 8) return Fail("cut off: float64");
        uint64_t raw = 0;
        // The last byte is the highest, so it is shifted in first.
        for (int i = 7; i >= 0; --i) raw = raw << 8 | static_cast<uint8_t>(bytes_[pos_ + i]);
        value = std::bit_cast<double>(raw);
        pos_ += 8;
        return true;
    }
    bool String(std::string& value, const char* what)
    {
        const size_t end = bytes_.find('\0', pos_);
        if (end == std::string::npos) return Fail(std::string("unterminated ") + what);
        value = bytes_.substr(pos_, end - pos_);
        // Steps over the terminator, so an empty string still takes one byte.
        pos_ = end + 1;
        return true;
    }

   private:
    // Held by reference: the bytes must outlive the cursor.
    const std::string& bytes_;
    size_t pos_ = 0;
    std::string error_;
};

bool DecodePolygon(Cursor& in, DecodedPolygon& polygon)
{
    int32_t vertexCount = 0;
    if (!in.I32(polygon.textureIndex, "texture index")) return false;
    for (double& value : polygon.plane) {
        if (!in.F64(value)) return false;
    }
    if (!in.Count(vertexCount, "vertex count")) return false;
    for (int32_t v = 0; v < vertexCount; ++v) {
        std::array<double, 5> vertex{};
        for (double& value : vertex) {
            if (!in.F64(value)) return false;
        }
        polygon.vertices.push_back(vertex);
    }
    return true;
}

bool DecodeEntity(Cursor& in, DecodedEntity& entity)
{
    int32_t further = 0;
    int32_t polygonCount = 0;
    if (!in.String(entity.firstValue, "first value") || !in.Count(further, "property count")) return false;
    for (int32_t p = 0; p < further; ++p) {
        std::pair<std::string, std::string> property;
        if (!in.String(property.first, "key") || !in.String(property.second, "value")) return false;
        entity.properties.push_back(std::move(property));
    }
    if (!in.Count(polygonCount, "polygon count")) return false;
    for (int32_t p = 0; p < polygonCount; ++p) {
        entity.polygons.emplace_back();
        if (!DecodePolygon(in, entity.polygons.back())) return false;
    }
    return true;
}

bool Decode(Cursor& in, const std::string& bytes, DecodedQvx& out)
{
    // The length is tested first, so the fourth byte is there to be read.
    if (bytes.size() < 4 || bytes.compare(0, 3, "QVX") != 0 || bytes[3] != 3) return in.Fail("bad signature");
    uint32_t skip = 0;
    // Cannot fail after the length check above; it only moves the cursor past the signature.
    in.U32(skip, "signature");
    if (!in.I32(out.width, "width") || !in.I32(out.height, "height")) return false;
    // Always 128 x 128 pixels, whatever width and height were read; those two are left for the
    // test to check.
    out.preview.resize(16384);
    for (uint32_t& pixel : out.preview) {
        if (!in.U32(pixel, "preview")) return false;
    }
    int32_t wadCount = 0;
    int32_t entityCount = 0;
    int32_t textureCount = 0;
    if (!in.Count(wadCount, "WAD count") || !in.Count(entityCount, "entity count") ||
        !in.Count(textureCount, "texture count")) {
        return false;
    }
    // Counts are checked against the strings as they are read, so a lying
    // count ends in an error rather than a huge allocation.
    for (int32_t i = 0; i < wadCount; ++i) {
        // The element is added before it is read, so after a failure the last one may be empty or
        // incomplete.
        if (!in.String(out.wads.emplace_back(), "WAD name")) return false;
    }
    for (int32_t i = 0; i < textureCount; ++i) {
        if (!in.String(out.textures.emplace_back(), "texture name")) return false;
    }
    for (int32_t i = 0; i < entityCount; ++i) {
        if (!DecodeEntity(in, out.entities.emplace_back())) return false;
    }
    return in.AtEnd() || in.Fail("bytes left over");
}

}  // namespace

uint32_t PeekU32(const std::string& bytes, size_t offset)
{
    uint32_t value = 0;
    // The cast stops a byte such as 0x80 from being sign-extended, where char is signed, and
    // setting all the higher bits. The caller must make sure that offset + 3 is within the string.
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(bytes[offset + i]);
    return value;
}

std::string DecodeQvx(const std::string& bytes, DecodedQvx& out)
{
    // The lists are only appended to, so results of an earlier call must go first.
    out = DecodedQvx{};
    Cursor in(bytes);
    // The result can be ignored: every false comes from Fail, which leaves an error text.
    Decode(in, bytes, out);
    return in.Error();
}

}  // namespace qvx::test
