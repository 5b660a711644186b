#include "link/linux/PortCheck.h"

#include "link/linux/SerialLine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <system_error>

namespace nqv {

namespace fs = std::filesystem;

namespace {

// "tty", "mem", ...: the kernel subsystem of a character device, or empty when sysfs has no entry.
std::string subsystemOf(const struct stat& st, const fs::path& sysRoot)
{
    const fs::path entry =
        sysRoot / "dev" / "char" / (std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev)));
    std::error_code ec;
    const fs::path target = fs::read_symlink(entry / "subsystem", ec);
    return ec ? std::string() : target.filename().string();
}

} // namespace

std::string whyNotASerialPort(const fs::path& node, const fs::path& sysRoot)
{
    struct stat st {};
    if (::stat(node.c_str(), &st) != 0)
        return {}; // not there yet: the converter may still be plugged in
    if (S_ISREG(st.st_mode))
        return "it is a regular file";
    if (S_ISDIR(st.st_mode))
        return "it is a folder";
    if (S_ISFIFO(st.st_mode))
        return "it is a FIFO (named pipe)";
    if (S_ISSOCK(st.st_mode))
        return "it is a socket";
    if (S_ISBLK(st.st_mode))
        return "it is a block device";
    if (!S_ISCHR(st.st_mode))
        return "it is not a device";

    // Asking sysfs leaves a real port alone: opening and closing it would toggle its modem lines.
    const std::string subsystem = subsystemOf(st, sysRoot);
    if (subsystem == "tty")
        return {};
    if (!subsystem.empty())
        return "it is a character device that is not a terminal (" + subsystem + ")";
    // Pseudo-terminals and other devices sysfs does not list: ask the device itself.
    const int fd = ::open(node.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {}; // permission, busy: the search reports those in its own words
    SavedLine probe{};
    const int e = saveLine(fd, probe);
    ::close(fd);
    return e == ENOTTY ? "it is a character device that is not a terminal" : std::string();
}

} // namespace nqv
