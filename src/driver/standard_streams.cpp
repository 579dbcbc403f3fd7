#include "driver/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace qvx {

bool PrepareStandardStreams()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // The lowest free number: this one, as every lower one is open.
        const int opened = ::open("/dev/null", O_RDWR);
        if (opened != fd) {
            if (opened >= 0) ::close(opened);
            return false;
        }
    }
    // A write to a pipe without a reader then fails with EPIPE, which the
    // console ignores, instead of killing the process.
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}

}  // namespace qvx
