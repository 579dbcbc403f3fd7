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

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <random>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace qvx {
namespace {

// Names are random: another attempt only ever follows a deliberate clash.
constexpr int kTempNameAttempts = 64;

HANDLE Handle(const OsFile& file) { return reinterpret_cast<HANDLE>(file.Native()); }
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
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
        case ERROR_DIRECTORY:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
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

int LastError() { return ErrorNumber(::GetLastError()); }

// UTF-8 as names are written everywhere else; a name that is not UTF-8 (a
// "wad" value saved in the machine's own code page) is read in that code page.
std::wstring Wide(const std::string& text)
{
    if (text.empty()) return {};
    const int length = static_cast<int>(text.size());
    UINT codePage = CP_UTF8;
    int wideLength = ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
    if (wideLength == 0) {
        codePage = CP_ACP;
        wideLength = ::MultiByteToWideChar(codePage, 0, text.data(), length, nullptr, 0);
    }
    std::wstring wide(static_cast<size_t>(wideLength), L'\0');
    ::MultiByteToWideChar(codePage, 0, text.data(), length, wide.data(), wideLength);
    return wide;
}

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

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::optional<FileInfo> InfoOf(HANDLE handle, int& error)
{
    FileInfo info;
    if (::GetFileType(handle) != FILE_TYPE_DISK) return info;  // a device, a pipe or a console
    BY_HANDLE_FILE_INFORMATION data{};
    if (!::GetFileInformationByHandle(handle, &data)) {
        error = LastError();
        return std::nullopt;
    }
    info.type =
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileType::Directory : FileType::Regular;
    info.size = uint64_t{data.nFileSizeHigh} << 32 | data.nFileSizeLow;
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
        random = ::GetTickCount64();
    }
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
    const size_t cut = path.find_last_of("/\\");
    if (cut != std::string::npos) return path.substr(0, cut + 1);
    if (path.size() >= 2 && path[1] == ':') return path.substr(0, 2);
    return {};
}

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
    std::swap(native_, other.native_);
    return *this;
}

int OsFile::Close()
{
    if (native_ == kClosed) return 0;
    const HANDLE handle = reinterpret_cast<HANDLE>(std::exchange(native_, kClosed));
    return ::CloseHandle(handle) ? 0 : LastError();
}

OsFile OpenForReading(const std::string& path, bool /*wait*/, int& error)
{
    // Folders open too (and are then told apart by their type); others may
    // go on reading, writing, renaming or deleting the file meanwhile.
    const HANDLE handle = ::CreateFileW(Wide(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, nullptr);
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
    // Opening a named pipe connects to it, which its server takes for the
    // one reader it serves: a pipe is not opened to be looked at.
    if (IsPipeName(path)) return FileInfo{};
    const HANDLE handle = ::CreateFileW(Wide(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = LastError();
        return std::nullopt;
    }
    const OsFile file = Own(handle);
    return InfoOf(handle, error);
}

std::optional<FileInfo> FileInfoOf(const OsFile& file, int& error) { return InfoOf(Handle(file), error); }

bool NameIsFree(const std::string& path)
{
    if (::GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES) return false;
    const DWORD code = ::GetLastError();
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

bool ReadFully(const OsFile& file, void* into, size_t size, size_t& got, int& error)
{
    got = 0;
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
    return 0;
}

OsFile MakeScratchFile(const std::string& folder, bool /*allowUnnamed*/, int& error)
{
    const char last = folder.empty() ? '\\' : folder.back();
    const std::string prefix = folder + (last == '\\' || last == '/' || last == ':' ? "" : "\\");
    for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
        // Deleted when closed, by the system should the process die; kept in
        // the cache rather than written out where memory allows.
        const HANDLE handle = ::CreateFileW(
            Wide(prefix + UniqueName()).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_DELETE,
            nullptr, CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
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
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileW(Wide(folder + "\\*").c_str(), &found);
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
    const std::wstring wide = Wide(path);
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
    if (error != 0) ::DeleteFileW(wide.c_str());
    return error;
}

std::string FolderOfName(std::string_view path)
{
    const size_t cut = path.find_last_of("/\\");
    if (cut == std::string_view::npos)
        return path.size() >= 2 && path[1] == ':' ? std::string(path.substr(0, 2)) : ".";
    // The root of a drive, or of the current one, keeps its separator.
    const bool root = cut == 0 || (cut == 2 && path[1] == ':');
    return std::string(path.substr(0, root ? cut + 1 : cut));
}

// ---- Pages ----

std::optional<PageMemory> PageMemory::Allocate(size_t size)
{
    void* pages = ::VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (pages == nullptr) return std::nullopt;
    return PageMemory(static_cast<char*>(pages), size);
}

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
    if (data_ != nullptr) ::VirtualFree(data_, 0, MEM_RELEASE);
}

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

// ---- Replacing a file ----

int ReplacementFile::Prepare(const std::string& target)
{
    if (target.empty()) return ENOENT;
    const std::wstring wide = Wide(target);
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

int ReplacementFile::Create(bool allowUnnamed)
{
    if (direct_) {
        file_ = Own(::CreateFileW(Wide(target_).c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, 0,
                                  nullptr));
        return file_.IsOpen() ? 0 : LastError();
    }
    for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
        const std::string candidate = folder_ + UniqueName();
        file_ = Own(::CreateFileW(Wide(candidate).c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file_.IsOpen()) {
            tempPath_ = candidate;
            // Marked for deletion until it takes its name: a killed run
            // leaves nothing behind.
            unnamed_ = allowUnnamed && SetDeleteOnClose(Handle(file_), true);
            return 0;
        }
        const DWORD code = ::GetLastError();
        if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) return ErrorNumber(code);
    }
    return EEXIST;
}

int ReplacementFile::Write(const void* bytes, size_t size, uint64_t& written)
{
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
    }
    return 0;
}

int ReplacementFile::CopyInSystem(const OsFile&, uint64_t, uint64_t, uint64_t&)
{
    return 0;  // every byte goes through the caller's buffer
}

int ReplacementFile::Flush()
{
    if (direct_) return 0;
    return ::FlushFileBuffers(Handle(file_)) ? 0 : LastError();
}

int ReplacementFile::Place()
{
    if (direct_) return file_.Close();
    if (unnamed_) {
        if (!SetDeleteOnClose(Handle(file_), false)) return LastError();
        unnamed_ = false;
    }
    if (const int error = file_.Close(); error != 0) return error;
    if (!::MoveFileExW(Wide(tempPath_).c_str(), Wide(target_).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return LastError();
    }
    tempPath_.clear();
    return 0;
}

void ReplacementFile::Discard()
{
    file_.Close();
    if (!tempPath_.empty()) ::DeleteFileW(Wide(tempPath_).c_str());
    tempPath_.clear();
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
    for (std::string& value : values_) pointers_.push_back(value.data());
    // As in argv, a null pointer follows the last argument.
    pointers_.push_back(nullptr);
}

namespace {

UINT gConsoleCodePage = 0;

void RestoreConsoleCodePage() { ::SetConsoleOutputCP(gConsoleCodePage); }

}  // namespace

bool PrepareStandardStreams()
{
    // Names are UTF-8: a console shows them as such while the program runs.
    if (const UINT codePage = ::GetConsoleOutputCP(); codePage != 0 && codePage != CP_UTF8) {
        gConsoleCodePage = codePage;
        if (::SetConsoleOutputCP(CP_UTF8)) std::atexit(RestoreConsoleCodePage);
    }
    return true;
}

bool StandardErrorIsOpen()
{
    const HANDLE handle = ::GetStdHandle(STD_ERROR_HANDLE);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

void WriteStandardError(std::string_view text)
{
    // Lines end as consoles and pipes here expect them to.
    std::string lines;
    lines.reserve(text.size() + 8);
    for (const char c : text) {
        if (c == '\n') lines.push_back('\r');
        lines.push_back(c);
    }
    std::fflush(stderr);
    const HANDLE handle = ::GetStdHandle(STD_ERROR_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
    const char* next = lines.data();
    size_t left = lines.size();
    while (left > 0) {
        DWORD n = 0;
        if (!::WriteFile(handle, next, static_cast<DWORD>(left), &n, nullptr) || n == 0) return;
        next += n;
        left -= n;
    }
}

// The Windows scheduler starts a thread on an idle processor of its own accord.
void StartAwayFromCaller(std::jthread&) {}
void AllowEveryProcessor() {}

}  // namespace qvx
