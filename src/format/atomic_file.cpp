#include "format/atomic_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace qvx {
namespace {

std::string Reason(int errorNumber) { return errorNumber != 0 ? ErrorText(errorNumber) : "I/O error"; }

}  // namespace

std::string WriteFailureReason(int errorNumber)
{
    std::string reason = Reason(errorNumber);
    if (const std::optional<uint64_t> limit = FileSizeLimit(); limit && errorNumber == EFBIG)
        reason += " (the limit on file size for this process is " + std::to_string(*limit) + " bytes)";
    return reason;
}

AtomicFile::~AtomicFile()
{
    // After a failed Commit this is a second Discard, since committed_ is then still false.
    if (!committed_) file_.Discard();
}

bool AtomicFile::Fail(int errorNumber)
{
    if (!failed_) error_ = WriteFailureReason(errorNumber);
    failed_ = true;
    return false;
}

std::optional<FileIdentity> IdentityOf(const std::string& path)
{
    int error = 0;
    const std::optional<FileInfo> info = FileInfoOf(path, error);
    // Devices, pipes and folders have no identity here, so Open's comparison with the inputs
    // passes them by.
    if (!info || info->type != FileType::Regular) return std::nullopt;
    return info->identity;
}

bool AtomicFile::Open(const std::string& targetName, const std::vector<InputFile>& inputs)
{
    if (const int error = file_.Prepare(targetName); error != 0) return Fail(error);
    // Replacing an input would lose it: the output names the map itself, say,
    // through a slip of the command line or another link to it.
    if (const std::optional<FileIdentity> target = IdentityOf(targetName); target && !file_.Direct()) {
        for (const InputFile& input : inputs) {
            if (input.identity != *target) continue;
            failed_ = true;
            error_ = "it is " + input.what + ", which would be lost: nothing was written";
            return false;
        }
    }
    if (const int error = file_.Create(); error != 0) return Fail(error);
    return true;
}

// Large files are written in pieces of this size, each started on its way to
// the disk as soon as it is written: the disk writes one while the next is
// made, instead of all of them at the end.
constexpr uint64_t kWriteBackPiece = uint64_t{16} << 20;

void AtomicFile::WriteBack()
{
    if (failed_ || written_ - writtenBack_ < kWriteBackPiece) return;
    file_.StartWriteBack(writtenBack_, written_ - writtenBack_);
    writtenBack_ = written_;
}

void AtomicFile::Write(std::span<const uint8_t> bytes)
{
    if (failed_) return;
    if (const int error = file_.Write(bytes.data(), bytes.size(), written_); error != 0) Fail(error);
    WriteBack();
}

void AtomicFile::Copy(const OsFile& source, uint64_t offset, uint64_t size)
{
    if (failed_ || size == 0) return;
    uint64_t length = size;
    // The system copies a piece at a time, each sent on to the disk at once,
    // for as long as it copies whole pieces.
    for (bool whole = true; whole && length > 0;) {
        const uint64_t piece = std::min(length, kWriteBackPiece);
        const uint64_t before = written_;
        if (const int error = file_.CopyInSystem(source, offset, piece, written_); error != 0) {
            Fail(error);
            return;
        }
        whole = written_ - before == piece;
        offset += written_ - before;
        length -= written_ - before;
        WriteBack();
    }
    // What the system did not copy by itself goes through a bounded buffer.
    constexpr uint64_t kBuffer = uint64_t{1} << 20;
    std::vector<char> buffer(static_cast<size_t>(std::min(length, kBuffer)));
    while (length > 0) {
        size_t got = 0;
        int error = 0;
        if (!ReadAt(source, offset, buffer.data(),
                    static_cast<size_t>(std::min<uint64_t>(length, buffer.size())), got, error)) {
            Fail(error);
            return;
        }
        if (got == 0) {
            Fail(EIO);  // the source ends before the bytes it should hold
            return;
        }
        if (const int failed = file_.Write(buffer.data(), got, written_); failed != 0) {
            Fail(failed);
            return;
        }
        offset += got;
        length -= got;
        WriteBack();
    }
}

void AtomicFile::Write(std::string_view bytes)
{
    Write(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

// The bytes reach the disk before the name does, so that a crash leaves the
// old file or the new one, never an empty one.
bool AtomicFile::Flush()
{
    if (!failed_) {
        if (const int error = file_.Flush(); error != 0) Fail(error);
    }
    return !failed_;
}

bool AtomicFile::Place()
{
    if (const int error = file_.Place(); error != 0) return Fail(error);
    committed_ = true;
    return true;
}

bool AtomicFile::Commit()
{
    if (Flush() && Place()) return true;
    file_.Discard();
    return false;
}

std::optional<std::string> WriteFileAtomically(const std::string& path, std::string_view bytes,
                                               const std::vector<InputFile>& inputs)
{
    AtomicFile file;
    if (!file.Open(path, inputs)) return file.Error();
    // A failed write needs no test here, because Commit returns false for it.
    file.Write(bytes);
    if (!file.Commit()) return file.Error();
    return std::nullopt;
}

struct FileSetWriter {
    static std::optional<FileSetFailure> Write(const std::vector<FileToWrite>& files,
                                               const std::vector<InputFile>& inputs)
    {
        // Not movable: each is where it was made until the set is done.
        std::vector<std::unique_ptr<AtomicFile>> made;
        const auto failure = [&](size_t i) { return FileSetFailure{files[i].path, made[i]->Error()}; };
        for (size_t i = 0; i < files.size(); ++i) {
            made.push_back(std::make_unique<AtomicFile>());
            AtomicFile& file = *made.back();
            if (!file.Open(files[i].path, inputs)) return failure(i);
            file.Write(files[i].bytes);
            if (!file.Flush()) return failure(i);
        }
        for (size_t i = 0; i < files.size(); ++i) {
            if (const int error = made[i]->file_.KeepEarlier(); error != 0) {
                made[i]->Fail(error);
                return failure(i);
            }
        }
        for (size_t i = 0; i < files.size(); ++i) {
            if (made[i]->Place()) continue;
            // Undone in the opposite order, so that two files of one name
            // leave the earliest file under it.
            for (size_t j = i; j-- > 0;) (void)made[j]->file_.Unplace();
            return failure(i);
        }
        return std::nullopt;
    }
};

std::optional<FileSetFailure> WriteFilesAtomically(const std::vector<FileToWrite>& files,
                                                   const std::vector<InputFile>& inputs)
{
    return FileSetWriter::Write(files, inputs);
}

bool ReadInput(const OsFile& file, const FileInfo& info, const InputNeed& need, std::string& bytes,
               int& error)
{
    // A block at a time until the reader knows what it needs; a regular
    // file's rest then in one read, a stream's still a block at a time.
    constexpr size_t kBlock = size_t{64} << 10;
    const std::optional<uint64_t> size =
        info.type == FileType::Regular ? std::optional<uint64_t>(info.size) : std::nullopt;
    bytes.clear();
    for (;;) {
        const uint64_t wanted = need ? need(bytes, size) : kWholeInput;
        if (wanted <= bytes.size()) {
            bytes.resize(static_cast<size_t>(wanted));
            return true;
        }
        uint64_t step = std::min<uint64_t>(wanted - bytes.size(), kBlock);
        // Once the first block has been asked about, a regular file's rest
        // comes at once (one more byte tells whether it grew meanwhile).
        if (size && !bytes.empty() && *size >= bytes.size())
            step = std::max<uint64_t>(step, std::min<uint64_t>(wanted, *size + 1) - bytes.size());
        if (step > SIZE_MAX - bytes.size()) step = SIZE_MAX - bytes.size();
        const size_t had = bytes.size();
        // A stream that outgrows the memory the run can have is an input
        // that cannot be read; a file of known size that does not fit is a
        // run short of memory, said as such by the program.
        try {
            bytes.resize(had + static_cast<size_t>(step));
        } catch (const std::bad_alloc&) {
            if (size) throw;
            error = ENOMEM;
            return false;
        }
        size_t got = 0;
        if (!ReadFully(file, bytes.data() + had, static_cast<size_t>(step), got, error)) return false;
        bytes.resize(had + got);
        if (got < step) return true;  // the end of the file
    }
}

FileBytes ReadWholeFile(const std::string& path, const InputNeed& need)
{
    int error = 0;
    const OsFile file = OpenForReading(path, true, error);
    if (!file.IsOpen()) return {std::nullopt, Reason(error)};
    const std::optional<FileInfo> info = FileInfoOf(file, error);
    if (info && info->type == FileType::Directory) return {std::nullopt, "is a directory"};
    std::string bytes;
    if (!ReadInput(file, info.value_or(FileInfo{}), need, bytes, error))
        return {std::nullopt, error == ENOMEM ? Reason(error) : "read error"};
    return {std::move(bytes), {}};
}

}  // namespace qvx
