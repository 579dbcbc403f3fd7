// Replacing a file all at once: the bytes are built in a file of the target's
// folder that has no name (or, where the file system cannot make one, a
// uniquely named one) and moved over the target only once complete and on
// disk, so a failed or killed run never leaves a half-written file, destroys
// an earlier one or leaves anything behind. A device or a pipe (/dev/null,
// say) cannot be replaced and is written to directly. A symbolic link is
// followed to the file it names, whether that file exists yet or not.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace qvx {

// A file a run reads. Its output must never replace it: compared by what the
// names lead to (links followed, hard links alike), not by the names.
struct InputFile {
    FileIdentity identity;
    std::string what;  // how a refusal names it: the map being compiled ("m.map")
};

// The identity of the file a name leads to, when there is one.
std::optional<FileIdentity> IdentityOf(const std::string& path);

class AtomicFile {
   public:
    AtomicFile() = default;
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    // Removes whatever was made unless committed.
    ~AtomicFile();

    // False, with Error() set, when the target cannot be replaced, or is one
    // of `inputs`.
    bool Open(const std::string& targetName, const std::vector<InputFile>& inputs = {});
    // A failure shows at Commit.
    void Write(std::span<const uint8_t> bytes);
    void Write(std::string_view bytes);
    // Appends `size` bytes of `source` from `offset` on; a failure to read
    // them fails the file as a failed write does.
    void Copy(const OsFile& source, uint64_t offset, uint64_t size);
    // Every byte reaches the disk, then the name: false, with Error() set,
    // when any step failed (the target is then unchanged).
    bool Commit();

    // The system's reason for the first failure.
    const std::string& Error() const { return error_; }

   private:
    friend struct FileSetWriter;
    bool Fail(int errorNumber);
    // The bytes written since the last call start on their way to the disk
    // once there are enough of them, so that Commit waits only for the last.
    void WriteBack();
    // Commit in its steps, for files placed together.
    bool Flush();
    bool Place();

    ReplacementFile file_;
    bool committed_ = false;
    bool failed_ = false;
    uint64_t written_ = 0;
    uint64_t writtenBack_ = 0;  // the bytes before this one are on their way to the disk
    std::string error_;
};

// The whole job for a file of known bytes: nothing, or why it failed.
std::optional<std::string> WriteFileAtomically(const std::string& path, std::string_view bytes,
                                               const std::vector<InputFile>& inputs = {});

struct FileToWrite {
    std::string path;
    std::string_view bytes;
};

struct FileSetFailure {
    std::string path;  // the file that failed
    std::string reason;
};

// Files that belong together (a model and its materials and pictures) replace
// their targets all or none: each is made complete and brought to the disk
// beside its target first, in order, and only then do they take their names;
// should one fail to, those that took theirs give them back (an earlier file
// of the name gets it again, a new one is removed). Nothing, or the first
// failure.
std::optional<FileSetFailure> WriteFilesAtomically(const std::vector<FileToWrite>& files,
                                                   const std::vector<InputFile>& inputs = {});

// The system's words for a failed write, with the limit on file size where
// that is what stopped it.
std::string WriteFailureReason(int errorNumber);

struct FileBytes {
    std::optional<std::string> bytes;
    std::string error;  // why there are none
};

// How many bytes of a file its reader needs in all, asked as they arrive:
// given those so far and the file's size (none for a pipe or a device), a
// header that refuses the file needs no more than it has, one that says how
// long the rest is needs that much; kWholeInput reads to the end.
using InputNeed = std::function<uint64_t(std::string_view soFar, std::optional<uint64_t> size)>;
inline constexpr uint64_t kWholeInput = UINT64_MAX;

// Every program reads its inputs this way: a regular file by its size, a
// pipe or a device block by block as it arrives, either only as far as
// `need` says (to its end without one) and never past its end. The first
// block is asked about before any more is read, so a refused header costs
// one block. False, with the system's error number, when reading fails
// (ENOMEM when the bytes outgrow the memory the run can have).
bool ReadInput(const OsFile& file, const FileInfo& info, const InputNeed& need, std::string& bytes,
               int& error);

// The file, as far as `need` says (all of it without one). Pipes and devices
// read too.
FileBytes ReadWholeFile(const std::string& path, const InputNeed& need = {});

}  // namespace qvx
