/*
 * Serves a file byte by byte from a block: Open prepares an empty block, Read refills it only when
 * pos_ reaches end_, and Close frees both descriptor and block.
 */
#include "mapreader/byte_source.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace qvx {

bool ByteSource::Open(const char* path)
{
    Close();
    fd_ = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return false;
    block_.resize(kBlockSize);
    pos_ = 0;
    end_ = 0;
    return true;
}

void ByteSource::Close()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    block_.clear();
    block_.shrink_to_fit();
    pos_ = 0;
    end_ = 0;
}

ByteRead ByteSource::Read(char& byte)
{
    if (pos_ == end_) {
        if (fd_ < 0) return ByteRead::Failed;
        ssize_t got = 0;
        do {
            // A signal may interrupt the call before any data arrives, which is no failure, so it
            // is repeated.
            got = ::read(fd_, block_.data(), block_.size());
        } while (got < 0 && errno == EINTR);
        if (got < 0) return ByteRead::Failed;
        pos_ = 0;
        end_ = static_cast<size_t>(got);
        if (end_ == 0) return ByteRead::EndOfFile;
    }
    byte = block_[pos_++];
    return ByteRead::Byte;
}

}  // namespace qvx
