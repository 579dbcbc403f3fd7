// Everything the programs ask of the operating system, behind one small
// interface: files (opening, reading, identity), replacing a file in
// one step, folder listings, page memory, the standard streams, the
// program's arguments, where a new thread starts and what it reserves. One
// implementation per
// system (platform_posix.cpp, platform_windows.cpp), chosen by the build.
//
// Names are UTF-8 everywhere above this layer; the Windows implementation
// turns them into UTF-16 for the system and its arguments back into UTF-8.
// Failures are reported as the C library's error numbers (ENOENT, EACCES,
// ...), so that messages read the same on every system, and as the few
// numbers below for what the C library has no number of its own for;
// ErrorText gives the message of any of them. A test can make
// any of these calls fail (platform_faults.h).
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace qvx {

// Far above the C library's error numbers on every system.
// Another program holds the file open and shares it with no one (Windows).
inline constexpr int kErrorInUse = 0x5156'0001;
// The system takes no file by that name (Windows: one of * ? < > | ").
inline constexpr int kErrorInvalidName = 0x5156'0002;

// The message of an error number the platform reports.
inline std::string ErrorText(int error)
{
    if (error == kErrorInUse) return "Another program is using the file";
    if (error == kErrorInvalidName)
        return "The name is not valid on Windows (it holds a control character, one of * ? < > | \" or a "
               "misplaced :)";
    return std::strerror(error);
}

// Which file a name leads to: two names of one file give the same identity
// (device and inode, or volume and file ID).
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    auto operator<=>(const FileIdentity&) const = default;
};

enum class FileType { Regular, Directory, Other };

struct FileInfo {
    FileType type = FileType::Other;
    uint64_t size = 0;
    FileIdentity identity;
};

// An open file, closed when this goes out of scope.
class OsFile {
   public:
    OsFile() = default;
    explicit OsFile(intptr_t native) : native_(native) {}
    OsFile(OsFile&& other) noexcept : native_(other.native_) { other.native_ = kClosed; }
    OsFile& operator=(OsFile&& other) noexcept;
    OsFile(const OsFile&) = delete;
    OsFile& operator=(const OsFile&) = delete;
    ~OsFile() { Close(); }

    bool IsOpen() const { return native_ != kClosed; }
    intptr_t Native() const { return native_; }
    // The system's error number when closing failed, else 0.
    int Close();

    static constexpr intptr_t kClosed = -1;

   private:
    intptr_t native_ = kClosed;
};

// Opens a file (or a folder, whose type FileInfoOf then tells) for reading,
// never becoming the controlling terminal nor inherited by a child. Without
// `wait`, a name that is a FIFO does not wait for a writer. The system's
// error number in `error` when nothing opened.
OsFile OpenForReading(const std::string& path, bool wait, int& error);

// The file a name leads to (links followed); nothing, with `error` set, when
// it cannot be examined.
std::optional<FileInfo> FileInfoOf(const std::string& path, int& error);
std::optional<FileInfo> FileInfoOf(const OsFile& file, int& error);

// True when nothing at all has this name (not even a dangling link).
bool NameIsFree(const std::string& path);

// Up to `size` bytes from the current position; fewer only at the end of the
// file. False, with `error` set, on a read error.
bool ReadFully(const OsFile& file, void* into, size_t size, size_t& got, int& error);

// Up to `size` bytes at `offset` (the current position is left undefined); fewer
// only at the end of the file. False, with `error` set, on a read error.
bool ReadAt(const OsFile& file, uint64_t offset, void* into, size_t size, size_t& got, int& error);

// Writes all `size` bytes at `offset` (the current position is left
// undefined): 0, or the error number. Some of the bytes may have been written
// before a failure.
int WriteAt(const OsFile& file, uint64_t offset, const void* bytes, size_t size);

// A file of the process's own in `folder`, open for reading and writing, for
// bytes that would take too much memory: it lies on that folder's file system
// (not in memory, as a temporary folder may be), nothing else opens it, and it
// vanishes when closed or when the process ends, however it ends. A file
// without a name where the system can make one; else a uniquely named
// `.qvxc-PID-RANDOM.tmp` whose name is removed at once (POSIX) or that is
// deleted when closed (Windows). Closed, with `error` set, when it cannot be
// made.
OsFile MakeScratchFile(const std::string& folder, int& error);

// The names in a folder (without "." and ".."); false when it cannot be
// listed.
bool ListFolder(const std::string& folder, std::vector<std::string>& names);

// Makes a file of these bytes only when nothing has its name: 0, or the
// error number (EEXIST when a file of that name exists). A failed write
// leaves no file behind.
int WriteNewFile(const std::string& path, std::string_view bytes);

// A name as the standard library's paths take it, and back: UTF-8 on every
// system.
inline std::filesystem::path PathOf(std::string_view name)
{
    return std::filesystem::path(std::u8string(name.begin(), name.end()));
}
inline std::string NameOf(const std::filesystem::path& path)
{
    const std::u8string name = path.u8string();
    return std::string(name.begin(), name.end());
}

// The folder that holds a named file: "." for a bare name, the root for a
// file in the root ("/", or "C:\" on Windows). Windows takes "\" as well as
// "/" between folders.
std::string FolderOfName(std::string_view path);

// The name of a file called `name` in `folder` (a name FolderOfName gives):
// "folder/name". On Windows a drive's current folder ("C:") takes the name
// straight after its colon, a folder that ends in a separator adds none, and
// under a "\\?\" prefix, where "/" is no separator, "\" joins them.
std::string NameInFolder(std::string_view folder, std::string_view name);

// Zeroed memory taken straight from the system in whole pages, so that
// stretches of it can be handed back early.
class PageMemory {
   public:
    static std::optional<PageMemory> Allocate(size_t size);

    PageMemory(PageMemory&& other) noexcept;
    PageMemory& operator=(PageMemory&& other) noexcept;
    PageMemory(const PageMemory&) = delete;
    PageMemory& operator=(const PageMemory&) = delete;
    ~PageMemory();

    char* Data() const { return data_; }
    size_t Size() const { return size_; }
    // The whole pages of [begin, end) go back to the system; what they held
    // is gone.
    void Release(size_t begin, size_t end);
    static size_t PageSize();

   private:
    PageMemory(char* data, size_t size) : data_(data), size_(size) {}

    char* data_ = nullptr;
    size_t size_ = 0;
};

// The most memory the process can have: the machine's physical memory, or
// less where a limit on the process says so (its address space or data size;
// on Linux its control group's memory limit; on Windows the address space it
// may use). Nothing when the system tells none of them.
std::optional<uint64_t> MemoryForProcess();

// Replacing a file in one step: the bytes go to a file in the target's
// folder (one without a name where the system can make it, or one that
// vanishes should the process die, where it can do that instead), reach the
// disk, and only then take the target's name. A device or a pipe cannot be
// replaced and is written to directly. A symbolic link is followed to the
// file it names, whether that file exists yet or not.
class ReplacementFile {
   public:
    ReplacementFile() = default;
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;
    // Removes whatever was made unless placed.
    ~ReplacementFile() { Discard(); }

    // Examines the target: 0, or the error number that refuses it (a folder,
    // a file that may not be written to).
    int Prepare(const std::string& target);
    // Makes the file the bytes go to (or opens the device).
    int Create();
    // Writes everything; the bytes written before a failure are counted.
    int Write(const void* bytes, size_t size, uint64_t& written);
    // Writes as many of the `size` bytes of `source` from `offset` on as the
    // system can copy by itself, without them passing through this process
    // (possibly none: the caller copies the rest); the bytes written are
    // counted. An error number only for a failure the rest could not avoid.
    int CopyInSystem(const OsFile& source, uint64_t offset, uint64_t size, uint64_t& written);
    // The `size` bytes written from `offset` on start on their way to the
    // disk, without waiting for them, so that Flush later waits only for
    // those written since (nothing where the system has no such request,
    // and for a device). A failure shows at Flush.
    void StartWriteBack(uint64_t offset, uint64_t size);
    // The bytes reach the disk (nothing to do for a device).
    int Flush();
    // For one of several files placed together: before Place, an earlier
    // file of the target's name gets a second name of its own beside it, so
    // that Unplace can give it back its name. Nothing to do without one, nor
    // where the file system cannot give a file a second name.
    int KeepEarlier();
    // The complete file takes the target's name (a device is closed).
    int Place();
    // Undoes Place after KeepEarlier: the earlier file kept takes its name
    // back, or, where there was none, the file placed is removed (a device
    // stays written).
    int Unplace();
    // Removes what was made and not placed, and an earlier file's second name.
    void Discard();
    // A device or a pipe, written to directly.
    bool Direct() const { return direct_; }

   private:
    OsFile file_;
    std::string target_;  // the file replaced: a symbolic link's final name
    std::string folder_;
    std::string tempPath_;     // a named file, once it exists
    std::string earlierPath_;  // the second name of the earlier file (KeepEarlier)
    uint64_t size_ = 0;        // the bytes written so far
    bool placed_ = false;
    bool noEarlier_ = false;  // KeepEarlier found no file of the target's name
    bool direct_ = false;
    bool unnamed_ = false;
    std::optional<uint32_t> keptMode_;  // the permissions of the file replaced
};

// The program's arguments as UTF-8, whatever the system handed over.
class ProgramArguments {
   public:
    ProgramArguments(int argc, char** argv);
    int Count() const { return static_cast<int>(values_.size()); }
    char** Values() { return pointers_.data(); }

   private:
    std::vector<std::string> values_;
    std::vector<char*> pointers_;
};

// The largest file this process may write (POSIX `ulimit -f`), when the
// system sets a limit: a write past it fails with EFBIG.
std::optional<uint64_t> FileSizeLimit();

// Standard input, output and error that were closed when the program started
// are opened on the null device, so that no file the run opens takes their
// place (a map output that took standard output's place would receive the
// console lines). A console line that cannot be written (a closed or broken
// pipe) is lost without ending the run. A write past the limit on file size
// fails with EFBIG instead of ending the process. False when the null device cannot be
// opened: the run must not go on.
bool PrepareStandardStreams();

// Whether standard error was open when asked.
bool StandardErrorIsOpen();

// How a line ends in a text file written for people to read (a run's log):
// "\r\n" on Windows, where Notepad reads it, "\n" elsewhere.
extern const std::string_view kTextLineEnd;

// One whole text on standard error in one write, so that lines of other
// writers cannot cut into it; a reader that went away neither stops the
// program nor changes how it ends.
void WriteStandardError(std::string_view text);

// Where a new thread runs. Some schedulers start a thread on its creator's
// processor and leave it waiting there for a share of it for milliseconds,
// other processors idle, which is longer than a small map's whole union.
// StartAwayFromCaller asks, right after the thread is made, that it start on
// a processor other than the caller's (nothing where the system has no such
// request, or allows the process one processor); once the thread runs it
// calls AllowEveryProcessor, after which the system places it as it likes.
void StartAwayFromCaller(std::jthread& thread);
void AllowEveryProcessor();

// The stack of a thread started after ReserveLittleForThreads. The work
// handed to a helper thread is a loop of calls whose depth does not grow with
// the input: 8 KiB of stack at most was measured on 16 threads (12 KiB in the
// sanitizer build), so this leaves room many times over, where the system
// would give every thread the stack limit (usually 8 MiB).
constexpr size_t kThreadStackBytes = 512 * 1024;

// Threads started from now on reserve little address space beyond what their
// work uses, so that a run under an address-space limit (ulimit -v) is not
// refused memory for reservations no thread uses. With the GNU C library:
// stacks of kThreadStackBytes, and no more of malloc's heaps for threads
// (64 MiB reserved each) than there are processors, nor than a quarter of the
// limit holds, when there is one; threads beyond share them. Elsewhere
// nothing: a Windows thread's stack is a reservation of the size in the
// program's header (2 MiB), which the system does not count as memory used,
// and the heaps are a fixed set. Takes effect before the first thread starts;
// later calls change nothing.
void ReserveLittleForThreads();

// The size of the work the threads are about to share, when it is known (a
// map's text): for a large one ReserveLittleForThreads gives each thread's
// heap more room at once. Before the first thread starts.
void ExpectWorkOfSize(uint64_t bytes);

}  // namespace qvx
