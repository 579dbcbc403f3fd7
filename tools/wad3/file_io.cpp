/*
 * Loads whole files into strings and writes files by replacement. Both functions show success in
 * their return value and put the reason for a failure in `error`. A write fills a temporary file
 * beside the target first, so the target itself is touched by nothing but the final rename.
 */
#include "wad3/file_io.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>

namespace qvxtools {

namespace {

std::string Reason(int errorNumber) { return errorNumber != 0 ? std::strerror(errorNumber) : "I/O error"; }

}  // namespace

std::optional<std::string> ReadWholeFile(const std::filesystem::path& path, std::string& error)
{
    std::error_code ec;
    // Some systems let a stream open a directory and fail only on reading, so this case is caught
    // before the open.
    if (std::filesystem::is_directory(path, ec)) {
        error = "is a directory";
        return std::nullopt;
    }
    // Cleared because a failed open need not set errno; a zero then becomes "I/O error" in Reason
    // instead of some older, unrelated message.
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = Reason(errno);
        return std::nullopt;
    }
    // Through the stream buffer rather than by size, so pipes read too.
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) {
        error = "read error";
        return std::nullopt;
    }
    return std::move(bytes).str();
}

bool WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes, std::string& error)
{
    // A random suffix keeps two runs writing into one folder apart.
    std::random_device seed;
    const std::filesystem::path temp = path.string() + ".tmp" + std::to_string(seed() % 1000000000u);
    {
        errno = 0;
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) {
            error = Reason(errno);
            return false;
        }
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Closing flushes the buffer, so a late write failure shows in the stream state here,
        // before the rename can replace the target.
        out.close();
        if (!out) {
            error = Reason(errno);
            std::error_code ignored;
            std::filesystem::remove(temp, ignored);
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temp, path, ec);
    if (ec) {
        error = ec.message();
        std::error_code ignored;
        std::filesystem::remove(temp, ignored);
        return false;
    }
    return true;
}

}  // namespace qvxtools
