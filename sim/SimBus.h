#pragma once
// A USB bus of simulated FTDI converters, standing in for the driver library. Converters are attached
// and pulled out at given times on the injected clock; each may carry a simulated machine and faults.
#include "link/Clock.h"
#include "link/DeviceBackend.h"
#include "link/Machine.h"
#include "sim/SimMachine.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nqv::sim {

struct SimDeviceSpec {
    std::string place; // where it is plugged in; empty: the bus's own name for the socket
    std::optional<std::string> serial = std::string(kMachineSerial); // nullopt: the serial cannot be read
    Duration attachAt{0};
    std::optional<Duration> detachAt; // pulled out: calls on an open handle fail from then on
    // Plugged in this long after the device attached before it on this bus was pulled out (and not
    // before attachAt): the same machine put back.
    std::optional<Duration> attachAfterPrevious;
    bool openFails = false;
    bool firstStatusFails = false; // the first status query after each open fails
    bool closeFails = false;
    bool hasMachine = true; // false: some other FTDI gadget, nothing answers
    MachineOptions machine;
};

class SimBus final : public DeviceBackend {
public:
    // defaultPlace: the place of devices whose spec names none; empty gives "sim-1", "sim-2"... by
    // the order of attaching.
    explicit SimBus(Clock& clock, std::string defaultPlace = {});

    std::size_t attach(SimDeviceSpec spec);
    SimMachine* machine(std::size_t device);
    // Every machine on the bus is to take a support image of this many bytes in step 1.
    void expectSupportImage(std::size_t size);
    bool isOpen(std::size_t device) const;
    std::size_t deviceCount() const { return m_devices.size(); }
    // How many updates the bus's machines make one after the other (a machine put back is updated
    // again); none when two machines are attached at once.
    std::size_t updatableMachines() const;
    // How many times the device was opened (tests check that nothing is opened).
    int openCount(std::size_t device) const;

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
    // Sleeps on the clock until the machine's n-th byte reaches the host: with a virtual clock the
    // wait ends at the very moment the bytes are there.
    bool waitForBytes(DeviceHandle handle, std::uint32_t n, Duration timeout) override;
    // For a converter that signals received bytes (the D2XX stand-in's event notification): how many
    // wait for the host now, and when the next one will be there at the earliest (Duration::max():
    // none on its way). Nothing when the handle is not open or the device is gone. Unlike the queue
    // query it spends none of the converter's faults.
    struct Arrivals {
        std::uint32_t waiting = 0;
        Duration nextAt = Duration::max();
    };
    std::optional<Arrivals> arrivals(DeviceHandle handle);
    FtStatus listPlaces(std::vector<DevicePlace>& places) override;
    FtStatus openByPlace(const std::string& place, DeviceHandle& handle) override;

private:
    struct Device {
        SimDeviceSpec spec;
        std::unique_ptr<SimMachine> machine;
        bool open = false;
        bool statusQueried = false;
        int opens = 0;
        LineSettings line;
        std::uint32_t readTimeoutMs = 0;
    };

    bool present(const Device& d) const;
    // When `d` was pulled out by its spec's times or its machine's own (MachineOptions::
    // unplugAfterVerdict); none while it stays.
    std::optional<Duration> leftAt(const Device& d) const;
    std::vector<std::size_t> presentDevices() const;
    std::string placeOf(std::size_t device) const;
    FtStatus openIndex(std::size_t device, DeviceHandle& handle);
    // The open device behind a handle, or nullptr; sets `st` to why not.
    Device* openDevice(DeviceHandle handle, FtStatus& st);

    Clock& m_clock;
    std::string m_defaultPlace;
    std::vector<Device> m_devices;
};

} // namespace nqv::sim
