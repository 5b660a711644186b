#include "platform/Streams.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

namespace nqv::platform {

namespace {

constexpr DWORD kStdHandles[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};

} // namespace

void prepareStandardStreams()
{
    // A program started without a console (or with a stream closed) has no handle behind 0, 1 or 2;
    // the C library's descriptors are made to lead to NUL then, and so does the system's handle.
    for (int fd = 0; fd <= 2; ++fd) {
        if (::_get_osfhandle(fd) >= 0)
            continue;
        const int opened = ::_open("NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
        if (opened < 0)
            continue;
        if (opened != fd) {
            ::_dup2(opened, fd);
            ::_close(opened);
        }
        const HANDLE h = ::GetStdHandle(kStdHandles[fd]);
        if (h == nullptr || h == INVALID_HANDLE_VALUE)
            ::SetStdHandle(kStdHandles[fd], reinterpret_cast<HANDLE>(::_get_osfhandle(fd)));
    }
    // There is no SIGPIPE: a write to a pipe whose reader has gone fails with an error.
}

} // namespace nqv::platform
