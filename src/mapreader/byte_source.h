// The .MAP file as a source of single bytes with a one-byte step back.
//
// Reads go through a block buffer so that a large map does not cost one
// system call per character; what a caller sees is exactly what one-byte
// reads would give: a byte, the end of the file, or a failure.
#pragma once

#include <cstddef>
#include <vector>

namespace qvx {

enum class ByteRead : int { Byte, EndOfFile, Failed };

class ByteSource {
   public:
    ByteSource() = default;
    ByteSource(const ByteSource&) = delete;
    ByteSource& operator=(const ByteSource&) = delete;
    ~ByteSource() { Close(); }

    // Opens an existing file for reading; false when it cannot be opened.
    bool Open(const char* path);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }

    ByteRead Read(char& byte);
    // Moves back over the byte that the last successful Read returned; that
    // byte is always still in the block.
    void StepBack() { --pos_; }

   private:
    static constexpr size_t kBlockSize = 1 << 16;

    int fd_ = -1;
    std::vector<char> block_;
    size_t pos_ = 0;
    size_t end_ = 0;
};

}  // namespace qvx
