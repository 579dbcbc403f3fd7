// Why an archive file cannot be used, as a value the archive code returns.
// Either a file operation failed (`code` holds the system's error number,
// `message` is null) or the file is not one an archive can be read from
// (`code` 0, `message` a constant of the program).
#pragma once

#include <optional>
#include <string>

namespace qvx {

// A "wad" piece that names a FIFO, a device or a socket.
inline constexpr const char* kNotARegularFile = "Not a regular file";

struct WadError {
    int code = 0;
    const char* message = nullptr;

    // The message, or the system's description of the error number.
    std::string Reason() const;
};

// Sets `error` and gives nothing: `return FailWith(error, {...});` in a function
// that returns an optional value.
inline std::nullopt_t FailWith(WadError& error, WadError what)
{
    error = what;
    return std::nullopt;
}

}  // namespace qvx
