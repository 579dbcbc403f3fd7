#include "format/atomic_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

namespace qvx {
namespace {

constexpr int kTempNameAttempts = 1000;

std::string Reason(int errorNumber) { return errorNumber != 0 ? std::strerror(errorNumber) : "I/O error"; }

std::filesystem::path ResolveTarget(const std::string& name)
{
    std::filesystem::path target(name);
    std::error_code error;
    if (std::filesystem::is_symlink(target, error)) {
        std::filesystem::path real = std::filesystem::weakly_canonical(target, error);
        if (!error) return real;
    }
    return target;
}

}  // namespace

AtomicFile::~AtomicFile()
{
    file_.reset();
    if (!tempPath_.empty() && !committed_) std::remove(tempPath_.c_str());
}

void AtomicFile::Fail()
{
    if (!failed_) error_ = Reason(errno);
    failed_ = true;
}

bool AtomicFile::Open(const std::string& targetName)
{
    target_ = ResolveTarget(targetName);
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(target_, error);
    if (std::filesystem::is_directory(status)) {
        error_ = Reason(EISDIR);
        return false;
    }
    errno = 0;
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        direct_ = true;
        file_.reset(std::fopen(target_.string().c_str(), "wb"));
        if (!file_) error_ = Reason(errno);
        return file_ != nullptr;
    }
    // A file that may not be written to is not replaced either.
    if (std::filesystem::exists(status)) {
        std::unique_ptr<std::FILE, FileCloser> probe(std::fopen(target_.string().c_str(), "ab"));
        if (!probe) {
            error_ = Reason(errno);
            return false;
        }
    }

    const std::filesystem::path folder = target_.parent_path();
    for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
        std::string candidate = (folder / (".qvxc-" + std::to_string(attempt) + ".tmp")).string();
        errno = 0;
        file_.reset(std::fopen(candidate.c_str(), "wbx"));
        if (file_) {
            tempPath_ = std::move(candidate);
            return true;
        }
        if (errno != EEXIST) {
            error_ = Reason(errno);
            return false;
        }
    }
    error_ = Reason(EEXIST);
    return false;
}

void AtomicFile::Write(std::span<const uint8_t> bytes)
{
    if (failed_ || bytes.empty()) return;
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_.get()) != bytes.size()) Fail();
}

void AtomicFile::Write(std::string_view bytes)
{
    Write(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

bool AtomicFile::Commit()
{
    // The bytes reach the disk before the name does, so that a crash leaves
    // the old file or the new one, never an empty one.
    errno = 0;
    if (!failed_ && std::fflush(file_.get()) != 0) Fail();
    if (!failed_ && !direct_ && ::fsync(fileno(file_.get())) != 0) Fail();
    errno = 0;
    if (std::fclose(file_.release()) != 0) Fail();
    if (failed_ || direct_) return !failed_;
    std::error_code error;
    // A replaced file keeps its permissions.
    const std::filesystem::file_status old = std::filesystem::status(target_, error);
    if (!error && std::filesystem::is_regular_file(old)) {
        std::filesystem::permissions(tempPath_, old.permissions(), error);
    }
    std::filesystem::rename(tempPath_, target_, error);
    if (error) {
        error_ = error.message();
        failed_ = true;
        return false;
    }
    committed_ = true;
    return true;
}

std::optional<std::string> WriteFileAtomically(const std::string& path, std::string_view bytes)
{
    AtomicFile file;
    if (!file.Open(path)) return file.Error();
    file.Write(bytes);
    if (!file.Commit()) return file.Error();
    return std::nullopt;
}

FileBytes ReadWholeFile(const std::string& path)
{
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) return {std::nullopt, "is a directory"};
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) return {std::nullopt, Reason(errno)};
    std::ostringstream stream;
    stream << in.rdbuf();
    if (in.bad()) return {std::nullopt, "read error"};
    return {std::move(stream).str(), {}};
}

}  // namespace qvx
