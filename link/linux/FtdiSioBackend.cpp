#include "link/linux/FtdiSioBackend.h"

#include "link/LineTime.h"
#include "link/Machine.h"
#include "link/linux/OpenProblem.h"
#include "link/linux/PortHolders.h"
#include "link/linux/PortRegistry.h"
#include "link/linux/SerialLine.h"
#include "link/linux/SysfsTty.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <cerrno>
#include <limits>

namespace nqv {

namespace fs = std::filesystem;

namespace {

// The driver library hands out serial numbers in a 16-byte buffer.
constexpr std::size_t kSerialChars = 15;
// A write without a time-out of its own still gives up when the driver takes no byte for this long:
// with no flow control the converter always drains, so only a dead device stalls this long.
constexpr Duration kWriteStallLimit = 10s;

// Waits until fd reports one of `events` or `left` has passed. Returns the reported events, 0 when
// the time ran out.
short waitOn(int fd, short events, Duration left)
{
    pollfd p{fd, events, 0};
    const auto ns = std::max<Duration::rep>(left.count(), 0);
    const timespec ts{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    for (;;) {
        const int r = ppoll(&p, 1, &ts, nullptr);
        if (r > 0)
            return p.revents;
        if (r == 0)
            return 0;
        if (errno != EINTR)
            return POLLERR;
    }
}

bool meansGone(int error) { return error == EIO || error == ENODEV || error == ENXIO || error == EBADF; }

Duration millis(std::uint32_t ms) { return std::chrono::milliseconds(ms); }

// Below this, sleeping out the missing bytes' line time saves no wake-up: waiting on the tty ends
// at the first packet anyway.
constexpr Duration kShortestLineSleep = 2ms;

} // namespace

FtdiSioBackend::FtdiSioBackend(Clock& clock, FtdiSioConfig config) : m_clock(clock), m_config(std::move(config)) {}

FtdiSioBackend::~FtdiSioBackend()
{
    for (auto& [handle, port] : m_ports)
        closePort(port);
}

void FtdiSioBackend::closePort(Port& port)
{
    // Closing a hung-up tty succeeds too. The lock goes with the descriptor; the settings and the
    // exclusive claim are given back explicitly, since another descriptor of the tty may stay open
    // elsewhere and keep both alive. A converter that has gone gets nothing: each setting would be
    // a control request to a device that is no longer there.
    const bool present = checkAlive(port);
    {
        const PortChange change;
        unregisterOpenPort(port.fd);
        if (present) {
            restoreLine(port.fd, port.saved);
            releaseExclusive(port.fd);
        }
    }
    ::close(port.fd);
    port.fd = -1;
}

std::vector<FtdiSioBackend::Device> FtdiSioBackend::attachedDevices() const
{
    std::vector<Device> devices;
    if (m_config.fixedPort) {
        std::error_code ec;
        if (fs::exists(*m_config.fixedPort, ec))
            devices.push_back({std::string(kMachineSerial), *m_config.fixedPort, m_config.fixedPort->string()});
        return devices;
    }
    if (!m_config.places.empty()) {
        // Two names of one port (a link that appeared later, say) are one place: the first given.
        std::set<fs::path> targets;
        for (const auto& p : m_config.places) {
            std::error_code ec;
            const fs::path target = fs::canonical(p, ec);
            if (!ec && targets.insert(target).second)
                devices.push_back({std::string(kMachineSerial), p, p.string()});
        }
        return devices;
    }
    for (auto& [r, usb] : ftdiConverters(sysfs(), m_config.sysRoot))
        devices.push_back({std::move(r.serial), m_config.devRoot / r.ttyName, usb ? usb->string() : std::string()});
    return devices;
}

// The device node a name leads to, and the USB device number above it (new at every plug-in).
std::string FtdiSioBackend::converterIdentity(const fs::path& node) const
{
    std::error_code ec;
    const fs::path target = fs::canonical(node, ec);
    std::string id = ec ? node.string() : target.string();
    if (const auto usb =
            usbDeviceFolder(sysfs(), m_config.sysRoot / "class" / "tty" / (ec ? node : target).filename())) {
        std::istringstream devnum(sysfs().read((*usb / "devnum").native(), 64).value_or(std::string()));
        std::string n;
        if (devnum >> n)
            id += " usb " + n;
    }
    return id;
}

std::string FtdiSioBackend::productOf(const std::string& usbFolder) const
{
    // The product string from the converter's EEPROM, as the kernel read it: its first line.
    const auto product = sysfs().read((fs::path(usbFolder) / "product").string(), 256);
    return product ? product->substr(0, product->find('\n')) : std::string();
}

std::optional<fs::path> FtdiSioBackend::usbFolderOf(const fs::path& node) const
{
    std::error_code ec;
    const fs::path target = fs::canonical(node, ec);
    return usbDeviceFolder(sysfs(), m_config.sysRoot / "class" / "tty" / (ec ? node : target).filename());
}

std::vector<PortHolder> FtdiSioBackend::holdersOf(const fs::path& node, bool fresh) const
{
    std::error_code ec;
    const fs::path target = fs::canonical(node, ec);
    const fs::path device = m_config.sysRoot / "class" / "tty" / (ec ? node : target).filename() / "device";
    if (sysfs().kindOf(device.native()) == FileTree::Kind::Missing)
        return {};
    return recentPortHolders(ec ? node : target, m_config.procRoot, fresh ? Duration::zero() : 1s);
}

std::optional<std::string> FtdiSioBackend::readSerial(const fs::path& node) const
{
    std::error_code ec;
    const fs::path target = fs::canonical(node, ec);
    const auto tty = readTtyDevice(sysfs(), m_config.sysRoot / "class" / "tty" / (ec ? node : target).filename());
    if (!tty || tty->record.vendorId != kFtdiVendorId)
        return std::nullopt;
    return tty->record.serial;
}

DevicePlace FtdiSioBackend::placeOf(const Device& d) const
{
    DevicePlace p{d.place, d.serial ? std::optional(d.serial->substr(0, kSerialChars)) : std::nullopt, {}};
    if (m_config.fixedPort || !m_config.places.empty()) {
        // The machine's serial number is assumed for a port the operator named; a listing, or a
        // look at one place, says only what the converter itself holds.
        p.named = true;
        p.serial = readSerial(d.node);
        if (p.serial)
            p.serial = p.serial->substr(0, kSerialChars);
    }
    p.converter = converterIdentity(d.node);
    return p;
}

void FtdiSioBackend::readChip(const fs::path& node, DevicePlace& place) const
{
    const auto usb = usbFolderOf(node);
    if (!usb)
        return;
    const auto number = [&](const char* file, int base) -> std::optional<unsigned long> {
        const auto text = sysfs().read((*usb / file).native(), 32);
        if (!text)
            return std::nullopt;
        try {
            return std::stoul(*text, nullptr, base);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    };
    const auto vendor = number("idVendor", 16);
    const auto bcd = number("bcdDevice", 16);
    if (!vendor || *vendor != kFtdiVendorId || !bcd || *bcd > 0xffff)
        return;
    place.bcdDevice = std::uint16_t(*bcd);
    place.chip = chipFromBcdDevice(*place.bcdDevice, int(number("bNumInterfaces", 10).value_or(1)));
}

FtStatus FtdiSioBackend::listPlaces(std::vector<DevicePlace>& places)
{
    places.clear();
    // The names udev gives each socket, to show instead of the sysfs path: by-path link -> tty.
    std::map<std::string, std::string> byPath;
    std::error_code ec;
    for (fs::directory_iterator it(m_config.devRoot / "serial" / "by-path", ec), end; !ec && it != end;
         it.increment(ec)) {
        std::error_code lec;
        const fs::path target = fs::read_symlink(it->path(), lec);
        if (!lec)
            byPath.emplace(target.filename().string(), it->path().string());
    }
    for (const Device& d : attachedDevices()) {
        if (d.place.empty())
            continue;
        DevicePlace p = placeOf(d);
        // Looked up, not opened: an open would raise and drop the converter's DTR and RTS.
        p.holders = holdersOf(d.node, false);
        readChip(d.node, p);
        if (m_config.places.empty() && !m_config.fixedPort) {
            if (const auto it = byPath.find(d.node.filename().string()); it != byPath.end())
                p.label = it->second;
            p.description = productOf(d.place);
        }
        places.push_back(std::move(p));
    }
    return FT_OK;
}

std::optional<FtdiSioBackend::Device> FtdiSioBackend::deviceAt(const std::string& place)
{
    if (place.empty())
        return std::nullopt;
    std::error_code ec;
    if (m_config.fixedPort) {
        if (place != m_config.fixedPort->string() || !fs::exists(*m_config.fixedPort, ec))
            return std::nullopt;
        return Device{std::string(kMachineSerial), *m_config.fixedPort, place};
    }
    if (!m_config.places.empty()) {
        // Two names that lead to one port are listed once; the station starts an update only for a
        // place the listing named, so this place needs no look at the others.
        const auto it = std::find_if(m_config.places.begin(), m_config.places.end(),
                                     [&](const fs::path& p) { return p.string() == place; });
        if (it == m_config.places.end())
            return std::nullopt;
        if (!fs::exists(*it, ec)) // a name that leads nowhere (yet) is no port
            return std::nullopt;
        return Device{std::string(kMachineSerial), *it, place};
    }
    // The tty that was at the place last time, if it is still the converter there; else the place's
    // converter among them all (a converter plugged in anew may get another tty).
    if (const auto it = m_ttyAt.find(place); it != m_ttyAt.end()) {
        const auto d = readTtyDevice(sysfs(), m_config.sysRoot / "class" / "tty" / it->second);
        if (d && d->record.vendorId == kFtdiVendorId && d->usbFolder && d->usbFolder->string() == place)
            return Device{d->record.serial, m_config.devRoot / d->record.ttyName, place};
    }
    for (Device& d : attachedDevices()) {
        if (d.place == place) {
            m_ttyAt[place] = d.node.filename().string();
            return std::move(d);
        }
    }
    m_ttyAt.erase(place);
    return std::nullopt;
}

FtStatus FtdiSioBackend::findPlace(const std::string& place, DevicePlace& found)
{
    const std::optional<Device> d = deviceAt(place);
    if (!d)
        return FT_DEVICE_NOT_FOUND;
    found = placeOf(*d);
    readChip(d->node, found);
    if (m_config.places.empty() && !m_config.fixedPort)
        found.description = productOf(d->place);
    return FT_OK;
}

FtStatus FtdiSioBackend::openByPlace(const std::string& place, DeviceHandle& handle)
{
    handle = 0;
    if (const std::optional<Device> d = deviceAt(place))
        return openNode(d->node, handle);
    return FT_DEVICE_NOT_FOUND;
}

FtStatus FtdiSioBackend::countDevices(std::uint32_t& count)
{
    // Read afresh every time: converters come and go, and the indices of the serial-number calls
    // that follow refer to this list.
    m_listed = attachedDevices();
    count = static_cast<std::uint32_t>(m_listed.size());
    return FT_OK;
}

FtStatus FtdiSioBackend::serialNumberByIndex(std::uint32_t index, std::string& serial)
{
    if (index >= m_listed.size() || !m_listed[index].serial)
        return FT_DEVICE_NOT_FOUND;
    serial = m_listed[index].serial->substr(0, kSerialChars);
    return FT_OK;
}

FtStatus FtdiSioBackend::openBySerialNumber(const std::string& serial, DeviceHandle& handle)
{
    handle = 0;
    if (serial.empty())
        return FT_DEVICE_NOT_FOUND;
    for (const Device& d : attachedDevices()) {
        if (d.serial && (*d.serial == serial || d.serial->substr(0, kSerialChars) == serial))
            return openNode(d.node, handle);
    }
    return FT_DEVICE_NOT_FOUND;
}

FtStatus FtdiSioBackend::openNode(const fs::path& node, DeviceHandle& handle)
{
    // A port another program holds open without a lock would share the line with it: refused
    // before the open, which by itself would already change the port's modem lines.
    if (const auto holders = holdersOf(node, true); !holders.empty()) {
        openFailed(node, EBUSY, holdersText(holders));
        return FT_DEVICE_NOT_OPENED;
    }
    // Non-blocking for good: every wait is a poll() with a deadline of our own, never VTIME's tenths.
    const int fd = ::open(node.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        openFailed(node, errno);
        return FT_DEVICE_NOT_OPENED;
    }
    bool claimed = false;
    std::optional<SavedLine> saved;
    auto fail = [&](int error) {
        if (saved) {
            unregisterOpenPort(fd);
            restoreLine(fd, *saved);
        }
        if (claimed)
            releaseExclusive(fd);
        ::close(fd);
        openFailed(node, error);
        return FT_DEVICE_NOT_OPENED;
    };
    // The lock first: TIOCEXCL on a tty another program holds would stay set after we give up and
    // lock that program out of its own port. The lock also catches a second uploader run as root,
    // whom TIOCEXCL does not stop.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0)
        return fail(errno == EWOULDBLOCK ? EBUSY : errno);
    // The settings as they were, put back at the close: a port named by mistake (the terminal
    // itself, another adapter) is left as it was found. Registered before anything is changed, so
    // that a forced exit from another thread in the middle of this open gives the port back too.
    saved.emplace();
    if (const int e = saveLine(fd, *saved)) {
        saved.reset();
        return fail(e);
    }
    const PortChange change;
    registerOpenPort(fd, *saved);
    if (const int e = claimExclusive(fd))
        return fail(e);
    claimed = true;
    if (const int e = makeRawLine(fd))
        return fail(e);
    // Without it each echoed piece waits out the converter's latency timer (16 ms by default).
    // Pseudo-terminals and some drivers have no serial settings; the line works without.
    requestLowLatency(fd);
    flushLine(fd);

    struct stat st {};
    fstat(fd, &st);
    Port port;
    port.fd = fd;
    port.node = node;
    port.rdev = st.st_rdev;
    port.saved = *saved;
    handle = m_nextHandle++;
    m_ports.emplace(handle, std::move(port));

    m_lastProblem.clear();
    m_lastFailure.reset();
    m_reported.clear();
    return FT_OK;
}

void FtdiSioBackend::openFailed(const fs::path& node, int error, const std::string& holders)
{
    OpenFailure f;
    f.path = node.string();
    f.error = error;
    f.holders = holders;
    m_lastProblem = describeOpenFailure(withGroupFacts(f));
    // Another holder is another problem to say, once.
    const std::pair<std::string, int> key{f.path + "\n" + holders, error};
    if (m_lastFailure == key && !m_reported.contains(key) && m_problemSink) {
        m_reported.insert(key);
        m_problemSink(m_lastProblem);
    }
    m_lastFailure = key;
}

FtdiSioBackend::Port* FtdiSioBackend::portFor(DeviceHandle handle)
{
    ++m_calls;
    const auto it = m_ports.find(handle);
    return it == m_ports.end() ? nullptr : &it->second;
}

std::string FtdiSioBackend::portPath(DeviceHandle handle) const
{
    const auto it = m_ports.find(handle);
    return it == m_ports.end() ? std::string() : it->second.node.string();
}

FtStatus FtdiSioBackend::close(DeviceHandle handle)
{
    const auto it = m_ports.find(handle);
    if (it == m_ports.end())
        return FT_INVALID_HANDLE;
    closePort(it->second);
    m_ports.erase(it);
    return FT_OK;
}

void FtdiSioBackend::markLost(Port& port)
{
    port.lost = true;
    port.received.clear();
}

bool FtdiSioBackend::checkAlive(Port& port)
{
    if (port.lost)
        return false;
    // Unplugging hangs the tty up, and every later call on it fails with EIO (the queue query
    // that follows this look among them); a converter plugged in again gets a new device node.
    struct stat st {};
    if (::stat(port.node.c_str(), &st) != 0 || st.st_rdev != port.rdev) {
        markLost(port);
        return false;
    }
    return true;
}

bool FtdiSioBackend::drainInput(Port& port)
{
    std::uint8_t buf[4096];
    for (;;) {
        const ssize_t r = ::read(port.fd, buf, sizeof buf);
        if (r > 0) {
            port.received.insert(port.received.end(), buf, buf + r);
            // Less than asked: the tty held no more. What comes meanwhile is there for the next look.
            if (std::size_t(r) < sizeof buf)
                return true;
            continue;
        }
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 && errno == EAGAIN)
            return true;
        markLost(port); // 0: hung up; EIO: unplugged
        return false;
    }
}

FtStatus FtdiSioBackend::changeLine(DeviceHandle handle, FtStatus onInvalid, const std::function<int(int fd)>& call)
{
    Port* port = portFor(handle);
    if (!port)
        return FT_INVALID_HANDLE;
    if (port->lost)
        return FT_IO_ERROR;
    int e = 0;
    {
        const PortChange change;
        e = call(port->fd);
    }
    if (e == EINVAL)
        return onInvalid;
    if (e) {
        if (meansGone(e))
            markLost(*port);
        return FT_IO_ERROR;
    }
    return FT_OK;
}

FtStatus FtdiSioBackend::resetDevice(DeviceHandle handle)
{
    // The driver library's reset purges the converter's own FIFOs with a vendor request; ftdi_sio
    // sends that request only when the port is opened. tcflush empties what the kernel holds: the
    // received bytes not yet read (line discipline and flip buffers) and the bytes the tty layer
    // still queues for sending. It sends nothing to the converter, so the chip's own buffers and a
    // USB transfer already under way are not cleared: a few bytes received just before may still
    // arrive afterwards, and bytes already handed to the chip still go out. No USB reset happens;
    // rate, format and modem lines stay as they are.
    const FtStatus st = changeLine(handle, FT_IO_ERROR, [](int fd) { return flushLine(fd); });
    if (st == FT_OK)
        portFor(handle)->received.clear();
    return st;
}

FtStatus FtdiSioBackend::setDataCharacteristics(DeviceHandle handle, int wordLength, int stopBits, int parity)
{
    const FtStatus st = changeLine(handle, FT_INVALID_PARAMETER,
                                   [&](int fd) { return setLineFormat(fd, wordLength, stopBits, parity); });
    if (st == FT_OK)
        portFor(handle)->bitsPerByte = 1 + wordLength + (parity ? 1 : 0) + (stopBits == 2 ? 2 : 1);
    return st;
}

FtStatus FtdiSioBackend::setBaudRate(DeviceHandle handle, std::uint32_t baud)
{
    const FtStatus st = changeLine(handle, FT_INVALID_BAUD_RATE, [&](int fd) { return setLineRate(fd, baud); });
    if (st == FT_OK)
        portFor(handle)->baud = baud;
    return st;
}

FtStatus FtdiSioBackend::setTimeouts(DeviceHandle handle, std::uint32_t readMs, std::uint32_t writeMs)
{
    Port* port = portFor(handle);
    if (!port)
        return FT_INVALID_HANDLE;
    if (port->lost)
        return FT_IO_ERROR;
    port->readMs = readMs;
    port->writeMs = writeMs;
    return FT_OK;
}

FtStatus FtdiSioBackend::getQueueStatus(DeviceHandle handle, std::uint32_t& rxCount)
{
    Port* port = portFor(handle);
    if (!port)
        return FT_INVALID_HANDLE;
    // Right after a wait that drained the tty and found it alive (a hung-up tty fails the drain),
    // the count is what the drain took; what came since is seen at the next look. So the echo's
    // end leads to the next piece without two more system calls.
    const bool justDrained = port->aliveAtCall + 1 == m_calls;
    if (justDrained && !port->lost) {
        rxCount = static_cast<std::uint32_t>(
            std::min<std::size_t>(port->received.size(), std::numeric_limits<std::uint32_t>::max()));
        return FT_OK;
    }
    if (!checkAlive(*port))
        return FT_IO_ERROR;
    const int waiting = bytesWaiting(port->fd);
    if (waiting < 0) {
        markLost(*port);
        return FT_IO_ERROR;
    }
    const std::uint64_t total = port->received.size() + std::uint64_t(waiting);
    rxCount = static_cast<std::uint32_t>(std::min<std::uint64_t>(total, std::numeric_limits<std::uint32_t>::max()));
    return FT_OK;
}

FtStatus FtdiSioBackend::write(DeviceHandle handle, const std::uint8_t* data, std::uint32_t n, std::uint32_t& written)
{
    written = 0;
    Port* port = portFor(handle);
    if (!port)
        return FT_INVALID_HANDLE;
    if (port->lost)
        return FT_IO_ERROR;

    const bool limited = port->writeMs > 0;
    const Duration deadline = m_clock.now() + millis(port->writeMs);
    Duration lastProgress = m_clock.now();
    bool hungUp = false; // a hang-up with the write still refused: the device is gone
    for (bool first = true; written < n; first = false) {
        // The machine echoes while a long write is still going out. Left in the kernel, the echo
        // would fill its 4 KiB receive buffer, the driver would stop reading the converter, and with
        // no flow control the converter's own small buffer would overflow and lose bytes. A write
        // the driver takes at once leaves no time for that: the first try goes straight out.
        if (!first && !drainInput(*port))
            return FT_IO_ERROR;
        const ssize_t r = ::write(port->fd, data + written, n - written);
        if (r > 0) {
            written += static_cast<std::uint32_t>(r);
            lastProgress = m_clock.now();
            continue;
        }
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 && errno != EAGAIN) {
            if (meansGone(errno))
                markLost(*port);
            return FT_IO_ERROR;
        }
        const Duration now = m_clock.now();
        const Duration left = limited ? deadline - now : lastProgress + kWriteStallLimit - now;
        if (left <= Duration::zero())
            return limited ? FT_OK : FT_IO_ERROR; // a write time-out is no error: `written` tells
        if (hungUp) {
            markLost(*port);
            return FT_IO_ERROR;
        }
        hungUp = waitOn(port->fd, POLLOUT | POLLIN, left) & (POLLHUP | POLLERR | POLLNVAL);
    }
    return FT_OK;
}

FtStatus FtdiSioBackend::read(DeviceHandle handle, std::uint8_t* data, std::uint32_t n, std::uint32_t& got)
{
    got = 0;
    Port* port = portFor(handle);
    if (!port)
        return FT_INVALID_HANDLE;
    if (port->lost)
        return FT_IO_ERROR;

    const auto queued = static_cast<std::uint32_t>(std::min<std::size_t>(n, port->received.size()));
    std::copy_n(port->received.begin(), queued, data);
    port->received.erase(port->received.begin(), port->received.begin() + queued);
    got = queued;

    const Duration deadline = m_clock.now() + millis(port->readMs);
    bool hungUp = false;
    while (got < n) {
        // The time is read before the look: the read gives up only after a look at the tty that
        // began at its deadline or later, however long this thread was held up.
        const bool late = m_clock.now() >= deadline;
        const ssize_t r = ::read(port->fd, data + got, n - got);
        if (r > 0) {
            got += static_cast<std::uint32_t>(r);
            continue;
        }
        if (r < 0 && errno == EINTR)
            continue;
        if (r == 0 || errno != EAGAIN) {
            markLost(*port); // 0: hung up; EIO: unplugged
            return FT_IO_ERROR;
        }
        if (port->readMs == 0 || late)
            break; // a read time-out of 0 takes what is there
        if (hungUp) {
            markLost(*port); // reported gone, yet nothing to read: no point waiting for more
            return FT_IO_ERROR;
        }
        const Duration left = deadline - m_clock.now();
        if (left > Duration::zero())
            hungUp = waitOn(port->fd, POLLIN, left) & (POLLHUP | POLLERR | POLLNVAL);
    }
    return FT_OK;
}

bool FtdiSioBackend::waitForBytes(DeviceHandle handle, std::uint32_t n, Duration timeout)
{
    Port* port = portFor(handle);
    if (!port || port->lost)
        return true; // the caller's status query tells why
    const Duration deadline = m_clock.now() + timeout;
    std::size_t sleptAt = std::numeric_limits<std::size_t>::max(); // bytes held at the last line-time sleep
    for (;;) {
        // Emptying the tty first makes ppoll wait for new bytes, not report the ones already there.
        if (!drainInput(*port))
            return true;
        const std::size_t have = port->received.size();
        const Duration left = deadline - m_clock.now();
        if (have >= n || left <= Duration::zero()) {
            port->aliveAtCall = m_calls;
            return true;
        }
        // Many bytes missing: they cannot come before their line time, so sleep that long without
        // waking for each packet the converter passes on (ppoll without events still ends at a
        // hang-up), less what the converter may hold of them already. After that sleep, until a
        // byte comes, and whenever only a few are missing, wait on the tty itself: it wakes us when
        // bytes come, however long the machine stays silent.
        short events = POLLIN;
        Duration wait = left;
        const Duration lineTime = sleepBeforeLooking(port->baud, port->bitsPerByte, n - have);
        if (have != sleptAt && lineTime >= kShortestLineSleep) {
            events = 0;
            wait = std::min(left, lineTime);
            sleptAt = have;
        }
        if (waitOn(port->fd, events, wait) & (POLLHUP | POLLERR | POLLNVAL))
            return true;
    }
}

} // namespace nqv
