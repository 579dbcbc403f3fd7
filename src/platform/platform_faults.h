// Faults a test can put into the calls this layer makes to the system, as a
// test file system that wraps the real one would: the n-th call of one kind,
// counted from when the fault is armed, fails with the error number asked for
// (a write may first store the bytes before a given byte), and the file
// system can be one that cannot make files without a name or copy by itself.
// The layers above run as they do in production: each call of this layer
// asks here first, which costs one load of a pointer while nothing is armed.
#pragma once

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace qvx {

enum class PlatformCall : int {
    None,                // no call fails (the file system's abilities below still apply)
    OpenForReading,      // OpenForReading
    FileInfo,            // FileInfoOf, by name or of an open file
    Read,                // ReadFully
    ReadAt,              // ReadAt
    WriteAt,             // WriteAt
    MakeScratchFile,     // MakeScratchFile
    ListFolder,          // ListFolder
    WriteNewFile,        // WriteNewFile
    AllocatePages,       // PageMemory::Allocate
    Close,               // OsFile::Close (the file is closed all the same)
    PrepareReplacement,  // ReplacementFile::Prepare: examining the target
    CreateReplacement,   // ReplacementFile::Create: making the file beside the target
    WriteReplacement,    // ReplacementFile::Write and CopyInSystem: bytes into that file
    FlushReplacement,    // ReplacementFile::Flush
    KeepEarlier,         // ReplacementFile::KeepEarlier
    PlaceReplacement,    // ReplacementFile::Place: the file takes the target's name
    Unplace,             // ReplacementFile::Unplace
};

struct PlatformFault {
    PlatformCall call = PlatformCall::None;
    // The call that fails: the first of its kind after arming is 1. With
    // `atByte`, only the writes that would carry that byte are counted.
    uint64_t nth = 1;
    int error = EIO;
    // For WriteAt, WriteNewFile and WriteReplacement: the failing write stores
    // the bytes of its file before this one, then fails.
    std::optional<uint64_t> atByte{};
    // As on a file system that cannot make a file without a name (the
    // replacement and the scratch files alike).
    bool noUnnamedFiles = false;
    // As on a file system that cannot copy between files by itself: every
    // byte goes through the caller's buffer.
    bool noSystemCopy = false;
    // The failing call throws std::bad_alloc instead, as memory running out
    // there would.
    bool outOfMemory = false;
};

// Arms a fault for as long as it lives. For tests: one at a time, armed and
// disarmed on one thread while no other thread calls this layer; calls on
// other threads meanwhile are counted exactly.
class ScopedPlatformFault {
   public:
    explicit ScopedPlatformFault(const PlatformFault& fault);
    ~ScopedPlatformFault();
    ScopedPlatformFault(const ScopedPlatformFault&) = delete;
    ScopedPlatformFault& operator=(const ScopedPlatformFault&) = delete;

    // How many calls of the armed kind were counted so far.
    uint64_t Calls() const { return calls_.load(std::memory_order_relaxed); }

   private:
    friend struct PlatformFaultCheck;
    PlatformFault fault_;
    std::atomic<uint64_t> calls_{0};
};

// What the implementations of this layer ask at the top of each call.
struct PlatformFaultCheck {
    static std::atomic<ScopedPlatformFault*> armed;

    // 0, or the error number this call is to fail with.
    static int Fails(PlatformCall call)
    {
        ScopedPlatformFault* fault = armed.load(std::memory_order_relaxed);
        return fault == nullptr ? 0 : Counted(*fault, call, 0, 0, nullptr);
    }
    // For a write of `size` bytes at `offset` of its file: 0, or the error
    // number it is to fail with once it has stored the first `size` bytes
    // (made smaller where the fault says so).
    static int WriteFails(PlatformCall call, uint64_t offset, size_t& size)
    {
        ScopedPlatformFault* fault = armed.load(std::memory_order_relaxed);
        return fault == nullptr ? 0 : Counted(*fault, call, offset, size, &size);
    }
    static bool UnnamedFilesRefused()
    {
        const ScopedPlatformFault* fault = armed.load(std::memory_order_relaxed);
        return fault != nullptr && fault->fault_.noUnnamedFiles;
    }
    static bool SystemCopyRefused()
    {
        const ScopedPlatformFault* fault = armed.load(std::memory_order_relaxed);
        return fault != nullptr && fault->fault_.noSystemCopy;
    }

   private:
    static int Counted(ScopedPlatformFault& fault, PlatformCall call, uint64_t offset, size_t size,
                       size_t* stored);
};

}  // namespace qvx
