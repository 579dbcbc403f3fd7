// The operating system's interface on Windows. Names arrive as UTF-8 and go
// to the system's wide calls as UTF-16; the system's error codes are turned
// into the C library's error numbers, so that messages read as on any other
// system.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>
#include <winternl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <new>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/platform_faults.h"

namespace qvx {
namespace {

using Faults = PlatformFaultCheck;

// Names are random: another attempt only ever follows a deliberate clash.
constexpr int kTempNameAttempts = 64;

// The wrapper keeps the handle as an integer, so it is cast back for each system call; ownership
// stays with the OsFile.
HANDLE Handle(const OsFile& file) { return reinterpret_cast<HANDLE>(file.Native()); }
// CreateFileW reports failure as INVALID_HANDLE_VALUE, which is turned into kClosed here, so that
// a failed open gives a closed OsFile. The result takes over the handle, and the caller must not
// close it separately.
OsFile Own(HANDLE handle)
{
    return OsFile(handle == INVALID_HANDLE_VALUE ? OsFile::kClosed : reinterpret_cast<intptr_t>(handle));
}

int ErrorNumber(DWORD code)
{
    switch (code) {
        case ERROR_SUCCESS:
            return 0;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
        case ERROR_DIRECTORY:
            return ENOENT;
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
            return kErrorInvalidName;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return kErrorInUse;
        case ERROR_ACCESS_DENIED:
        case ERROR_WRITE_PROTECT:
        case ERROR_DELETE_PENDING:
            return EACCES;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
        case ERROR_COMMITMENT_LIMIT:
            return ENOMEM;
        case ERROR_FILE_TOO_LARGE:
            return EFBIG;
        case ERROR_INVALID_PARAMETER:
            return EINVAL;
        default:
            return EIO;
    }
}

// Call this directly after the failed system call: another call in between may overwrite the
// thread's last error.
int LastError() { return ErrorNumber(::GetLastError()); }

// UTF-8 as names are written everywhere else; a name that is not UTF-8 (a
// "wad" value saved in the machine's own code page) is read in that code page.
std::wstring Wide(const std::string& text)
{
    // The conversion call treats a length of zero as an error, so empty text is answered before
    // it.
    if (text.empty()) return {};
    const int length = static_cast<int>(text.size());
    UINT codePage = CP_UTF8;
    // The first call only measures. MB_ERR_INVALID_CHARS makes it return 0 for malformed UTF-8
    // instead of putting replacement characters in, and that 0 is what selects the code page
    // fallback below.
    int wideLength = ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
    if (wideLength == 0) {
        codePage = CP_ACP;
        wideLength = ::MultiByteToWideChar(codePage, 0, text.data(), length, nullptr, 0);
    }
    // The length was passed explicitly, so no terminator is counted: the two bytes of a UTF-8 "é"
    // give a wide string of length 1. The second call must use the same code page as the one that
    // measured.
    std::wstring wide(static_cast<size_t>(wideLength), L'\0');
    ::MultiByteToWideChar(codePage, 0, text.data(), length, wide.data(), wideLength);
    return wide;
}

// Measures, then converts, as Wide does in the other direction. With no flags set, an unpaired
// surrogate becomes the replacement character, so such a name does not convert back to the same
// file.
std::string Utf8(const wchar_t* text, size_t size)
{
    if (size == 0) return {};
    const int length = static_cast<int>(size);
    const int utf8Length = ::WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(utf8Length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, length, utf8.data(), utf8Length, nullptr, nullptr);
    return utf8;
}

std::string Utf8(const std::wstring& text) { return Utf8(text.data(), text.size()); }

bool HasLongPrefix(std::string_view name) { return name.starts_with("\\\\?\\"); }

// A name as the system's calls take it. Without the long-path setting the
// system refuses a name whose full form reaches MAX_PATH (a folder's name
// stops 12 short of it, to leave room for a file's); such a name is handed
// over in its "\\?\" form, which has no such limit: full, with "\"
// between folders, the current folder resolved. Shorter names go as they are,
// so that the system still reads them its usual way (a device such as NUL,
// dots and blanks at the end).
std::wstring SystemName(const std::string& name)
{
    constexpr size_t kShortestLongName = MAX_PATH - 12;
    std::wstring wide = Wide(name);
    if (wide.size() < 2 || wide.starts_with(L"\\\\?\\") || wide.starts_with(L"\\\\.\\")) return wide;
    const DWORD needed = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (needed == 0 || needed <= kShortestLongName) return wide;
    std::wstring full(needed, L'\0');
    const DWORD length = ::GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed) return wide;
    full.resize(length);
    if (full.size() < kShortestLongName || full.starts_with(L"\\\\.\\")) return full;
    if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

// Lets other handles read, write, rename or delete the file while ours is open. Opening with less
// sharing would fail whenever another process already holds the file with an access we do not
// share.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::optional<FileInfo> InfoOf(HANDLE handle, int& error)
{
    FileInfo info;
    // Volume and index queries are meant for disk files, so anything else returns successfully
    // with the defaults of FileInfo rather than with an error.
    if (::GetFileType(handle) != FILE_TYPE_DISK) return info;  // a device, a pipe or a console
    BY_HANDLE_FILE_INFORMATION data{};
    if (!::GetFileInformationByHandle(handle, &data)) {
        error = LastError();
        return std::nullopt;
    }
    info.type =
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileType::Directory : FileType::Regular;
    // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined. A
    // high half of 1 and a low half of 5 give 4294967301.
    info.size = uint64_t{data.nFileSizeHigh} << 32 | data.nFileSizeLow;
    // The volume's serial number and the file's index together identify the file itself, so two
    // names of one file, such as hard links, give the same identity.
    info.identity = {data.dwVolumeSerialNumber, uint64_t{data.nFileIndexHigh} << 32 | data.nFileIndexLow};
    return info;
}

std::string UniqueName()
{
    static std::atomic<unsigned> counter{0};
    uint64_t random = 0;
    try {
        std::random_device device;
        random = uint64_t{device()} << 32 | device();
    } catch (...) {
        // A random source may throw when none is available. The tick count is a weaker substitute,
        // and the counter below keeps names made within the same tick apart.
        random = ::GetTickCount64();
    }
    // The shift keeps the low 16 bits of the counter and places them in the top 16 bits of the
    // number. With an equal random part, the first two calls differ there by 1 against 2; the
    // pattern repeats after 65536 calls. The counter is atomic, so threads calling at once get
    // different values.
    random ^= uint64_t{++counter} << 48;
    char name[64];
    std::snprintf(name, sizeof name, ".qvxc-%lu-%016llx.tmp",
                  static_cast<unsigned long>(::GetCurrentProcessId()),
                  static_cast<unsigned long long>(random));
    return name;
}

// What a file name in the target's folder starts with: the folder and its
// separator, a drive alone ("C:", whose current folder it means), or nothing.
std::string FolderPrefixOf(const std::string& path)
{
    // The separator stays in the prefix, so a bare name can be appended directly: "C:\dir\a.txt"
    // gives "C:\dir\", "C:a.txt" gives "C:" and "a.txt" gives an empty prefix. Adding a separator
    // after "C:" would change the folder meant, from the drive's current one to its root.
    const size_t cut = path.find_last_of("/\\");
    if (cut != std::string::npos) return path.substr(0, cut + 1);
    if (path.size() >= 2 && path[1] == ':') return path.substr(0, 2);
    return {};
}

// The handle must have been opened with DELETE access, or the system refuses the change. The mark
// can be set and taken back as long as the handle is open.
bool SetDeleteOnClose(HANDLE handle, bool remove)
{
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = remove ? TRUE : FALSE;
    return ::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

}  // namespace

// ---- Files ----

OsFile& OsFile::operator=(OsFile&& other) noexcept
{
    // A swap hands the previous handle to the other object instead of closing it here, so it lives
    // as long as that object does.
    std::swap(native_, other.native_);
    return *this;
}

int OsFile::Close()
{
    if (native_ == kClosed) return 0;
    const HANDLE handle = reinterpret_cast<HANDLE>(std::exchange(native_, kClosed));
    const int closed = ::CloseHandle(handle) ? 0 : LastError();
    if (const int injected = Faults::Fails(PlatformCall::Close); injected != 0) return injected;
    return closed;
}

OsFile OpenForReading(const std::string& path, bool /*wait*/, int& error)
{
    if (const int injected = Faults::Fails(PlatformCall::OpenForReading); injected != 0) {
        error = injected;
        return {};
    }
    // Folders open too (and are then told apart by their type); others may
    // go on reading, writing, renaming or deleting the file meanwhile.
    const HANDLE handle = ::CreateFileW(SystemName(path).c_str(), GENERIC_READ, kShareAll, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    error = handle == INVALID_HANDLE_VALUE ? LastError() : 0;
    return Own(handle);
}

namespace {

// A name in the named pipe file system (\\.\pipe\NAME, either slash).
bool IsPipeName(const std::string& path)
{
    if (path.size() < 9 || (path[0] != '\\' && path[0] != '/') || (path[1] != '\\' && path[1] != '/') ||
        path[2] != '.' || (path[3] != '\\' && path[3] != '/') || (path[8] != '\\' && path[8] != '/'))
        return false;
    std::string folder = path.substr(4, 4);
    for (char& c : folder) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return folder == "pipe";
}

}  // namespace

std::optional<FileInfo> FileInfoOf(const std::string& path, int& error)
{
    if (const int injected = Faults::Fails(PlatformCall::FileInfo); injected != 0) {
        error = injected;
        return std::nullopt;
    }
    // Opening a named pipe connects to it, which its server takes for the
    // one reader it serves: a pipe is not opened to be looked at.
    if (IsPipeName(path)) return FileInfo{};
    const HANDLE handle = ::CreateFileW(SystemName(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = LastError();
        return std::nullopt;
    }
    const OsFile file = Own(handle);
    return InfoOf(handle, error);
}

std::optional<FileInfo> FileInfoOf(const OsFile& file, int& error)
{
    if (const int injected = Faults::Fails(PlatformCall::FileInfo); injected != 0) {
        error = injected;
        return std::nullopt;
    }
    return InfoOf(Handle(file), error);
}

bool NameIsFree(const std::string& path)
{
    if (::GetFileAttributesW(SystemName(path).c_str()) != INVALID_FILE_ATTRIBUTES) return false;
    const DWORD code = ::GetLastError();
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

bool ReadFully(const OsFile& file, void* into, size_t size, size_t& got, int& error)
{
    got = 0;
    if (const int injected = Faults::Fails(PlatformCall::Read); injected != 0) {
        error = injected;
        return false;
    }
    char* next = static_cast<char*>(into);
    while (got < size) {
        constexpr size_t kMaxRead = 1u << 30;
        DWORD n = 0;
        const DWORD wanted = static_cast<DWORD>(size - got < kMaxRead ? size - got : kMaxRead);
        if (!::ReadFile(Handle(file), next + got, wanted, &n, nullptr)) {
            // The writing end of a pipe closed: the end of the input.
            if (::GetLastError() == ERROR_BROKEN_PIPE) break;
            error = LastError();
            return false;
        }
        if (n == 0) break;
        got += n;
    }
    return true;
}

bool ReadAt(const OsFile& file, uint64_t offset, void* into, size_t size, size_t& got, int& error)
{
    got = 0;
    if (const int injected = Faults::Fails(PlatformCall::ReadAt); injected != 0) {
        error = injected;
        return false;
    }
    char* next = static_cast<char*>(into);
    while (got < size) {
        constexpr size_t kMaxRead = 1u << 30;
        const uint64_t at = offset + got;
        OVERLAPPED place{};
        place.Offset = static_cast<DWORD>(at);
        place.OffsetHigh = static_cast<DWORD>(at >> 32);
        DWORD n = 0;
        const DWORD wanted = static_cast<DWORD>(size - got < kMaxRead ? size - got : kMaxRead);
        if (!::ReadFile(Handle(file), next + got, wanted, &n, &place)) {
            if (::GetLastError() == ERROR_HANDLE_EOF) break;
            error = LastError();
            return false;
        }
        if (n == 0) break;
        got += n;
    }
    return true;
}

int WriteAt(const OsFile& file, uint64_t offset, const void* bytes, size_t size)
{
    const int injected = Faults::WriteFails(PlatformCall::WriteAt, offset, size);
    const auto* next = static_cast<const uint8_t*>(bytes);
    while (size > 0) {
        constexpr size_t kMaxWrite = 1u << 30;
        OVERLAPPED place{};
        place.Offset = static_cast<DWORD>(offset);
        place.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD n = 0;
        const DWORD wanted = static_cast<DWORD>(size < kMaxWrite ? size : kMaxWrite);
        if (!::WriteFile(Handle(file), next, wanted, &n, &place)) return LastError();
        if (n == 0) return EIO;
        next += n;
        size -= n;
        offset += n;
    }
    return injected;
}

OsFile MakeScratchFile(const std::string& folder, int& error)
{
    if (const int injected = Faults::Fails(PlatformCall::MakeScratchFile); injected != 0) {
        error = injected;
        return {};
    }
    const char last = folder.empty() ? '\\' : folder.back();
    const std::string prefix = folder + (last == '\\' || last == '/' || last == ':' ? "" : "\\");
    for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
        // Deleted when closed, by the system should the process die; kept in
        // the cache rather than written out where memory allows.
        const HANDLE handle =
            ::CreateFileW(SystemName(prefix + UniqueName()).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                          FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (handle != INVALID_HANDLE_VALUE) return Own(handle);
        const DWORD code = ::GetLastError();
        if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) {
            error = ErrorNumber(code);
            return {};
        }
    }
    error = EEXIST;
    return {};
}

bool ListFolder(const std::string& folder, std::vector<std::string>& names)
{
    if (Faults::Fails(PlatformCall::ListFolder) != 0) return false;
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileW(SystemName(NameInFolder(folder, "*")).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") names.push_back(Utf8(name));
    } while (::FindNextFileW(search, &found));
    const bool complete = ::GetLastError() == ERROR_NO_MORE_FILES;
    ::FindClose(search);
    return complete;
}

int WriteNewFile(const std::string& path, std::string_view bytes)
{
    size_t stored = bytes.size();
    const int injected = Faults::WriteFails(PlatformCall::WriteNewFile, 0, stored);
    bytes = bytes.substr(0, stored);
    const std::wstring wide = SystemName(path);
    const HANDLE handle =
        ::CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return LastError();
    OsFile file = Own(handle);
    int error = 0;
    while (!bytes.empty() && error == 0) {
        DWORD n = 0;
        const DWORD wanted = static_cast<DWORD>(bytes.size() < (1u << 30) ? bytes.size() : (1u << 30));
        if (!::WriteFile(handle, bytes.data(), wanted, &n, nullptr) || n == 0)
            error = n == 0 ? LastError() : EIO;
        bytes.remove_prefix(n);
    }
    if (const int closed = file.Close(); closed != 0 && error == 0) error = closed;
    if (error == 0) error = injected;
    if (error != 0) ::DeleteFileW(wide.c_str());
    return error;
}

std::string FolderOfName(std::string_view path)
{
    // Under a "\\?\" prefix only "\" separates, and the prefix and a drive
    // after it ("\\?\C:\") make a root.
    const bool longName = HasLongPrefix(path);
    const std::string_view rest = longName ? path.substr(4) : path;
    const size_t cut = rest.find_last_of(longName ? "\\" : "/\\");
    if (cut == std::string_view::npos) {
        if (rest.size() >= 2 && rest[1] == ':')
            return std::string(path.substr(0, path.size() - rest.size() + 2));
        return ".";
    }
    // The root of a drive, or of the current one, keeps its separator.
    const bool root = (!longName && cut == 0) || (cut == 2 && rest[1] == ':');
    return std::string(path.substr(0, path.size() - rest.size() + (root ? cut + 1 : cut)));
}

std::string NameInFolder(std::string_view folder, std::string_view name)
{
    std::string joined(folder);
    const char last = folder.empty() ? '\0' : folder.back();
    // "C:" is the drive's current folder, and "C:\" (or "/") a root: the name
    // follows at once. Elsewhere "/" as on every system, but for a "\\?\" name.
    const bool drive = folder.size() == 2 && last == ':';
    if (!drive && last != '\\' && last != '/') joined += HasLongPrefix(folder) ? '\\' : '/';
    joined += name;
    return joined;
}

// ---- Pages ----

std::optional<PageMemory> PageMemory::Allocate(size_t size)
{
    if (Faults::Fails(PlatformCall::AllocatePages) != 0) return std::nullopt;
    void* pages = ::VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (pages == nullptr) return std::nullopt;
    return PageMemory(static_cast<char*>(pages), size);
}

// The source is left with a null pointer, so its destructor does not free the pages a second time.
PageMemory::PageMemory(PageMemory&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0))
{
}

PageMemory& PageMemory::operator=(PageMemory&& other) noexcept
{
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    return *this;
}

PageMemory::~PageMemory()
{
    // MEM_RELEASE gives back the whole allocation; it demands a size of 0 and the exact address
    // that VirtualAlloc returned.
    if (data_ != nullptr) ::VirtualFree(data_, 0, MEM_RELEASE);
}

// The system widens the range to whole pages, so begin and end must be multiples of the page size
// or neighbouring data is lost too. The contents are undefined afterwards, not reliably zero, and
// must be written again before use.
void PageMemory::Release(size_t begin, size_t end)
{
    // The pages stay readable; the system may take them back at any time.
    if (end > begin) ::VirtualAlloc(data_ + begin, end - begin, MEM_RESET, PAGE_READWRITE);
}

size_t PageMemory::PageSize()
{
    SYSTEM_INFO info{};
    ::GetSystemInfo(&info);
    return info.dwPageSize;
}

// ---- Memory the process can have ----

std::optional<uint64_t> MemoryForProcess()
{
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (!::GlobalMemoryStatusEx(&status)) return std::nullopt;
    return std::min<uint64_t>(status.ullTotalPhys, status.ullTotalVirtual);
}

// ---- Replacing a file ----

int ReplacementFile::Prepare(const std::string& target)
{
    if (const int injected = Faults::Fails(PlatformCall::PrepareReplacement); injected != 0) return injected;
    if (target.empty()) return ENOENT;
    const std::wstring wide = SystemName(target);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD code = ::GetLastError();
        // A missing folder is reported when the file cannot be made in it.
        if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) return ErrorNumber(code);
        target_ = target;
        folder_ = FolderPrefixOf(target);
        return 0;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EISDIR;
    // A file that may not be written to is not replaced either.
    const HANDLE probe =
        ::CreateFileW(wide.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
    if (probe == INVALID_HANDLE_VALUE) return LastError();
    target_ = target;
    if (::GetFileType(probe) != FILE_TYPE_DISK) {
        direct_ = true;
    } else if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        // A symbolic link: the file it ends at is the one replaced.
        std::wstring final(32768, L'\0');
        const DWORD length = ::GetFinalPathNameByHandleW(
            probe, final.data(), static_cast<DWORD>(final.size()), FILE_NAME_NORMALIZED);
        if (length > 0 && length < final.size()) target_ = Utf8(final.data(), length);
    }
    ::CloseHandle(probe);
    folder_ = FolderPrefixOf(target_);
    return 0;
}

int ReplacementFile::Create()
{
    if (const int injected = Faults::Fails(PlatformCall::CreateReplacement); injected != 0) return injected;
    if (direct_) {
        file_ = Own(::CreateFileW(SystemName(target_).c_str(), GENERIC_WRITE, kShareAll, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
        return file_.IsOpen() ? 0 : LastError();
    }
    for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
        const std::string candidate = folder_ + UniqueName();
        file_ = Own(::CreateFileW(SystemName(candidate).c_str(), GENERIC_WRITE | DELETE, 0, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file_.IsOpen()) {
            tempPath_ = candidate;
            // Marked for deletion until it takes its name: a killed run
            // leaves nothing behind.
            unnamed_ = !Faults::UnnamedFilesRefused() && SetDeleteOnClose(Handle(file_), true);
            return 0;
        }
        const DWORD code = ::GetLastError();
        if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) return ErrorNumber(code);
    }
    return EEXIST;
}

int ReplacementFile::Write(const void* bytes, size_t size, uint64_t& written)
{
    const int injected = Faults::WriteFails(PlatformCall::WriteReplacement, size_, size);
    const auto* next = static_cast<const uint8_t*>(bytes);
    while (size > 0) {
        constexpr size_t kMaxWrite = 1u << 30;
        DWORD n = 0;
        const DWORD wanted = static_cast<DWORD>(size < kMaxWrite ? size : kMaxWrite);
        if (!::WriteFile(Handle(file_), next, wanted, &n, nullptr)) return LastError();
        if (n == 0) return EIO;
        next += n;
        size -= n;
        written += n;
        size_ += n;
    }
    return injected;
}

int ReplacementFile::CopyInSystem(const OsFile&, uint64_t, uint64_t, uint64_t&)
{
    // Every byte goes through the caller's buffer.
    size_t none = 0;
    return Faults::WriteFails(PlatformCall::WriteReplacement, size_, none);
}

// Windows has no request to start the write of a stretch without waiting for
// it: the whole file reaches the disk at Flush.
void ReplacementFile::StartWriteBack(uint64_t, uint64_t) {}

int ReplacementFile::Flush()
{
    if (const int injected = Faults::Fails(PlatformCall::FlushReplacement); injected != 0) return injected;
    if (direct_) return 0;
    return ::FlushFileBuffers(Handle(file_)) ? 0 : LastError();
}

int ReplacementFile::KeepEarlier()
{
    if (const int injected = Faults::Fails(PlatformCall::KeepEarlier); injected != 0) return injected;
    if (direct_ || !earlierPath_.empty()) return 0;
    for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
        const std::string candidate = folder_ + UniqueName();
        if (::CreateHardLinkW(SystemName(candidate).c_str(), SystemName(target_).c_str(), nullptr)) {
            earlierPath_ = candidate;
            return 0;
        }
        const DWORD code = ::GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
            noEarlier_ = true;  // nothing earlier to keep
            return 0;
        }
        // A file system that cannot give a file a second name (FAT, say):
        // the set is placed all the same, only Unplace cannot give this one
        // back.
        if (code == ERROR_NOT_SUPPORTED || code == ERROR_INVALID_FUNCTION || code == ERROR_TOO_MANY_LINKS)
            return 0;
        if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) return ErrorNumber(code);
    }
    return EEXIST;
}

int ReplacementFile::Place()
{
    if (const int injected = Faults::Fails(PlatformCall::PlaceReplacement); injected != 0) return injected;
    if (direct_) return file_.Close();
    if (unnamed_) {
        if (!SetDeleteOnClose(Handle(file_), false)) return LastError();
        unnamed_ = false;
    }
    if (const int error = file_.Close(); error != 0) return error;
    // Another program that has the target open (a viewer, a virus scanner,
    // another run replacing it at the same moment) keeps it from being
    // replaced, mostly for a moment: the replace is tried again for a while,
    // as on other systems it would simply have succeeded.
    const std::wstring from = SystemName(tempPath_);
    const std::wstring to = SystemName(target_);
    constexpr int kPlaceAttempts = 100;
    constexpr DWORD kPlacePauseMs = 20;
    for (int attempt = 1;; ++attempt) {
        if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            break;
        const DWORD code = ::GetLastError();
        const bool held =
            code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION || code == ERROR_ACCESS_DENIED;
        if (!held || attempt == kPlaceAttempts) return ErrorNumber(code);
        ::Sleep(kPlacePauseMs);
    }
    tempPath_.clear();
    placed_ = true;
    return 0;
}

int ReplacementFile::Unplace()
{
    if (const int injected = Faults::Fails(PlatformCall::Unplace); injected != 0) return injected;
    if (!placed_ || direct_) return 0;
    placed_ = false;
    if (!earlierPath_.empty()) {
        if (!::MoveFileExW(SystemName(earlierPath_).c_str(), SystemName(target_).c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return LastError();
        earlierPath_.clear();
        return 0;
    }
    // An earlier file that was not kept cannot be given back; it is not
    // removed either.
    if (!noEarlier_) return EEXIST;
    return ::DeleteFileW(SystemName(target_).c_str()) ? 0 : LastError();
}

void ReplacementFile::Discard()
{
    // Marked for deletion through the handle, which needs no memory: this
    // runs as a run that ran out of memory ends.
    const bool gone = !tempPath_.empty() && file_.IsOpen() && SetDeleteOnClose(Handle(file_), true);
    file_.Close();
    if (!tempPath_.empty() && !gone) {
        try {
            ::DeleteFileW(SystemName(tempPath_).c_str());
        } catch (const std::bad_alloc&) {
        }
    }
    tempPath_.clear();
    if (!earlierPath_.empty()) {
        try {
            ::DeleteFileW(SystemName(earlierPath_).c_str());
        } catch (const std::bad_alloc&) {
        }
    }
    earlierPath_.clear();
}

// ---- The process ----

ProgramArguments::ProgramArguments(int argc, char** argv)
{
    // The narrow arguments are in the machine's code page, which cannot hold
    // every name: the wide command line is read instead.
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide != nullptr) {
        for (int i = 0; i < count; ++i) values_.push_back(Utf8(wide[i], std::wcslen(wide[i])));
        ::LocalFree(wide);
    } else {
        for (int i = 0; i < argc; ++i) values_.emplace_back(argv[i]);
    }
    // Pointers are taken once values_ is complete: growing the vector moves its strings, and short
    // ones keep their characters inside the object, so earlier pointers would dangle.
    for (std::string& value : values_) pointers_.push_back(value.data());
    // As in argv, a null pointer follows the last argument.
    pointers_.push_back(nullptr);
}

namespace {

// An exit handler takes no arguments, so the code page to restore is kept here.
UINT gConsoleCodePage = 0;

void RestoreConsoleCodePage() { ::SetConsoleOutputCP(gConsoleCodePage); }

}  // namespace

bool PrepareStandardStreams()
{
    // Names are UTF-8: a console shows them as such while the program runs.
    if (const UINT codePage = ::GetConsoleOutputCP(); codePage != 0 && codePage != CP_UTF8) {
        // Stored before the handler is registered, which happens only if the switch succeeded. A
        // code page of 0 means that there is no console.
        gConsoleCodePage = codePage;
        if (::SetConsoleOutputCP(CP_UTF8)) std::atexit(RestoreConsoleCodePage);
    }
    return true;
}

const std::string_view kTextLineEnd = "\r\n";

// Windows sets no limit on the size of a file a process writes.
std::optional<uint64_t> FileSizeLimit() { return std::nullopt; }

bool StandardErrorIsOpen()
{
    const HANDLE handle = ::GetStdHandle(STD_ERROR_HANDLE);
    // A process started without a standard error stream gets a null handle, which is different
    // from the invalid value of a failed query.
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

namespace {

void WriteAll(HANDLE handle, const char* next, size_t left)
{
    while (left > 0) {
        DWORD n = 0;
        if (!::WriteFile(handle, next, static_cast<DWORD>(left), &n, nullptr) || n == 0) return;
        next += n;
        left -= n;
    }
}

}  // namespace

void WriteStandardError(std::string_view text)
{
    std::fflush(stderr);
    const HANDLE handle = ::GetStdHandle(STD_ERROR_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
    // Lines end as consoles and pipes here expect them to. A short text is
    // turned on the stack (the line that ends a run short of memory among
    // them), a longer one in a string, or in parts should there be no memory
    // for that either.
    char small[2048];
    size_t used = 0;
    const size_t ends = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    if (text.size() + ends > sizeof small) {
        try {
            std::string lines;
            lines.reserve(text.size() + ends);
            for (const char c : text) {
                if (c == '\n') lines.push_back('\r');
                lines.push_back(c);
            }
            WriteAll(handle, lines.data(), lines.size());
            return;
        } catch (const std::bad_alloc&) {
        }
    }
    for (const char c : text) {
        if (used + 2 > sizeof small) {
            WriteAll(handle, small, used);
            used = 0;
        }
        if (c == '\n') small[used++] = '\r';
        small[used++] = c;
    }
    WriteAll(handle, small, used);
}

// The Windows scheduler starts a thread on an idle processor of its own accord.
void StartAwayFromCaller(std::jthread&) {}
void AllowEveryProcessor() {}

// A thread's stack is reserved as the program's header says, and the heaps
// (below) are a fixed set however many threads there are: nothing to bound.
void ReserveLittleForThreads() {}
void ExpectWorkOfSize(uint64_t) {}

}  // namespace qvx

// The program's heaps. Every allocation of every thread went to one heap of
// the C runtime's, whose lock the threads then queued on: under Wine, on many
// cores, nearly all of a run's processor time went to waiting for it, and 15
// threads took several times as long as 2. Each thread allocates from a heap
// of its own instead, from a fixed set of them shared round-robin once there
// are more threads than heaps (a short-lived thread leaves no heap behind). A
// block is freed to the heap it came from, whichever thread frees it: a
// header before it names that heap, and the system's lock of each heap stays,
// for the blocks other threads free.
namespace qvx {
namespace {

struct BlockHeader {
    HANDLE heap;
    void* block;  // what the heap gave, where the header and the alignment begin
};
// The header keeps what follows it aligned as the system's heaps align blocks.
constexpr size_t kHeaderBytes = alignof(std::max_align_t);
static_assert(sizeof(BlockHeader) <= kHeaderBytes);
static_assert(MEMORY_ALLOCATION_ALIGNMENT >= alignof(std::max_align_t));

// More than the threads a machine of today runs at once, few enough that the
// set of them costs nothing where there are fewer: each is made on first use.
constexpr unsigned kHeaps = 64;
constinit std::atomic<HANDLE> gHeaps[kHeaps] = {};
constinit std::atomic<unsigned> gNextHeap{0};
// Each thread's heap is kept, as its index plus one (none before its first
// block), in a slot of the system's thread-local storage, read from the
// thread's own block. The C++ runtime's thread_local here is an emulation,
// several calls deep, which made a run on one thread 5 per cent slower; the
// system's call for the slot would reset the thread's last error, which the
// caller of an allocation may be about to read.
DWORD HeapSlot()
{
    static const DWORD slot = ::TlsAlloc();
    return slot;
}

// The thread's own block, read as the system's NtCurrentTeb reads it: the
// mingw headers' inline form of that, a read at address 0x30, is taken by
// GCC for a read past an array and warned of. Other compilers take the
// system's own.
TEB* ThisThreadsBlock()
{
#if defined(_MSC_VER)
    return NtCurrentTeb();
#else
    TEB* block = nullptr;
    __asm__("movq %%gs:0x30, %0" : "=r"(block));
    return block;
#endif
}

HANDLE ThisThreadsHeap()
{
    uintptr_t index = 1;  // without a slot, every thread shares the first heap
    if (const DWORD tls = HeapSlot(); tls < TLS_MINIMUM_AVAILABLE) {
        void*& mine = ThisThreadsBlock()->TlsSlots[tls];
        if (mine == nullptr)
            mine = reinterpret_cast<void*>(
                uintptr_t{gNextHeap.fetch_add(1, std::memory_order_relaxed) % kHeaps + 1});
        index = reinterpret_cast<uintptr_t>(mine);
    }
    std::atomic<HANDLE>& slot = gHeaps[index - 1];
    HANDLE heap = slot.load(std::memory_order_acquire);
    if (heap != nullptr) return heap;
    HANDLE made = ::HeapCreate(0, 0, 0);
    if (made == nullptr) return ::GetProcessHeap();
    if (!slot.compare_exchange_strong(heap, made, std::memory_order_acq_rel)) {
        ::HeapDestroy(made);  // another thread sharing the slot made it first
        return heap;
    }
    return made;
}

// A block of `size` bytes at a multiple of `alignment` (a power of two), or
// nullptr when the system has no memory for it.
void* Allocate(size_t size, size_t alignment)
{
    const size_t extra = kHeaderBytes + (alignment > kHeaderBytes ? alignment : 0);
    if (size > SIZE_MAX - extra) return nullptr;
    const HANDLE heap = ThisThreadsHeap();
    void* const block = ::HeapAlloc(heap, 0, size + extra);
    if (block == nullptr) return nullptr;
    uintptr_t start = reinterpret_cast<uintptr_t>(block) + kHeaderBytes;
    if (alignment > kHeaderBytes) start = (start + alignment - 1) & ~(uintptr_t{alignment} - 1);
    auto* const header = reinterpret_cast<BlockHeader*>(start - kHeaderBytes);
    header->heap = heap;
    header->block = block;
    return reinterpret_cast<void*>(start);
}

void Free(void* pointer) noexcept
{
    if (pointer == nullptr) return;
    const auto* const header =
        reinterpret_cast<const BlockHeader*>(static_cast<char*>(pointer) - kHeaderBytes);
    ::HeapFree(header->heap, 0, header->block);
}

// As the standard's operator new: the handler, if one is set, is given the
// chance to free memory before the next attempt; without one, bad_alloc.
void* AllocateOrThrow(size_t size, size_t alignment)
{
    for (;;) {
        if (void* const pointer = Allocate(size, alignment)) return pointer;
        const std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) throw std::bad_alloc();
        handler();
    }
}

void* AllocateOrNull(size_t size, size_t alignment) noexcept
{
    try {
        return AllocateOrThrow(size, alignment);
    } catch (...) {
        return nullptr;
    }
}

constexpr size_t kPlain = 0;

}  // namespace
}  // namespace qvx

void* operator new(size_t size) { return qvx::AllocateOrThrow(size, qvx::kPlain); }
void* operator new[](size_t size) { return qvx::AllocateOrThrow(size, qvx::kPlain); }
void* operator new(size_t size, std::align_val_t alignment)
{
    return qvx::AllocateOrThrow(size, static_cast<size_t>(alignment));
}
void* operator new[](size_t size, std::align_val_t alignment)
{
    return qvx::AllocateOrThrow(size, static_cast<size_t>(alignment));
}
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    return qvx::AllocateOrNull(size, qvx::kPlain);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    return qvx::AllocateOrNull(size, qvx::kPlain);
}
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return qvx::AllocateOrNull(size, static_cast<size_t>(alignment));
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return qvx::AllocateOrNull(size, static_cast<size_t>(alignment));
}

void operator delete(void* pointer) noexcept { qvx::Free(pointer); }
void operator delete[](void* pointer) noexcept { qvx::Free(pointer); }
void operator delete(void* pointer, size_t) noexcept { qvx::Free(pointer); }
void operator delete[](void* pointer, size_t) noexcept { qvx::Free(pointer); }
void operator delete(void* pointer, std::align_val_t) noexcept { qvx::Free(pointer); }
void operator delete[](void* pointer, std::align_val_t) noexcept { qvx::Free(pointer); }
void operator delete(void* pointer, size_t, std::align_val_t) noexcept { qvx::Free(pointer); }
void operator delete[](void* pointer, size_t, std::align_val_t) noexcept { qvx::Free(pointer); }
void operator delete(void* pointer, const std::nothrow_t&) noexcept { qvx::Free(pointer); }
void operator delete[](void* pointer, const std::nothrow_t&) noexcept { qvx::Free(pointer); }
void operator delete(void* pointer, std::align_val_t, const std::nothrow_t&) noexcept { qvx::Free(pointer); }
void operator delete[](void* pointer, std::align_val_t, const std::nothrow_t&) noexcept
{
    qvx::Free(pointer);
}
