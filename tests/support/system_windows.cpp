// The test support's Windows side: programs started by CreateProcessW with a
// UTF-16 command line quoted as the C runtime splits it, their standard
// streams on files, on a pipe nobody reads, or none at all.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cwchar>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/reader_support.h"
#include "support/run_qvxc.h"
#include "support/temp_dir.h"

namespace qvx::test {

const char* const kConsoleLineEnd = "\r\n";
const bool kWindowsNames = true;

namespace {

class Handle {
   public:
    Handle() = default;
    explicit Handle(HANDLE handle) : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
    ~Handle()
    {
        if (handle_ != nullptr) CloseHandle(handle_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle& operator=(Handle&& other) noexcept
    {
        std::swap(handle_, other.handle_);
        return *this;
    }
    HANDLE Get() const { return handle_; }
    void Reset()
    {
        if (handle_ != nullptr) CloseHandle(handle_);
        handle_ = nullptr;
    }

   private:
    HANDLE handle_ = nullptr;
};

std::wstring Wide(const std::string& text)
{
    if (text.empty()) return {};
    const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                         static_cast<int>(text.size()), nullptr, 0);
    if (size <= 0) throw std::runtime_error("not UTF-8: " + text);
    std::wstring wide(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                        wide.data(), size);
    return wide;
}

// One argument as the C runtime's command line splitting gives it back:
// quoted when it holds blanks or quotes or is empty, with the backslashes
// before a quote doubled.
std::wstring Quoted(const std::wstring& arg)
{
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted.push_back(c);
    }
    quoted.append(backslashes * 2, L'\\');
    quoted.push_back(L'"');
    return quoted;
}

// The child's environment block: this process's, with the options' variables set.
std::wstring EnvironmentBlock(const std::vector<std::pair<std::string, std::string>>& settings)
{
    std::vector<std::pair<std::wstring, std::wstring>> wide;
    for (const auto& [name, value] : settings) wide.emplace_back(Wide(name), Wide(value));
    std::wstring block;
    wchar_t* const strings = GetEnvironmentStringsW();
    for (const wchar_t* entry = strings; entry != nullptr && *entry != L'\0'; entry += wcslen(entry) + 1) {
        const std::wstring_view variable = entry;
        // Names like "=C:" (the current folder of each drive) start with "=".
        const size_t equals = variable.find(L'=', 1);
        const std::wstring name(variable.substr(0, equals));
        bool replaced = false;
        for (const auto& setting : wide)
            replaced = replaced ||
                       CompareStringOrdinal(name.c_str(), -1, setting.first.c_str(), -1, TRUE) == CSTR_EQUAL;
        if (!replaced) block.append(variable).push_back(L'\0');
    }
    if (strings != nullptr) FreeEnvironmentStringsW(strings);
    for (const auto& [name, value] : wide) block.append(name + L"=" + value).push_back(L'\0');
    block.push_back(L'\0');
    return block;
}

std::string WithLineFeeds(std::string text)
{
    size_t kept = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        text[kept++] = text[i];
    }
    text.resize(kept);
    return text;
}

// The full path of a name, without its drive: what a mapped view's name
// (given in the system's device form, such as \Device\HarddiskVolume3\...)
// ends with.
std::wstring PathWithoutDrive(const std::string& path)
{
    const std::wstring wide = Wide(path);
    std::wstring full(32768, L'\0');
    const DWORD length =
        GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0 || length >= full.size()) return wide;
    full.resize(length);
    return full.size() >= 2 && full[1] == L':' ? full.substr(2) : full;
}

}  // namespace

void PrepareTestProcess()
{
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    // Inherited by every program started: a crash ends it at once.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
}

// Once bytes are in them: the writer marks its file for deletion on close
// between making it and writing to it, a moment no system call can close.
int TemporaryFilesWritten(long /*processId*/, const std::filesystem::path& folder)
{
    int files = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        std::error_code ignored;
        if (entry.path().filename().wstring().starts_with(L".qvxc-") && entry.file_size(ignored) > 0 &&
            !ignored)
            ++files;
    }
    return files;
}

long CurrentProcessId() { return static_cast<long>(GetCurrentProcessId()); }

std::shared_ptr<void> HoldWithoutSharing(const std::filesystem::path& path)
{
    const HANDLE handle = CreateFileW(path.wstring().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot hold " + Utf8(path));
    return std::shared_ptr<void>(handle, [](HANDLE held) { CloseHandle(held); });
}

bool IsFileMapped(const std::string& path)
{
    const std::wstring wanted = PathWithoutDrive(path);
    MEMORY_BASIC_INFORMATION region{};
    const char* at = nullptr;
    while (VirtualQuery(at, &region, sizeof region) == sizeof region) {
        if (region.Type == MEM_MAPPED && region.BaseAddress == region.AllocationBase) {
            std::wstring name(32768, L'\0');
            const DWORD length = GetMappedFileNameW(GetCurrentProcess(), region.BaseAddress, name.data(),
                                                    static_cast<DWORD>(name.size()));
            if (length >= wanted.size() &&
                CompareStringOrdinal(name.data() + length - wanted.size(), static_cast<int>(wanted.size()),
                                     wanted.c_str(), static_cast<int>(wanted.size()), TRUE) == CSTR_EQUAL)
                return true;
        }
        const char* next = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
        if (next <= at) break;
        at = next;
    }
    return false;
}

// A handle to the file is open when the file cannot be opened without
// sharing. A view can keep the file from being opened so as well (Windows
// itself; Wine does not), so a mapped file is not counted as open.
bool IsFileOpen(const std::string& path)
{
    const HANDLE handle = CreateFileW(Wide(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
        return false;
    }
    return GetLastError() == ERROR_SHARING_VIOLATION && !IsFileMapped(path);
}

// Standard streams go through files rather than pipes, so a large output can
// never block the child while the parent waits.
RunResult RunProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                     const std::filesystem::path& workDir, const RunOptions& options)
{
    if (options.fileSizeLimit) throw std::runtime_error("Windows sets no limit on the size of a file");
    TempDir streams;
    const std::filesystem::path paths[3] = {streams.Write("stdin", options.input.value_or("")),
                                            streams / "stdout", streams / "stderr"};
    const Stream kinds[3] = {options.in, options.out, options.err};

    SECURITY_ATTRIBUTES inheritable{};
    inheritable.nLength = sizeof inheritable;
    inheritable.bInheritHandle = TRUE;
    Handle pipeWriter;
    if (options.out == Stream::BrokenPipe || options.err == Stream::BrokenPipe) {
        HANDLE reader = nullptr;
        HANDLE writer = nullptr;
        if (!CreatePipe(&reader, &writer, &inheritable, 0)) throw std::runtime_error("CreatePipe failed");
        pipeWriter = Handle(writer);
        // Nobody will ever read the pipe.
        CloseHandle(reader);
    }
    Handle files[3];
    HANDLE standard[3] = {nullptr, nullptr, nullptr};
    for (int i = 0; i < 3; ++i) {
        if (kinds[i] == Stream::File) {
            files[i] =
                Handle(CreateFileW(paths[i].c_str(), i == 0 ? GENERIC_READ : GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inheritable,
                                   i == 0 ? OPEN_EXISTING : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
            if (files[i].Get() == nullptr) throw std::runtime_error("cannot open " + paths[i].string());
            standard[i] = files[i].Get();
        } else if (kinds[i] == Stream::BrokenPipe) {
            standard[i] = pipeWriter.Get();
        }
    }

    std::wstring commandLine = Quoted(program.wstring());
    for (const std::string& arg : args) commandLine += L" " + Quoted(Wide(arg));
    std::wstring environment = EnvironmentBlock(options.environment);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = standard[0];
    startup.hStdOutput = standard[1];
    startup.hStdError = standard[2];
    PROCESS_INFORMATION process{};
    // Wine, on a busy machine, now and then fails a start with an internal
    // error before the program ran at all: such a start is tried again.
    for (int attempt = 1;; ++attempt) {
        if (CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                           CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, environment.data(), workDir.c_str(),
                           &startup, &process))
            break;
        const DWORD error = GetLastError();
        if (error != ERROR_INTERNAL_ERROR || attempt == 5)
            throw std::runtime_error("cannot start " + program.string() + ": error " + std::to_string(error));
        Sleep(200);
    }
    const Handle child(process.hProcess);
    CloseHandle(process.hThread);
    for (Handle& file : files) file.Reset();
    pipeWriter.Reset();

    RunResult result;
    const auto deadline = std::chrono::steady_clock::now() + options.timeLimit;
    // A question to ask is asked as often as it can be.
    const DWORD step = options.killWhen ? 0 : 1;
    while (WaitForSingleObject(child.Get(), step) == WAIT_TIMEOUT) {
        result.killed = options.killWhen && options.killWhen(static_cast<long>(process.dwProcessId));
        if (result.killed || std::chrono::steady_clock::now() > deadline) {
            TerminateProcess(child.Get(), 1);
            WaitForSingleObject(child.Get(), INFINITE);
            return result;
        }
    }
    DWORD code = 0;
    GetExitCodeProcess(child.Get(), &code);
    // Codes from 0xC0000000 on are the system's own: a crash, not an exit status.
    result.exitStatus = code >= 0xC0000000u ? -1 : static_cast<int>(code);
    result.rawOut = ReadFileBytes(paths[1]);
    result.out = WithLineFeeds(result.rawOut);
    result.err = WithLineFeeds(ReadFileBytes(paths[2]));
    return result;
}

struct PipeServer::Pipe {
    HANDLE pipe = INVALID_HANDLE_VALUE;
    std::thread writer;
};

PipeServer::PipeServer(std::string text) : pipe_(new Pipe)
{
    static std::atomic<int> made{0};
    name_ = "\\\\.\\pipe\\qvxc-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(made++);
    pipe_->pipe = CreateNamedPipeW(Wide(name_).c_str(), PIPE_ACCESS_OUTBOUND,
                                   PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 1 << 16,
                                   1 << 16, 0, nullptr);
    if (pipe_->pipe == INVALID_HANDLE_VALUE) {
        delete pipe_;
        throw std::runtime_error("CreateNamedPipeW failed");
    }
    pipe_->writer = std::thread([pipe = pipe_->pipe, text = std::move(text)] {
        // Waits for the reader; one that came first is connected already.
        if (!ConnectNamedPipe(pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) {
            CloseHandle(pipe);
            return;
        }
        for (size_t at = 0; at < text.size();) {
            DWORD n = 0;
            const DWORD chunk = static_cast<DWORD>(std::min<size_t>(text.size() - at, 1 << 16));
            if (!WriteFile(pipe, text.data() + at, chunk, &n, nullptr)) break;
            at += n;
        }
        // Until the reader has taken everything (or gone); closing, not
        // disconnecting, keeps what it has not read yet, then ends the file.
        FlushFileBuffers(pipe);
        CloseHandle(pipe);
    });
}

PipeServer::~PipeServer()
{
    // A writer still waiting for its reader is let go by one that closes
    // at once, which fails its writes.
    const HANDLE self = CreateFileW(Wide(name_).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (self != INVALID_HANDLE_VALUE) CloseHandle(self);
    pipe_->writer.join();
    delete pipe_;
}

}  // namespace qvx::test
