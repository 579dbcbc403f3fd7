// Tokenizers and the look-ahead over the .MAP byte source.
#include <cstring>

#include "mapreader/map_reader.h"

namespace qvx {
namespace {

constexpr int kTokenLimit = 512;

bool IsSeparator(char c) { return c == ' ' || c == '\n'; }

ReadStatus StatusOf(ByteRead read) { return read == ByteRead::Failed ? ReadFailed : ReadEndOfFile; }

}  // namespace

ReadStatus MapReader::ReadToken()
{
    std::memset(tokenBuf, 0, sizeof tokenBuf);
    for (int pos = 0; pos < kTokenLimit; ++pos) {
        char c = 0;
        const ByteRead read = mapFile.Read(c);
        // A token cut off by the end of the file is lost.
        if (read != ByteRead::Byte) return StatusOf(read);
        if (IsSeparator(c)) return ReadOk;
        if (c != '\r') tokenBuf[pos] = c;
    }
    return ReadOk;
}

ReadStatus MapReader::ReadQuotedString()
{
    quotedBuf.clear();
    char c = 0;
    // The opening quote; its value is not tested.
    ByteRead read = mapFile.Read(c);
    if (read != ByteRead::Byte) return StatusOf(read);
    for (;;) {
        read = mapFile.Read(c);
        if (read != ByteRead::Byte) return StatusOf(read);
        if (c == '"') break;
        quotedBuf.push_back(c);
    }
    for (;;) {
        read = mapFile.Read(c);
        if (read != ByteRead::Byte) return StatusOf(read);
        if (IsSeparator(c)) break;
    }
    // Keys and values are text: a NUL byte ends them.
    const size_t nul = quotedBuf.find('\0');
    if (nul != std::string::npos) quotedBuf.resize(nul);
    return ReadOk;
}

ReadStatus MapReader::LookAhead(char& next)
{
    next = 0;
    const ByteRead read = mapFile.Read(next);
    if (read == ByteRead::Failed) return ReadFailed;
    if (read == ByteRead::Byte) mapFile.StepBack();
    return ReadOk;
}

}  // namespace qvx
