// Reading a compiled map (layout in qvx_layout.h) back into plain values.
//
// The bytes may be damaged or hostile: every field is checked against the
// end before it is read, and a count is trusted for a reservation only as far
// as the remaining bytes could hold records of that kind, so a file never
// costs more memory than its own records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "format/qvx_layout.h"

namespace qvx {

struct QvxVertex {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    double u = 0.0;
    double v = 0.0;

    bool operator==(const QvxVertex&) const = default;
};

// Points p on the plane satisfy x * p.x + y * p.y + z * p.z + d = 0.
struct QvxPlane {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    double d = 0.0;

    bool operator==(const QvxPlane&) const = default;
};

struct QvxPolygon {
    int32_t textureIndex = 0;
    QvxPlane plane;
    std::vector<QvxVertex> vertices;
    size_t offset = 0;  // where its record starts in the file
};

// Vertex records follow the polygon's fixed fields back to back.
inline size_t QvxVertexOffset(const QvxPolygon& polygon, size_t vertex)
{
    return polygon.offset + kQvxPolygonFixedSize + vertex * kQvxVertexSize;
}

struct QvxEntity {
    std::string firstValue;                                       // its first property's key is not stored
    std::vector<std::pair<std::string, std::string>> properties;  // the second and later ones
    std::vector<QvxPolygon> polygons;
    size_t offset = 0;  // where its record starts in the file
};

struct QvxFile {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> preview;  // row 0 at the top
    // False when the file ends after the preview, as it does for a map
    // without a "wad" list; the three lists are then empty.
    bool hasBody = false;
    std::vector<std::string> wads;
    std::vector<std::string> textures;
    std::vector<QvxEntity> entities;
};

// Where something is in the file: the byte offset, and the record it belongs
// to (indices from 0; -1 where there is none).
struct QvxPlace {
    size_t offset = 0;
    int64_t entity = -1;
    int64_t polygon = -1;
    int64_t vertex = -1;
};

// "entity 3, polygon 2, vertex 1 (byte 70123)", or "byte 4" outside any entity.
std::string DescribePlace(const QvxPlace& place);

enum class QvxFault : int {
    BadSignature,    // not "QVX" and the byte 3
    BadPreviewSize,  // the dimensions are not 128 x 128
    CutOff,          // a field, a string or a record runs past the end
    NegativeCount,   // a count below zero
    LeftOver,        // bytes after the last entity
};

struct QvxError {
    QvxFault fault = QvxFault::CutOff;
    QvxPlace place;
    std::string what;

    // The place, a colon and what is wrong.
    std::string Message() const;
};

std::ostream& operator<<(std::ostream& out, const QvxError& error);

// The whole file, or the first thing wrong with its layout (a bad signature or
// preview size, a field cut off by the end, a negative count, bytes left
// over). On failure `out` holds what was read before it.
std::optional<QvxError> ReadQvx(std::span<const uint8_t> bytes, QvxFile& out);

// Polygon records back to back, as a compiler encodes them for the file
// (QvxBody::Pack): each one handed to `visit` in turn, in one QvxPolygon
// used again for the next. A record cut off by the end is not handed on.
void ReadPolygonRecords(std::span<const uint8_t> bytes, const std::function<void(const QvxPolygon&)>& visit);

// For checkers: reads on past a bad signature or preview size, so that one
// damaged field does not hide the rest, and stops only where the layout can
// no longer be followed (a field cut off, a negative count). Each record read
// whole is kept with its offset; the entity being read when the reading
// stopped is kept with the polygons read whole before that point.
struct QvxScan {
    QvxFile file;
    std::vector<QvxError> errors;  // in file order
};
QvxScan ScanQvx(std::span<const uint8_t> bytes);

}  // namespace qvx
