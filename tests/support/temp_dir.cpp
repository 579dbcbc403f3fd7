/*
 * Gives a test a scratch folder that lives as long as its TempDir object, with whole-file reading,
 * writing and listing beside it. Names enter as UTF-8 through PathFromUtf8 and leave through Utf8.
 * Files are opened in binary mode, so line ends stay byte for byte as given.
 */
#include "support/temp_dir.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <system_error>

namespace qvx::test {

// A folder is made or found existing in one step: a name that is taken is
// passed over.
TempDir::TempDir()
{
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path candidate = base / ("qvxc-test-" + std::to_string(random()));
        // False means the folder already exists; a failure such as a missing parent throws here
        // and uses up no further attempts.
        if (std::filesystem::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder in " + base.string());
}

TempDir::~TempDir()
{
    // With an error code the removal reports failure without throwing, which a destructor must not
    // do; the result is dropped.
    std::error_code error;
    std::filesystem::remove_all(path_, error);
}

std::filesystem::path TempDir::operator/(std::string_view name) const { return path_ / PathFromUtf8(name); }

std::filesystem::path TempDir::Write(std::string_view name, std::string_view bytes) const
{
    const std::filesystem::path file = *this / name;
    WriteFileBytes(file, bytes);
    return file;
}

std::string ReadFileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::filesystem::path& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open ends here too, as writing to a failed stream leaves it failed.
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::vector<std::string> FolderListing(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(Utf8(entry.path().filename()));
    // Directory iteration has no specified order.
    std::sort(names.begin(), names.end());
    return names;
}

std::filesystem::path PathFromUtf8(std::string_view text)
{
    // The char8_t element type is what tells the path constructor that the bytes are UTF-8.
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string Utf8(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace qvx::test
