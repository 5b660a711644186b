#pragma once
// The machine's FTDI converter as the Linux kernel's ftdi_sio driver presents it: a tty (/dev/ttyUSBn)
// found through sysfs by the converter's serial number. No driver beyond the kernel's is needed.
#include "link/Clock.h"
#include "link/DeviceBackend.h"
#include "link/linux/FileTree.h"
#include "link/linux/SerialLine.h"

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace nqv {

struct FtdiSioConfig {
    std::filesystem::path sysRoot = "/sys";
    std::filesystem::path devRoot = "/dev";
    // "--port PATH": the serial device at PATH is the one machine (serial number "NQV4") instead of
    // the converters found in sysfs; while PATH does not exist, no device is attached.
    std::optional<std::filesystem::path> fixedPort;
    // "--port" given for a station: these serial devices are the places, each holding a machine
    // (serial number "NQV4") while its path exists. Empty: the converters found in sysfs.
    std::vector<std::filesystem::path> places{};
    // Where sysRoot is read from; none: the real file system.
    const FileTree* sysfs = nullptr;
    // Where the processes' open files are looked up (who holds a port).
    std::filesystem::path procRoot = "/proc";
};

class FtdiSioBackend final : public DeviceBackend {
public:
    using ProblemSink = std::function<void(const std::string& text)>;

    explicit FtdiSioBackend(Clock& clock, FtdiSioConfig config = {});
    ~FtdiSioBackend() override;
    FtdiSioBackend(const FtdiSioBackend&) = delete;
    FtdiSioBackend& operator=(const FtdiSioBackend&) = delete;

    FtStatus countDevices(std::uint32_t& count) override;
    FtStatus serialNumberByIndex(std::uint32_t index, std::string& serial) override;
    FtStatus openBySerialNumber(const std::string& serial, DeviceHandle& handle) override;
    FtStatus close(DeviceHandle handle) override;
    FtStatus resetDevice(DeviceHandle handle) override;
    FtStatus setDataCharacteristics(DeviceHandle handle, int wordLength, int stopBits, int parity) override;
    FtStatus setBaudRate(DeviceHandle handle, std::uint32_t baud) override;
    FtStatus setTimeouts(DeviceHandle handle, std::uint32_t readMs, std::uint32_t writeMs) override;
    FtStatus getQueueStatus(DeviceHandle handle, std::uint32_t& rxCount) override;
    FtStatus write(DeviceHandle handle, const std::uint8_t* data, std::uint32_t n, std::uint32_t& written) override;
    FtStatus read(DeviceHandle handle, std::uint8_t* data, std::uint32_t n, std::uint32_t& got) override;
    // Takes what the tty holds into the port's queue and waits on the tty (ppoll) for more, first
    // for the line time the missing bytes need at least, so that a long echo costs a few wake-ups,
    // not one a byte.
    bool waitForBytes(DeviceHandle handle, std::uint32_t n, Duration timeout) override;
    // Places: the USB device in sysfs above each converter's tty (shown as its /dev/serial/by-path
    // name where udev made one), or the paths of FtdiSioConfig::places.
    FtStatus listPlaces(std::vector<DevicePlace>& places) override;
    // Looks at that place alone: the path of a --port place, or, found by sysfs, the tty that was
    // at the place last time (every converter's only when it is no longer there). No label.
    FtStatus findPlace(const std::string& place, DevicePlace& found) override;
    FtStatus openByPlace(const std::string& place, DeviceHandle& handle) override;

    // Why the last open failed, in words for the user (what to do about it); empty once an open
    // has succeeded.
    std::string lastOpenProblem() const { return m_lastProblem; }
    // Called with that text when the same open fails twice in a row (the first failure may be udev
    // still setting the node's group), once per distinct problem until an open succeeds. Discovery
    // tries every second, so the window's standard error gets one line, not one a second.
    void setProblemSink(ProblemSink sink) { m_problemSink = std::move(sink); }

    // The device node behind an open handle; empty for none.
    std::string portPath(DeviceHandle handle) const;

private:
    struct Device {
        std::optional<std::string> serial; // none: cannot be read
        std::filesystem::path node;
        std::string place; // empty: not known (no USB device above the port)
    };
    std::string converterIdentity(const std::filesystem::path& node) const;
    // What the converter of a USB device folder calls itself; empty: not known.
    std::string productOf(const std::string& usbFolder) const;
    // The USB device above the tty `node` leads to, as sysfs names it; none for a tty without one.
    std::optional<std::filesystem::path> usbFolderOf(const std::filesystem::path& node) const;
    // The processes holding a port with hardware behind it, looked up now (fresh) or from a look
    // at most a second old. A pseudo-terminal has none: whoever made it holds it by design.
    std::vector<PortHolder> holdersOf(const std::filesystem::path& node, bool fresh) const;
    // The chip and bcdDevice of the FTDI converter above `node`, where sysfs says.
    void readChip(const std::filesystem::path& node, DevicePlace& place) const;
    // The serial number the FTDI converter above `node` holds, as sysfs says; none without one.
    std::optional<std::string> readSerial(const std::filesystem::path& node) const;
    // What a listing, or a look at one place, says of the converter at `d`.
    DevicePlace placeOf(const Device& d) const;
    struct Port {
        int fd = -1;
        std::filesystem::path node;
        unsigned long rdev = 0; // the device number the node had when opened
        std::uint32_t readMs = 0;
        std::uint32_t writeMs = 0;
        std::deque<std::uint8_t> received; // taken from the driver while a write or a wait waited
        bool lost = false;
        std::uint32_t baud = 0; // as last set here; 0: not known
        int bitsPerByte = 10;   // start, data, parity and stop bits as last set
        SavedLine saved{};      // the settings before the open, put back at the close
        // The call on this backend that last drained the tty and found it alive: a queue query
        // that comes right after it needs no look of its own (the echo's end to the next piece).
        std::uint64_t aliveAtCall = 0;
    };

    std::vector<Device> attachedDevices() const;
    // The one attached device at `place`, as attachedDevices would list it.
    std::optional<Device> deviceAt(const std::string& place);
    const FileTree& sysfs() const { return m_config.sysfs ? *m_config.sysfs : realFileTree(); }
    Port* portFor(DeviceHandle handle);
    FtStatus openNode(const std::filesystem::path& node, DeviceHandle& handle);
    void openFailed(const std::filesystem::path& node, int error, const std::string& holders = {});
    bool checkAlive(Port& port);
    // Moves everything the driver holds into port.received; false when the device is gone.
    bool drainInput(Port& port);
    void markLost(Port& port);
    void closePort(Port& port);
    // Runs a tty call (returning 0 or an errno) on a live port; EINVAL becomes `onInvalid`.
    FtStatus changeLine(DeviceHandle handle, FtStatus onInvalid, const std::function<int(int fd)>& call);

    Clock& m_clock;
    FtdiSioConfig m_config;
    std::vector<Device> m_listed;               // as of the last count: indices refer to it
    std::map<std::string, std::string> m_ttyAt; // by place found in sysfs: the tty name there last time
    std::map<DeviceHandle, Port> m_ports;
    std::uint64_t m_calls = 0; // calls on a port so far (portFor counts them)
    DeviceHandle m_nextHandle = 1;

    ProblemSink m_problemSink;
    std::string m_lastProblem;
    std::optional<std::pair<std::string, int>> m_lastFailure;
    std::set<std::pair<std::string, int>> m_reported;
};

} // namespace nqv
