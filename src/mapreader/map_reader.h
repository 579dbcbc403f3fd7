// The .MAP reader: a recursive-descent parser over a byte source with a
// one-byte look-ahead. It builds the entity list (each entity's brushes
// merged into polygons as the entity closes) and the texture list, in order
// of first use, from the WAD3 archives that "wad" values name.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mapreader/byte_source.h"
#include "model/model.h"
#include "wad/wad.h"

namespace qvx {

enum ReadStatus : int { ReadOk = 0, ReadFailed = 1, ReadEndOfFile = 2 };

class MapReader {
   public:
    MapReader() = default;
    MapReader(const MapReader&) = delete;
    MapReader& operator=(const MapReader&) = delete;

    // true: the entity list (file order) and the texture list are handed out,
    // each null when empty. false: nothing is handed out and everything read
    // so far is released. Every way out, an exception included, closes the
    // file and unmaps the archives.
    bool ReadMap(const char* path, std::unique_ptr<Entity>& entities,
                 std::unique_ptr<TextureEntry>& textures);

    // Resets the reader and opens a .MAP file: the start of ReadMap, on its
    // own so that the tokenizers can be driven directly.
    bool OpenMap(const char* path);

    // A plain token: at most 512 characters, ended by a space or a line feed.
    // A carriage return is not stored but takes its position, so the token's
    // text ends there.
    ReadStatus ReadToken();
    const char* Token() const { return tokenBuf; }

    // A quoted string of any length, read to its closing quote; everything
    // after the quote up to a space or line feed is consumed and dropped.
    ReadStatus ReadQuotedString();
    // The last quoted string, up to its first NUL byte if it holds one.
    const std::string& QuotedString() const { return quotedBuf; }

    // "(" x y z ")" and "[" x y z offset "]", numbers as atof reads them; the
    // file's second and third numbers are stored as z and y.
    ReadStatus ReadPoint(Vec3& point);
    ReadStatus ReadTexAxis(TexAxis& axis);

   private:
    enum class TextureSearch { Found, NotFound, ArchiveFailed };

    ReadStatus ReadEntity(std::unique_ptr<Entity>& entity);
    ReadStatus ReadProperty(std::unique_ptr<EntityProperty>& property);
    ReadStatus MapWadList(const std::string& value);
    MappedArchive MapArchive(const std::string& path) const;
    // Archive errors end the read like any other: one line, then failure.
    static void ReportWadError(const std::string& path, const CWADException& error);

    ReadStatus ReadBrush(std::unique_ptr<Brush>& brush);
    ReadStatus ReadFace(std::unique_ptr<MapFace>& face);
    ReadStatus ReadNumber(double& number);
    ReadStatus ReadBracket(const char* bracket);
    TextureSearch FindTexture(const char* name, const TextureEntry*& found);

    // Peeks at the next byte; 0 at the end of the file. Fails only when the
    // read fails.
    ReadStatus LookAhead(char& next);

    void ReleaseReadState();

    char tokenBuf[513] = {};
    std::string quotedBuf;  // quoted strings have no length limit
    ByteSource mapFile;
    std::string mapFolder;            // where archives named by a foreign path are looked for
    std::vector<MappedArchive> wads;  // in the order their paths were met
    std::unique_ptr<TextureEntry> textureList;
    int32_t entityCount = 0;
    int32_t polygonCount = 0;
    int32_t textureCount = 0;
};

}  // namespace qvx
