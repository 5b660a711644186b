#pragma once
// A QEMU guest booted from the kernel and initramfs scripts/kernel-test.sh prepares: two emulated FTDI
// converters on two USB controllers (the machine's, serial NQV4, on bus 0, its line a pseudo-terminal;
// another, serial OTHER1, on bus 1), commands run through the guest's second serial port, the
// converters pulled and put back through QEMU's monitor, and QEMU's trace of what each converter
// was asked over USB.
#include "link/Clock.h"
#include "link/linux/SerialLine.h"

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace nqv::test {

struct GuestRun {
    bool finished = false; // false: no answer within the time given
    int status = -1;
    std::string output;
};

class Guest {
public:
    // `work`: a folder for the sockets, the trace and the logs; `machinePty`: the line of NQV4.
    Guest(std::filesystem::path kernel, std::filesystem::path initrd, std::filesystem::path work,
          const std::string& machinePty);
    ~Guest();
    Guest(const Guest&) = delete;
    Guest& operator=(const Guest&) = delete;

    // False when the guest did not come up within `timeout` (see console.log).
    bool waitReady(Duration timeout);
    // Runs a shell command line in the guest, its standard input /dev/null.
    GuestRun run(const std::string& command, Duration timeout = std::chrono::seconds(60));
    // A monitor command; its answer.
    std::string monitor(const std::string& command);

    // Pulls the machine's converter out; puts one back at the same USB port, its line `pty`.
    void unplugMachine();
    void plugMachine(const std::string& pty);

    // Where the trace stands now, and its lines since then.
    std::size_t traceMark() const;
    std::vector<std::string> traceSince(std::size_t mark) const;
    // The rate and format the machine's converter was last set to over USB, as the trace says (what
    // goes out on its line); nothing before the first setting.
    std::optional<LineFormat> machineLine();

    const std::filesystem::path& work() const { return m_work; }

private:
    void log(const std::string& text);
    bool readUntil(int fd, const std::string& end, std::string& into, Duration timeout);
    int connectTo(const std::filesystem::path& socket, Duration timeout);

    SteadyClock m_clock{1.0};
    std::filesystem::path m_work;
    int m_pid = -1;
    int m_command = -1;
    int m_monitor = -1;
    std::mutex m_monitorMutex;
    std::string m_commandBuffer;
    int m_plugs = 0; // chardevs made for replugs, each named anew

    std::mutex m_traceMutex; // the peer's thread reads the machine's line while a test runs
    std::size_t m_traceRead = 0;
    std::string m_tracePartial;
    std::optional<LineFormat> m_machineLine;
};

} // namespace nqv::test
