/*
 * Simulates a bus of FTDI-style converters on a shared clock, some with a SimMachine behind them.
 * attach adds devices with a schedule of when they appear and leave; the driver-like calls find
 * present devices, open them by serial or place, and then pass line settings and bytes to the
 * machine. Every call on a handle goes through openDevice, which first runs the machine up to the
 * clock's now, so unplugging and arriving bytes are seen at the moment they happen. Handles are
 * device index plus one, so 0 is never valid.
 */
#include "sim/SimBus.h"

#include <algorithm>

namespace nqv::sim {

SimBus::SimBus(Clock& clock, std::string defaultPlace) : m_clock(clock), m_defaultPlace(std::move(defaultPlace)) {}

// Returns the device's index; a machine is made only when the spec says one is behind the
// converter, from a copy of spec.machine.
std::size_t SimBus::attach(SimDeviceSpec spec)
{
    Device d;
    d.spec = std::move(spec);
    if (d.spec.hasMachine)
        d.machine = std::make_unique<SimMachine>(d.spec.machine);
    m_devices.push_back(std::move(d));
    return m_devices.size() - 1;
}

// at() throws for an index never attached; a converter with no machine gives null.
SimMachine* SimBus::machine(std::size_t device) { return m_devices.at(device).machine.get(); }

void SimBus::expectSupportImage(std::size_t size)
{
    for (Device& d : m_devices)
        if (d.machine)
            d.machine->expectSupportImage(size);
}

bool SimBus::isOpen(std::size_t device) const { return m_devices.at(device).open; }

int SimBus::openCount(std::size_t device) const { return m_devices.at(device).opens; }

// The earlier of the scheduled detach and the machine's own unplug time: detachAt 6 s with an
// unplug at 8 s gives 6 s.
std::optional<Duration> SimBus::leftAt(const Device& d) const
{
    std::optional<Duration> at = d.spec.detachAt;
    if (d.machine && d.machine->unplugAt())
        at = at ? std::min(*at, *d.machine->unplugAt()) : *d.machine->unplugAt();
    return at;
}

// Only devices with the machine's serial count; those with attachAfterPrevious are later plug-ins,
// not present alongside. "replug" gives 2 machines, 1 at once, so 2; "two-machines" gives 2 at
// once, so 0.
std::size_t SimBus::updatableMachines() const
{
    std::size_t machines = 0, atOnce = 0;
    for (const Device& d : m_devices)
        if (d.spec.serial == std::string(kMachineSerial)) {
            ++machines;
            atOnce += d.spec.attachAfterPrevious ? 0 : 1;
        }
    // Two attached at once: the search finds more than one machine and updates none.
    return atOnce > 1 ? 0 : machines;
}

// Present means attached by now, past any wait after the previous device left, not yet gone by
// leftAt, and not pulled out by its machine.
bool SimBus::present(const Device& d) const
{
    const Duration now = m_clock.now();
    if (now < d.spec.attachAt)
        return false;
    if (d.spec.attachAfterPrevious) {
        // Pointer arithmetic: d must be an element of m_devices.
        const auto index = std::size_t(&d - m_devices.data());
        // With no previous device, or one that never leaves, a device waiting on it never appears.
        // In "replug", with the verdict at T, the first one leaves at T + 5 s and the second
        // appears at T + 65 s.
        const std::optional<Duration> previousLeft = index > 0 ? leftAt(m_devices[index - 1]) : std::nullopt;
        if (!previousLeft || now < *previousLeft + *d.spec.attachAfterPrevious)
            return false;
    }
    if (const auto left = leftAt(d); left && now >= *left)
        return false;
    return !(d.machine && d.machine->pulledOut());
}

std::vector<std::size_t> SimBus::presentDevices() const
{
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < m_devices.size(); ++i)
        if (present(m_devices[i]))
            out.push_back(i);
    return out;
}

// Runs the machine up to now before checking presence, so an unplug due by now is seen. A closed
// or unknown handle gives FT_INVALID_HANDLE; an open device that has gone gives FT_IO_ERROR.
SimBus::Device* SimBus::openDevice(DeviceHandle handle, FtStatus& st)
{
    if (handle == 0 || handle > m_devices.size() || !m_devices[handle - 1].open) {
        st = FT_INVALID_HANDLE;
        return nullptr;
    }
    Device& d = m_devices[handle - 1];
    if (d.machine)
        d.machine->advanceTo(m_clock.now());
    if (!present(d)) {
        st = FT_IO_ERROR;
        return nullptr;
    }
    st = FT_OK;
    return &d;
}

// Counts present devices whether or not they are open.
FtStatus SimBus::countDevices(std::uint32_t& count)
{
    count = static_cast<std::uint32_t>(presentDevices().size());
    return FT_OK;
}

FtStatus SimBus::serialNumberByIndex(std::uint32_t index, std::string& serial)
{
    const auto list = presentDevices();
    if (index >= list.size())
        return FT_DEVICE_NOT_FOUND;
    const Device& d = m_devices[list[index]];
    if (!d.spec.serial)
        return FT_OTHER_ERROR;
    // At most the first 15 characters, as listPlaces reports them too.
    serial = d.spec.serial->substr(0, 15);
    return FT_OK;
}

FtStatus SimBus::openBySerialNumber(const std::string& serial, DeviceHandle& handle)
{
    for (std::size_t i : presentDevices()) {
        Device& d = m_devices[i];
        if (!d.spec.serial || *d.spec.serial != serial)
            continue;
        return openIndex(i, handle);
    }
    return FT_DEVICE_NOT_FOUND;
}

// Each open starts from the default line (9600, 8 bits, one stop bit, no parity) and a read
// timeout of 0, and tells the machine. statusQueried is reset, so firstStatusFails fails the first
// query after every open.
FtStatus SimBus::openIndex(std::size_t i, DeviceHandle& handle)
{
    Device& d = m_devices[i];
    if (d.open || d.spec.openFails)
        return FT_DEVICE_NOT_OPENED;
    d.open = true;
    d.statusQueried = false;
    ++d.opens;
    d.line = LineSettings{};
    d.readTimeoutMs = 0;
    if (d.machine)
        d.machine->setHostLine(d.line, m_clock.now());
    handle = i + 1;
    return FT_OK;
}

// The spec's own place first, then the bus default, then "sim-" with the 1-based index.
std::string SimBus::placeOf(std::size_t device) const
{
    const Device& d = m_devices[device];
    if (!d.spec.place.empty())
        return d.spec.place;
    if (!m_defaultPlace.empty())
        return m_defaultPlace;
    return "sim-" + std::to_string(device + 1);
}

FtStatus SimBus::listPlaces(std::vector<DevicePlace>& places)
{
    places.clear();
    for (std::size_t i : presentDevices())
        places.push_back(
            {.place = placeOf(i),
             .serial = m_devices[i].spec.serial ? std::optional(m_devices[i].spec.serial->substr(0, 15)) : std::nullopt,
             .label = {},
             .busy = false,
             // Each device attached is a new plug-in, as a new USB device number would say.
             .converter = "device " + std::to_string(i),
             .description = m_devices[i].spec.hasMachine ? "NQV machine (simulated)" : "FTDI converter (simulated)"});
    return FT_OK;
}

FtStatus SimBus::openByPlace(const std::string& place, DeviceHandle& handle)
{
    for (std::size_t i : presentDevices())
        if (placeOf(i) == place)
            return openIndex(i, handle);
    return FT_DEVICE_NOT_FOUND;
}

// With closeFails the device stays open and the call fails.
FtStatus SimBus::close(DeviceHandle handle)
{
    if (handle == 0 || handle > m_devices.size() || !m_devices[handle - 1].open)
        return FT_INVALID_HANDLE;
    Device& d = m_devices[handle - 1];
    if (d.spec.closeFails)
        return FT_IO_ERROR;
    d.open = false;
    return FT_OK;
}

FtStatus SimBus::resetDevice(DeviceHandle handle)
{
    FtStatus st;
    Device* d = openDevice(handle, st);
    if (d && d->machine)
        d->machine->resetHostQueues(m_clock.now());
    return st;
}

FtStatus SimBus::setDataCharacteristics(DeviceHandle handle, int wordLength, int stopBits, int parity)
{
    FtStatus st;
    Device* d = openDevice(handle, st);
    if (!d)
        return st;
    // Only 7 or 8 data bits, stop-bit code 0 or 2, and parity codes 0 to 4 are accepted; the line
    // is left unchanged otherwise.
    if ((wordLength != 7 && wordLength != 8) || (stopBits != 0 && stopBits != 2) || parity < 0 || parity > 4)
        return FT_INVALID_PARAMETER;
    d->line.wordLength = wordLength;
    d->line.stopBits = stopBits;
    d->line.parity = parity;
    if (d->machine)
        d->machine->setHostLine(d->line, m_clock.now());
    return FT_OK;
}

FtStatus SimBus::setBaudRate(DeviceHandle handle, std::uint32_t baud)
{
    FtStatus st;
    Device* d = openDevice(handle, st);
    if (!d)
        return st;
    if (baud < 183 || baud > 3000000) // what an FT232 can divide its 3 MHz clock to
        return FT_INVALID_BAUD_RATE;
    d->line.baud = baud;
    if (d->machine)
        d->machine->setHostLine(d->line, m_clock.now());
    return FT_OK;
}

FtStatus SimBus::setTimeouts(DeviceHandle handle, std::uint32_t readMs, std::uint32_t)
{
    FtStatus st;
    Device* d = openDevice(handle, st);
    if (d)
        d->readTimeoutMs = readMs;
    return st;
}

FtStatus SimBus::getQueueStatus(DeviceHandle handle, std::uint32_t& rxCount)
{
    FtStatus st;
    Device* d = openDevice(handle, st);
    if (!d)
        return st;
    if (d->machine) {
        // A delayed answer makes the call wait out the delay; the device is checked again
        // afterwards, since it may have gone meanwhile.
        const SimMachine::QueryAnswer a = d->machine->takeQueryAnswer();
        if (a.delay > Duration::zero()) {
            // The clock may let less pass than asked: the answer comes at its moment all the same.
            const Duration answerAt = m_clock.now() + a.delay;
            for (Duration now = m_clock.now(); now < answerAt; now = m_clock.now())
                m_clock.sleepFor(answerAt - now);
            d = openDevice(handle, st);
            if (!d)
                return st;
        }
        if (a.fails)
            return FT_IO_ERROR;
    }
    // Only the first query after an open fails; later ones report the machine's queue.
    if (d->spec.firstStatusFails && !d->statusQueried) {
        d->statusQueried = true;
        return FT_IO_ERROR;
    }
    d->statusQueried = true;
    rxCount = d->machine ? static_cast<std::uint32_t>(d->machine->hostQueueSize()) : 0;
    return FT_OK;
}

FtStatus SimBus::write(DeviceHandle handle, const std::uint8_t* data, std::uint32_t n, std::uint32_t& written)
{
    written = 0;
    FtStatus st;
    Device* d = openDevice(handle, st);
    if (!d)
        return st;
    // The driver takes the whole block at once; the bytes then leave at the line rate.
    if (d->machine)
        d->machine->hostSend(data, n, m_clock.now());
    written = n;
    return FT_OK;
}

// A timeout is not an error: the call returns FT_OK with whatever arrived by the deadline,
// possibly fewer than n bytes. With a timeout of 0 it returns at once with what is waiting.
FtStatus SimBus::read(DeviceHandle handle, std::uint8_t* data, std::uint32_t n, std::uint32_t& got)
{
    got = 0;
    FtStatus st;
    Device* d = openDevice(handle, st);
    if (!d)
        return st;
    const Duration deadline = m_clock.now() + std::chrono::milliseconds(d->readTimeoutMs);
    for (;;) {
        // The machine has been run up to the time read here or later: a read that times out takes
        // every byte that came by its deadline, however late this thread ran.
        const Duration now = m_clock.now();
        d = openDevice(handle, st);
        if (!d)
            return st;
        const std::size_t waiting = d->machine ? d->machine->hostQueueSize() : 0;
        if (waiting >= n || now >= deadline) {
            got = d->machine ? static_cast<std::uint32_t>(d->machine->hostTake(data, n)) : 0;
            return FT_OK;
        }
        // Sleeps to the machine's next event or the deadline, whichever is sooner; the 1 µs floor
        // keeps an event already due from giving a zero sleep that would repeat forever.
        Duration until = deadline;
        if (d->machine) {
            if (auto next = d->machine->nextEventTime())
                until = std::min(until, std::max(*next, now + 1us));
        }
        m_clock.sleepFor(until - now);
    }
}

std::optional<SimBus::Arrivals> SimBus::arrivals(DeviceHandle handle)
{
    FtStatus st;
    Device* d = openDevice(handle, st);
    if (!d)
        return std::nullopt;
    Arrivals a;
    if (d->machine) {
        a.waiting = static_cast<std::uint32_t>(d->machine->hostQueueSize());
        // The time the queue will hold one more byte than it holds now.
        a.nextAt = d->machine->hostQueueReachesAt(d->machine->hostQueueSize() + 1);
    }
    return a;
}

// Every path returns true: it only waits until n bytes are due, the deadline passes or the device
// is gone, and the caller's next query or read reports which.
bool SimBus::waitForBytes(DeviceHandle handle, std::uint32_t n, Duration timeout)
{
    const Duration deadline = m_clock.now() + timeout;
    for (;;) {
        FtStatus st;
        Device* d = openDevice(handle, st);
        if (!d)
            return true; // the caller's status query tells why
        const Duration now = m_clock.now();
        if (now >= deadline)
            return true;
        Duration until = deadline;
        if (d->machine) {
            const Duration at = d->machine->hostQueueReachesAt(n);
            if (at <= now)
                return true;
            until = std::min(until, at);
        }
        // Pulled out meanwhile: the caller's next call is to notice at that moment, as it would.
        if (const auto left = leftAt(*d); left && *left > now)
            until = std::min(until, *left);
        m_clock.sleepFor(until - now);
    }
}

} // namespace nqv::sim
