// The one error type of the archive code. Either a file operation failed
// (errorCode holds the system's error number, message is null) or an archive
// is malformed or not a file at all (errorCode 0, message is a constant of
// the program).
#pragma once

#include <cstdint>
#include <string>

namespace qvx {

// A "wad" piece that names a FIFO, a device or a socket.
inline constexpr const char* kNotARegularFile = "Not a regular file";

struct CWADException {
    uint32_t errorCode = 0;
    const char* message = nullptr;

    // From the current system error number.
    CWADException();
    explicit CWADException(uint32_t code) : errorCode(code) {}
    explicit CWADException(const char* text) : message(text) {}

    // The format message, or the system's description of the error number.
    std::string Reason() const;
};

}  // namespace qvx
