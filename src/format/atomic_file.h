// Replacing a file all at once: the bytes are built under a temporary name
// in the target's folder (a rename within one file system is atomic) and
// moved over the target only once complete and on disk, so a failed run never
// leaves a half-written file or destroys an earlier one. A device or a pipe
// (/dev/null, say) cannot be replaced and is written to directly. Writing
// through a symbolic link updates the file it points to.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qvx {

class AtomicFile {
   public:
    AtomicFile() = default;
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    // Removes the temporary file unless committed.
    ~AtomicFile();

    // False, with Error() set, when the target cannot be replaced.
    bool Open(const std::string& targetName);
    // Bytes may be buffered; a failure shows at Commit.
    void Write(std::span<const uint8_t> bytes);
    void Write(std::string_view bytes);
    // Every byte reaches the disk, then the name: false, with Error() set,
    // when any step failed (the target is then unchanged).
    bool Commit();

    // The system's reason for the last failure.
    const std::string& Error() const { return error_; }

   private:
    struct FileCloser {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };

    void Fail();

    std::unique_ptr<std::FILE, FileCloser> file_;
    std::filesystem::path target_;
    std::string tempPath_;
    bool direct_ = false;
    bool committed_ = false;
    bool failed_ = false;
    std::string error_;
};

// The whole job for a file of known bytes: nothing, or why it failed.
std::optional<std::string> WriteFileAtomically(const std::string& path, std::string_view bytes);

struct FileBytes {
    std::optional<std::string> bytes;
    std::string error;  // why there are none
};

// The whole file. Reads through the stream rather than by size, so pipes
// read too.
FileBytes ReadWholeFile(const std::string& path);

}  // namespace qvx
