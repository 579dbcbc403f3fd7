/*
 * Turns a parsed map into one JSON object, building the text by hand in a buffer and passing it to
 * a callback in pieces. WriteQvxJson runs a JsonWriter once; its helpers append to the same
 * buffer, so the order of calls is the order of the output. Strings and numbers go through
 * AppendJsonString and AppendJsonNumber, which find a form for bytes and values that JSON cannot
 * hold directly.
 */
#include "qvxinfo/qvx_json.h"

#include <cmath>

#include "console/console.h"
#include "qvxinfo/text_format.h"

namespace qvxtools {
namespace {

// A mark, not a limit: size is tested only after a whole property or polygon, so a piece can be
// longer.
constexpr size_t kChunk = size_t{1} << 20;

void AppendEscape(std::string& out, unsigned code)
{
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(code >> shift) & 0xF]);
}

class JsonWriter {
   public:
    explicit JsonWriter(const std::function<void(std::string_view)>& emit) : emit_(emit)
    {
        out_.reserve(kChunk + 4096);
    }

    void Write(const qvx::QvxFile& file, bool withPreview)
    {
        out_ += "{\n  \"width\": " + std::to_string(file.width) +
                ",\n  \"height\": " + std::to_string(file.height);
        if (withPreview) {
            // One picture row a line.
            out_ += ",\n  \"preview\": [";
            for (size_t i = 0; i < file.preview.size(); ++i) {
                out_ += i == 0 ? "\n    " : (i % qvx::kPreviewSize == 0 ? ",\n    " : ", ");
                out_ += std::to_string(file.preview[i]);
            }
            out_ += "\n  ]";
        }
        out_ += ",\n  \"hasBody\": ";
        out_ += file.hasBody ? "true" : "false";
        out_ += ",\n  \"wads\": ";
        StringList(file.wads);
        out_ += ",\n  \"textures\": ";
        StringList(file.textures);
        out_ += ",\n  \"entities\": [";
        for (size_t e = 0; e < file.entities.size(); ++e) {
            out_ += e == 0 ? "\n" : ",\n";
            Entity(file.entities[e]);
        }
        out_ += file.entities.empty() ? "]\n}\n" : "\n  ]\n}\n";
        // Sends what has gathered since the last MaybeEmit, at least the closing brackets.
        emit_(out_);
    }

   private:
    void MaybeEmit()
    {
        if (out_.size() < kChunk) return;
        // A piece may end anywhere between two items, so only all pieces joined in order parse as
        // JSON. The view points into the buffer cleared next: the callback must copy what it
        // keeps.
        emit_(out_);
        out_.clear();
    }

    void StringList(const std::vector<std::string>& items)
    {
        out_ += '[';
        for (size_t i = 0; i < items.size(); ++i) {
            if (i > 0) out_ += ", ";
            AppendJsonString(out_, items[i]);
        }
        out_ += ']';
    }

    void Entity(const qvx::QvxEntity& entity)
    {
        out_ += "    {\n      \"firstValue\": ";
        AppendJsonString(out_, entity.firstValue);
        // Pairs in an array, not an object, so repeated keys and their order survive.
        out_ += ",\n      \"properties\": [";
        for (size_t i = 0; i < entity.properties.size(); ++i) {
            out_ += i == 0 ? "\n        [" : ",\n        [";
            AppendJsonString(out_, entity.properties[i].first);
            out_ += ", ";
            AppendJsonString(out_, entity.properties[i].second);
            out_ += ']';
            MaybeEmit();
        }
        out_ += entity.properties.empty() ? "]" : "\n      ]";
        out_ += ",\n      \"polygons\": [";
        for (size_t i = 0; i < entity.polygons.size(); ++i) {
            out_ += i == 0 ? "\n        " : ",\n        ";
            Polygon(entity.polygons[i]);
            MaybeEmit();
        }
        out_ += entity.polygons.empty() ? "]\n    }" : "\n      ]\n    }";
    }

    // One line a polygon.
    void Polygon(const qvx::QvxPolygon& polygon)
    {
        out_ += "{\"textureIndex\": " + std::to_string(polygon.textureIndex) + ", \"normal\": [";
        // Axes stay as stored, y and z exchanged against the map's, here and in the vertices.
        Numbers({polygon.plane.x, polygon.plane.y, polygon.plane.z});
        out_ += "], \"d\": ";
        AppendJsonNumber(out_, polygon.plane.d);
        out_ += ", \"vertices\": [";
        for (size_t i = 0; i < polygon.vertices.size(); ++i) {
            const qvx::QvxVertex& v = polygon.vertices[i];
            out_ += i == 0 ? "[" : ", [";
            Numbers({v.x, v.y, v.z, v.u, v.v});
            out_ += ']';
        }
        out_ += "]}";
    }

    void Numbers(std::initializer_list<double> values)
    {
        bool first = true;
        for (const double value : values) {
            if (!first) out_ += ", ";
            first = false;
            AppendJsonNumber(out_, value);
        }
    }

    // Only a reference: the callback must outlive the writer.
    const std::function<void(std::string_view)>& emit_;
    std::string out_;
};

}  // namespace

void AppendJsonString(std::string& out, std::string_view bytes)
{
    out += '"';
    for (size_t i = 0; i < bytes.size();) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        const size_t length = qvx::Utf8CharacterLength(bytes, i);
        if (length == 0) {
            AppendEscape(out, 0xDC00 + byte);
            ++i;
            continue;
        }
        if (length > 1) {
            out.append(bytes.substr(i, length));
        } else if (byte == '"' || byte == '\\') {
            out += '\\';
            out += static_cast<char>(byte);
        } else if (byte == '\n') {
            out += "\\n";
        } else if (byte == '\t') {
            out += "\\t";
        } else if (byte == '\r') {
            out += "\\r";
        } else if (byte < 0x20) {
            // JSON allows no raw control characters in strings.
            AppendEscape(out, byte);
        } else {
            out += static_cast<char>(byte);
        }
        i += length;
    }
    out += '"';
}

void AppendJsonNumber(std::string& out, double value)
{
    // JSON has no NaN or infinity, so these become strings, and a reader must expect either type.
    if (std::isnan(value)) {
        out += "\"NaN\"";
    } else if (std::isinf(value)) {
        // Negative zero equals 0.0, so only the sign bit tells it apart. The fraction matters:
        // some parsers read a bare -0 as an integer and lose the sign.
        out += value > 0 ? "\"Infinity\"" : "\"-Infinity\"";
    } else if (value == 0.0 && std::signbit(value)) {
        out += "-0.0";
    } else {
        AppendShortest(out, value);
    }
}

void WriteQvxJson(const qvx::QvxFile& file, bool withPreview,
                  const std::function<void(std::string_view)>& emit)
{
    JsonWriter(emit).Write(file, withPreview);
}

}  // namespace qvxtools
