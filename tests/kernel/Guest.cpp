/*
 * Starts QEMU with the guest's second serial port and the monitor as Unix sockets in the work
 * folder, and writes the converters' USB trace to trace.log there. waitReady must come first: it
 * connects both sockets and waits for the guest's ready mark, and until it succeeds run and
 * monitor do nothing. run writes one command line and reads up to an "@@END <status>" line;
 * m_commandBuffer carries unread bytes from one call to the next. machineLine reads trace.log a
 * piece at a time and folds its lines into the last known line format, keeping its read offset and
 * any unfinished line between calls.
 */
#include "tests/kernel/Guest.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;

namespace nqv::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// What QEMU's trace says, by its event names and the texts they print.
constexpr const char* kSetBaud = "usb_serial_set_baud dev 0:";
constexpr const char* kSetData = "usb_serial_set_data dev 0:";
constexpr const char* kReset = "usb_serial_reset dev 0:";

// A reset line restores the defaults. A setting line starts from the last format, or the defaults
// if there is none, and changes only the fields it carries. A line missing any expected word
// changes nothing. Example: "parity E, data bits 7, stop bits 2" gives parity 2, wordLength 7,
// stopBits 2.
void applyTraceLine(const std::string& line, std::optional<LineFormat>& format)
{
    if (line.starts_with(kReset)) {
        format = LineFormat{9600, 8, 0, 0}; // the emulated chip's own defaults
        return;
    }
    LineFormat f = format.value_or(LineFormat{9600, 8, 0, 0});
    if (line.starts_with(kSetBaud)) {
        const auto at = line.find("baud rate ");
        if (at == std::string::npos)
            return;
        // The offset 10 skips the ten characters of "baud rate ".
        f.baud = std::uint32_t(std::stoul(line.substr(at + 10)));
        format = f;
    } else if (line.starts_with(kSetData)) {
        // "parity N, data bits 8, stop bits 1"
        const auto p = line.find("parity ");
        const auto d = line.find("data bits ");
        const auto s = line.find("stop bits ");
        if (p == std::string::npos || d == std::string::npos || s == std::string::npos)
            return;
        const char parity = line[p + 7];
        // A letter other than O, E, M or S counts as 0.
        f.parity = parity == 'O' ? 1 : parity == 'E' ? 2 : parity == 'M' ? 3 : parity == 'S' ? 4 : 0;
        f.wordLength = std::stoi(line.substr(d + 10));
        // Any stop-bit count other than 2 is stored as 0.
        f.stopBits = std::stoi(line.substr(s + 10)) == 2 ? 2 : 0;
        format = f;
    }
}

// A last line without a newline is still returned; empty text gives no lines.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

} // namespace

Guest::Guest(fs::path kernel, fs::path initrd, fs::path work, const std::string& machinePty) : m_work(std::move(work))
{
    fs::create_directories(m_work);
    // Removes files from an earlier run so the trace and logs start empty; commands.log is only
    // ever appended to by log.
    for (const char* f : {"cmd.sock", "monitor.sock", "trace.log", "console.log", "commands.log"}) {
        std::error_code ec;
        fs::remove(m_work / f, ec);
    }
    const std::string w = m_work.string();
    std::vector<std::string> args = {
        "qemu-system-x86_64", "-nodefaults", "-no-reboot", "-display", "none", "-accel", "tcg", "-m", "512", "-kernel",
        kernel.string(), "-initrd", initrd.string(), "-append", "console=ttyS0 panic=-1 rdinit=/init", "-serial",
        "file:" + w + "/console.log",
        // The command channel: the guest's ttyS1.
        "-chardev", "socket,id=cmd,path=" + w + "/cmd.sock,server=on,wait=off", "-device", "isa-serial,chardev=cmd",
        "-monitor", "unix:" + w + "/monitor.sock,server=on,wait=off",
        // One controller each, so that the trace tells the converters apart by bus (0 and 1).
        "-device", "qemu-xhci,id=xhci0", "-device", "qemu-xhci,id=xhci1", "-chardev",
        "serial,id=machine0,path=" + machinePty, "-device",
        "usb-serial,id=nqv,bus=xhci0.0,port=1,serial=NQV4,chardev=machine0", "-chardev", "null,id=nothing",
        // Attached although its line never opens (QEMU plugs a converter in when its line opens).
        "-device", "usb-serial,id=other,bus=xhci1.0,port=1,serial=OTHER1,chardev=nothing,always-plugged=on", "-trace",
        "usb_serial_*", "-D", w + "/trace.log"};
    // The pointers point into the strings of args, so args must outlive the posix_spawnp call.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // QEMU reads from /dev/null, and its stdout and stderr both go to qemu.log.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const std::string qemuLog = w + "/qemu.log";
    posix_spawn_file_actions_addopen(&actions, 1, qemuLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    // If the spawn fails, m_pid stays -1 and waitReady returns false.
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0)
        m_pid = pid;
    posix_spawn_file_actions_destroy(&actions);
    std::string all;
    for (const auto& a : args)
        all += a + " ";
    log("qemu: " + all);
}

Guest::~Guest()
{
    // Asks QEMU to quit, then polls every 20 ms for up to 10 s before killing and reaping it.
    if (m_monitor >= 0) {
        const std::string quit = "quit\n";
        [[maybe_unused]] const auto n = ::write(m_monitor, quit.data(), quit.size());
    }
    if (m_pid > 0) {
        const Duration until = m_clock.now() + 10s;
        int status = 0;
        while (waitpid(m_pid, &status, WNOHANG) == 0) {
            if (m_clock.now() > until) {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, &status, 0);
                break;
            }
            m_clock.sleepFor(20ms);
        }
    }
    for (int fd : {m_command, m_monitor})
        if (fd >= 0)
            ::close(fd);
}

void Guest::log(const std::string& text) { std::ofstream(m_work / "commands.log", std::ios::app) << text << "\n"; }

int Guest::connectTo(const fs::path& socketPath, Duration timeout)
{
    const Duration until = m_clock.now() + timeout;
    for (;;) {
        // A fresh socket on each try, because a socket whose connect failed is closed before the
        // retry.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // The path is cut to fit; the zeroed sockaddr_un supplies the terminating zero.
        std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
            return fd;
        if (fd >= 0)
            ::close(fd);
        if (m_clock.now() > until)
            return -1;
        m_clock.sleepFor(50ms); // QEMU makes the socket as it starts
    }
}

// Appends to `into`, which may already hold earlier bytes, so an `end` already there returns true
// at once. Bytes read past `end` stay in `into`. Returns false on timeout, end of file or a read
// error.
bool Guest::readUntil(int fd, const std::string& end, std::string& into, Duration timeout)
{
    const Duration until = m_clock.now() + timeout;
    while (into.find(end) == std::string::npos) {
        const Duration left = until - m_clock.now();
        if (left <= Duration::zero())
            return false;
        pollfd p{fd, POLLIN, 0};
        // The extra millisecond keeps a remainder under 1 ms from becoming a zero poll timeout.
        const int ms = int(std::chrono::duration_cast<std::chrono::milliseconds>(left).count()) + 1;
        if (poll(&p, 1, ms) <= 0)
            continue;
        char buf[4096];
        const ssize_t r = ::read(fd, buf, sizeof buf);
        if (r <= 0)
            return false;
        into.append(buf, std::size_t(r));
    }
    return true;
}

bool Guest::waitReady(Duration timeout)
{
    if (m_pid <= 0)
        return false;
    m_command = connectTo(m_work / "cmd.sock", 30s);
    m_monitor = connectTo(m_work / "monitor.sock", 30s);
    if (m_command < 0 || m_monitor < 0)
        return false;
    std::string greeting;
    // The greeting is read and dropped so the first monitor answer starts after this prompt.
    readUntil(m_monitor, "(qemu) ", greeting, 30s);
    const bool ready = readUntil(m_command, "@@READY\n", m_commandBuffer, timeout);
    // Drops everything through the ready mark so the next run sees only its own output.
    m_commandBuffer.erase(0, m_commandBuffer.find("@@READY\n") + 8);
    log(ready ? "guest ready" : "guest not ready: " + m_commandBuffer);
    return ready;
}

GuestRun Guest::run(const std::string& command, Duration timeout)
{
    GuestRun result;
    log("$ " + command);
    const std::string line = command + "\n";
    // On a failed write the result stays unfinished with status -1.
    if (m_command < 0 || ::write(m_command, line.data(), line.size()) != ssize_t(line.size()))
        return result;
    const std::string end = "@@END ";
    if (!readUntil(m_command, end, m_commandBuffer, timeout)) {
        log("(no answer)\n" + m_commandBuffer);
        return result;
    }
    // The status follows on the same line.
    const std::size_t at = m_commandBuffer.find(end);
    // `tail` starts at the marker and is read on until the newline after the status. Example:
    // buffer "hi\n@@END 0\nx" gives output "hi\n", status 0, and "x" kept for the next run.
    std::string tail = m_commandBuffer.substr(at);
    if (!readUntil(m_command, "\n", tail, 5s))
        return result;
    result.finished = true;
    result.output = m_commandBuffer.substr(0, at);
    result.status = std::stoi(tail.substr(end.size()));
    // Bytes after the status line stay buffered for the next command.
    m_commandBuffer = tail.substr(tail.find('\n') + 1);
    log(result.output + "(status " + std::to_string(result.status) + ")");
    return result;
}

std::string Guest::monitor(const std::string& command)
{
    // One caller at a time, so that each answer read belongs to the command just written.
    const std::lock_guard<std::mutex> lock(m_monitorMutex);
    const std::string line = command + "\n";
    std::string answer;
    if (m_monitor >= 0 && ::write(m_monitor, line.data(), line.size()) == ssize_t(line.size()))
        readUntil(m_monitor, "(qemu) ", answer, 30s);
    log("(qemu) " + command + "\n" + answer);
    return answer;
}

void Guest::unplugMachine()
{
    monitor("device_del nqv");
    // Removes the chardev currently in use: machine0 from the constructor before any replug,
    // machineN after N replugs.
    monitor("chardev-remove machine" + std::to_string(m_plugs));
}

void Guest::plugMachine(const std::string& pty)
{
    // A new id for each plug, since the previous one was removed in unplugMachine.
    const std::string chardev = "machine" + std::to_string(++m_plugs);
    monitor("chardev-add serial,id=" + chardev + ",path=" + pty);
    monitor("device_add usb-serial,id=nqv,bus=xhci0.0,port=1,serial=NQV4,chardev=" + chardev);
}

std::size_t Guest::traceMark() const
{
    std::error_code ec;
    const auto size = fs::file_size(m_work / "trace.log", ec);
    // A byte offset; 0 when the trace file is missing.
    return ec ? 0 : std::size_t(size);
}

std::vector<std::string> Guest::traceSince(std::size_t mark) const
{
    std::ifstream in(m_work / "trace.log", std::ios::binary);
    // Reads from the mark to the current end; a last line QEMU is still writing comes back
    // incomplete.
    in.seekg(std::streamoff(mark));
    std::ostringstream text;
    text << in.rdbuf();
    return lines(text.str());
}

std::optional<LineFormat> Guest::machineLine()
{
    // m_traceRead, m_tracePartial and m_machineLine are shared between callers, so they are only
    // touched under this lock.
    const std::lock_guard<std::mutex> lock(m_traceMutex);
    std::ifstream in(m_work / "trace.log", std::ios::binary);
    if (!in)
        return m_machineLine;
    // Only bytes not yet read are taken, and the offset advances by however many arrived.
    in.seekg(std::streamoff(m_traceRead));
    std::ostringstream text;
    text << in.rdbuf();
    const std::string got = text.str();
    m_traceRead += got.size();
    m_tracePartial += got;
    // Only whole lines: QEMU may be in the middle of writing one.
    const std::size_t last = m_tracePartial.rfind('\n');
    if (last == std::string::npos)
        return m_machineLine;
    for (const std::string& l : lines(m_tracePartial.substr(0, last + 1)))
        applyTraceLine(l, m_machineLine);
    // The unfinished tail, if any, waits for the rest of its line.
    m_tracePartial.erase(0, last + 1);
    return m_machineLine;
}

} // namespace nqv::test
