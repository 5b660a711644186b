#include "link/d2xx/D2xxBackend.h"

#include "link/LineTime.h"
#include "link/d2xx/Location.h"

#include <algorithm>
#include <limits>
#include <type_traits>

namespace nqv::d2xx {

namespace {

FtStatus passOn(FT_STATUS st) { return static_cast<FtStatus>(st); }

// The library's time-outs for the device interface's: 0 there means "no wait" for a read (which the
// backend keeps by never asking for more than is waiting) and "until done" for a write (which the
// backend keeps by writing on while bytes are taken). Neither may reach the library as 0.
ULONG libraryReadTimeout(std::uint32_t readMs) { return readMs ? readMs : kIdleReadTimeoutMs; }
ULONG libraryWriteTimeout(std::uint32_t writeMs) { return writeMs ? writeMs : kWriteStallTimeoutMs; }

} // namespace

std::vector<std::string> bindFunctions(const std::function<AnyFunction(const char* name)>& lookup, Functions& table)
{
    std::vector<std::string> missing;
    auto bind = [&](auto& slot, const char* name) {
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(lookup(name));
        if (!slot)
            missing.emplace_back(name);
    };
    bind(table.ListDevices, "FT_ListDevices");
    bind(table.OpenEx, "FT_OpenEx");
    bind(table.Close, "FT_Close");
    bind(table.ResetDevice, "FT_ResetDevice");
    bind(table.Purge, "FT_Purge");
    bind(table.SetDataCharacteristics, "FT_SetDataCharacteristics");
    bind(table.SetBaudRate, "FT_SetBaudRate");
    bind(table.SetTimeouts, "FT_SetTimeouts");
    bind(table.SetLatencyTimer, "FT_SetLatencyTimer");
    bind(table.GetQueueStatus, "FT_GetQueueStatus");
    bind(table.Write, "FT_Write");
    bind(table.Read, "FT_Read");
    bind(table.CreateDeviceInfoList, "FT_CreateDeviceInfoList");
    bind(table.GetDeviceInfoDetail, "FT_GetDeviceInfoDetail");
    // Optional: an older library without it still works, polling.
    table.SetEventNotification = reinterpret_cast<FT_SetEventNotification_t>(lookup("FT_SetEventNotification"));
    table.GetLatencyTimer = reinterpret_cast<FT_GetLatencyTimer_t>(lookup("FT_GetLatencyTimer"));
    return missing;
}

std::string missingLibraryText(const std::string& fileName, const std::string& reason)
{
    return "FTDI's D2XX driver is not installed: " + fileName + " could not be loaded (" + reason + "). " +
        d2xxInstallHint();
}

std::string missingFunctionsText(const std::string& fileName, const std::vector<std::string>& names)
{
    std::string list;
    for (const auto& n : names)
        list += (list.empty() ? "" : ", ") + n;
    return "FTDI's D2XX driver is not installed completely: " + fileName + " lacks " +
        (names.size() == 1 ? "the function " : "the functions ") + list + "; a current version is needed. " +
        d2xxInstallHint();
}

std::unique_ptr<D2xxBackend> D2xxBackend::load(std::string& problem)
{
    const std::string file = d2xxLibraryFileName();
    std::string why;
    auto library = SharedLibrary::load(file, why);
    if (!library) {
        problem = missingLibraryText(file, why);
        return nullptr;
    }
    Functions table;
    const auto missing = bindFunctions([&](const char* name) { return library->find(name); }, table);
    if (!missing.empty()) {
        problem = missingFunctionsText(file, missing);
        return nullptr;
    }
    return std::make_unique<D2xxBackend>(table, std::move(library));
}

D2xxBackend::D2xxBackend(const Functions& functions, std::unique_ptr<SharedLibrary> library)
    : m_ft(functions), m_library(std::move(library))
{}

D2xxBackend::D2xxBackend(const Functions& functions, std::shared_ptr<SharedLibrary> library,
                         std::shared_ptr<Shared> shared)
    : m_ft(functions), m_library(std::move(library)), m_shared(std::move(shared))
{}

D2xxBackend::~D2xxBackend()
{
    // The library is unloaded after this (members go in reverse order), so nothing stays open in it.
    for (auto& [handle, port] : m_ports) {
        closePort(port);
        if (port.location) {
            const std::lock_guard<std::mutex> lock(m_shared->listMutex);
            m_shared->openLocations.erase(*port.location);
        }
    }
}

std::unique_ptr<D2xxBackend> D2xxBackend::sibling() const
{
    std::unique_ptr<D2xxBackend> other(new D2xxBackend(m_ft, m_library, m_shared));
    other->m_clock = m_clock;
    return other;
}

D2xxBackend::Port* D2xxBackend::portFor(DeviceHandle handle)
{
    const auto it = m_ports.find(handle);
    return it == m_ports.end() ? nullptr : &it->second;
}

FtStatus D2xxBackend::countDevices(std::uint32_t& count)
{
    DWORD n = 0;
    const FT_STATUS st = m_ft.ListDevices(&n, nullptr, FT_LIST_NUMBER_ONLY);
    count = st == 0 ? n : 0;
    return passOn(st);
}

FtStatus D2xxBackend::serialNumberByIndex(std::uint32_t index, std::string& serial)
{
    // The library fills 16 bytes, NUL included; the larger buffer only guards against one that writes
    // more. What counts is the text up to the first NUL within the 16.
    char buffer[64] = {};
    const FT_STATUS st = m_ft.ListDevices(reinterpret_cast<void*>(static_cast<std::uintptr_t>(index)), buffer,
                                          FT_LIST_BY_INDEX | FT_OPEN_BY_SERIAL_NUMBER);
    if (st == 0) {
        const char* const end = std::find(buffer, buffer + kSerialBufferSize, '\0');
        serial.assign(static_cast<const char*>(buffer), end);
    }
    return passOn(st);
}

FtStatus D2xxBackend::openBySerialNumber(const std::string& serial, DeviceHandle& handle)
{
    handle = 0;
    std::string name = serial.substr(0, kOpenSerialChars);
    FT_HANDLE ft = nullptr;
    const FT_STATUS st = m_ft.OpenEx(name.data(), FT_OPEN_BY_SERIAL_NUMBER, &ft);
    m_lastOpenStatus = passOn(st);
    if (st != 0)
        return passOn(st);
    if (!ft)
        return m_lastOpenStatus = FT_INVALID_HANDLE; // "success" without a handle: nothing to talk to

    // The device interface starts with both time-outs 0; the library's 0 would mean "wait for ever".
    // Neither call decides whether the device can be used, so their statuses are not examined here:
    // reads stay bounded either way, because a read time-out of 0 never asks for more than is waiting.
    handle = adopt(ft);
    return FT_OK;
}

DeviceHandle D2xxBackend::adopt(FT_HANDLE ft)
{
    Port port;
    port.ft = ft;
    // The timer stays in the converter after the close, for whatever opens it next: kept to be put
    // back, as the tty backend puts back its settings.
    if (UCHAR before = 0; m_ft.GetLatencyTimer && m_ft.GetLatencyTimer(ft, &before) == 0)
        port.latencyBefore = before;
    m_ft.SetTimeouts(ft, libraryReadTimeout(0), libraryWriteTimeout(0));
    m_ft.SetLatencyTimer(ft, kLatencyTimerMs);

    // Waits for bytes sleep until the library says they came; where it cannot, they poll.
    if (m_ft.SetEventNotification) {
        port.rxEvent = RxEvent::make();
        if (port.rxEvent && m_ft.SetEventNotification(ft, FT_EVENT_RXCHAR, port.rxEvent->libraryParameter()) != 0)
            port.rxEvent.reset();
    }

    const DeviceHandle handle = m_nextHandle++;
    m_ports.emplace(handle, std::move(port));
    return handle;
}

FtStatus D2xxBackend::deviceInfoList(std::vector<DeviceInfoEntry>& entries)
{
    std::set<DWORD> ours;
    return readList(entries, ours);
}

FtStatus D2xxBackend::readList(std::vector<DeviceInfoEntry>& entries, std::set<DWORD>& ours)
{
    entries.clear();
    if (!m_ft.CreateDeviceInfoList || !m_ft.GetDeviceInfoDetail)
        return FT_NOT_SUPPORTED;
    const std::lock_guard<std::mutex> lock(m_shared->listMutex);
    // Taken with the list, under the same lock as our opens and closes: a converter that one of our
    // updates closes just after the list was built is still ours here, not another program's.
    ours = m_shared->openLocations;
    DWORD count = 0;
    const FT_STATUS st = m_ft.CreateDeviceInfoList(&count);
    if (st != 0)
        return passOn(st);
    for (DWORD i = 0; i < std::min(count, kMaxListedDevices); ++i) {
        DeviceInfoEntry e;
        // Larger than the library's 16 and 64 bytes, against one that writes more; what counts is
        // the text up to the first NUL within its own sizes.
        char serial[64] = {};
        char description[128] = {};
        FT_HANDLE ft = nullptr;
        if (m_ft.GetDeviceInfoDetail(i, &e.flags, &e.type, &e.id, &e.locationId, serial, description, &ft) != 0)
            continue;
        e.serial.assign(serial, std::find(serial, serial + kInfoSerialBufferSize, '\0'));
        e.description.assign(description, std::find(description, description + kInfoDescriptionBufferSize, '\0'));
        entries.push_back(std::move(e));
    }
    return FT_OK;
}

DevicePlace D2xxBackend::placeOf(const DeviceInfoEntry& e, const std::set<DWORD>& ours) const
{
    DevicePlace p;
    p.place = locationText(e.locationId);
    // An open converter's entry may lack its serial number: not known then, rather than blank.
    if (!e.serial.empty())
        p.serial = e.serial;
    p.label = locationLabel(e.locationId, p.serial, m_shared->sysRoot);
    // Without it a converter plugged in again between two looks would be taken for the one updated
    // there already.
    p.converter = locationConverter(e.locationId, p.serial, m_shared->sysRoot);
    p.busy = e.opened() && !ours.contains(e.locationId);
    p.description = e.description;
    p.chip = chipFromD2xxType(e.type);
    return p;
}

FtStatus D2xxBackend::listPlaces(std::vector<DevicePlace>& places)
{
    places.clear();
    std::vector<DeviceInfoEntry> entries;
    std::set<DWORD> ours;
    const FtStatus st = readList(entries, ours);
    if (st != FT_OK)
        return st;
    std::set<DWORD> seen;
    for (const DeviceInfoEntry& e : entries) {
        // Without a location id the converter cannot be opened by its place; a second entry with the
        // same id could not be told apart from the first.
        if (e.locationId == 0 || !seen.insert(e.locationId).second)
            continue;
        places.push_back(placeOf(e, ours));
    }
    return FT_OK;
}

FtStatus D2xxBackend::findPlace(const std::string& place, DevicePlace& found)
{
    const auto location = parseLocationText(place);
    if (!location || *location == 0)
        return FT_DEVICE_NOT_FOUND;
    std::vector<DeviceInfoEntry> entries;
    std::set<DWORD> ours;
    if (const FtStatus st = readList(entries, ours); st != FT_OK)
        return st;
    // The first entry with the id, as the listing keeps it.
    const auto it = std::find_if(entries.begin(), entries.end(),
                                 [&](const DeviceInfoEntry& e) { return e.locationId == *location; });
    if (it == entries.end())
        return FT_DEVICE_NOT_FOUND;
    found = placeOf(*it, ours);
    return FT_OK;
}

FtStatus D2xxBackend::openByPlace(const std::string& place, DeviceHandle& handle)
{
    handle = 0;
    const auto location = parseLocationText(place);
    if (!location)
        return FT_DEVICE_NOT_FOUND;
    FT_HANDLE ft = nullptr;
    FT_STATUS st = 0;
    {
        const std::lock_guard<std::mutex> lock(m_shared->listMutex);
        // The location id travels as the value of the argument, not through it.
        st = m_ft.OpenEx(reinterpret_cast<void*>(static_cast<std::uintptr_t>(*location)), FT_OPEN_BY_LOCATION, &ft);
        if (st == 0 && ft)
            m_shared->openLocations.insert(*location);
    }
    m_lastOpenStatus = passOn(st);
    if (st != 0)
        return passOn(st);
    if (!ft)
        return m_lastOpenStatus = FT_INVALID_HANDLE;
    handle = adopt(ft);
    m_ports.at(handle).location = *location;
    return FT_OK;
}

FT_STATUS D2xxBackend::closePort(const Port& port)
{
    // A converter that has gone fails the queue query: nothing more is sent to it.
    DWORD rx = 0;
    if (port.latencyBefore && *port.latencyBefore != kLatencyTimerMs && m_ft.GetQueueStatus(port.ft, &rx) == 0)
        m_ft.SetLatencyTimer(port.ft, *port.latencyBefore);
    return m_ft.Close(port.ft);
}

FtStatus D2xxBackend::close(DeviceHandle handle)
{
    const auto it = m_ports.find(handle);
    if (it == m_ports.end())
        return FT_INVALID_HANDLE;
    const FT_STATUS st = closePort(it->second);
    // A close that fails leaves the handle valid, so that it can be tried again.
    if (st == 0) {
        if (it->second.location) {
            const std::lock_guard<std::mutex> lock(m_shared->listMutex);
            m_shared->openLocations.erase(*it->second.location);
        }
        m_ports.erase(it);
    }
    return passOn(st);
}

FtStatus D2xxBackend::resetDevice(DeviceHandle handle)
{
    Port* port = portFor(handle);
    if (!port)
        return FT_INVALID_HANDLE;
    // The reset empties the converter's own buffers; the purge also drops what the library has
    // already taken from the converter and holds for reading, so no byte from before the reset is
    // read after it.
    const FT_STATUS st = m_ft.ResetDevice(port->ft);
    if (st != 0)
        return passOn(st);
    return passOn(m_ft.Purge(port->ft, FT_PURGE_RX | FT_PURGE_TX));
}

FtStatus D2xxBackend::setDataCharacteristics(DeviceHandle handle, int wordLength, int stopBits, int parity)
{
    Port* port = portFor(handle);
    if (!port)
        return FT_INVALID_HANDLE;
    // The device interface numbers the format as the library does (8 bits, stop bits 0 = one,
    // parity 0 = none); only values that would not fit its byte are refused here.
    auto fits = [](int v) { return v >= 0 && v <= 255; };
    if (!fits(wordLength) || !fits(stopBits) || !fits(parity))
        return FT_INVALID_PARAMETER;
    const FT_STATUS st = m_ft.SetDataCharacteristics(port->ft, UCHAR(wordLength), UCHAR(stopBits), UCHAR(parity));
    if (st == 0)
        port->bitsPerByte = 1 + wordLength + (parity ? 1 : 0) + (stopBits == 2 ? 2 : 1);
    return passOn(st);
}

FtStatus D2xxBackend::setBaudRate(DeviceHandle handle, std::uint32_t baud)
{
    Port* port = portFor(handle);
    if (!port)
        return FT_INVALID_HANDLE;
    // The rate goes to the library exactly as asked; the library picks the converter's divisor. An
    // FT232R divides a 3 MHz base: for 1,562,500 the nearest divisor is 1.875, so the line runs at
    // 3,000,000 / 1.875 = 1,600,000 baud, 2.4 % fast. The machine's running firmware expects exactly
    // that. 38,400 (divisor 78.125) comes out exact.
    const FT_STATUS st = m_ft.SetBaudRate(port->ft, baud);
    if (st == 0)
        port->baud = baud;
    return passOn(st);
}

FtStatus D2xxBackend::setTimeouts(DeviceHandle handle, std::uint32_t readMs, std::uint32_t writeMs)
{
    Port* port = portFor(handle);
    if (!port)
        return FT_INVALID_HANDLE;
    const FT_STATUS st = m_ft.SetTimeouts(port->ft, libraryReadTimeout(readMs), libraryWriteTimeout(writeMs));
    if (st == 0) {
        port->readMs = readMs;
        port->writeMs = writeMs;
    }
    return passOn(st);
}

FtStatus D2xxBackend::getQueueStatus(DeviceHandle handle, std::uint32_t& rxCount)
{
    Port* port = portFor(handle);
    if (!port)
        return FT_INVALID_HANDLE;
    DWORD rx = 0;
    const FT_STATUS st = m_ft.GetQueueStatus(port->ft, &rx);
    if (st == 0)
        rxCount = rx;
    return passOn(st);
}

FtStatus D2xxBackend::write(DeviceHandle handle, const std::uint8_t* data, std::uint32_t n, std::uint32_t& written)
{
    written = 0;
    Port* port = portFor(handle);
    if (!port)
        return FT_INVALID_HANDLE;
    // The library does not write into the data; its declaration just lacks the const.
    void* bytes = const_cast<std::uint8_t*>(data);
    if (port->writeMs > 0) {
        // One call with the caller's time-out; a time-out is no error, `written` tells.
        DWORD took = 0;
        const FT_STATUS st = m_ft.Write(port->ft, bytes, n, &took);
        written = std::min<std::uint32_t>(took, n);
        return passOn(st);
    }
    // No time-out: on until every byte is taken, each call bounded by the stall time-out.
    while (written < n) {
        DWORD took = 0;
        const FT_STATUS st = m_ft.Write(port->ft, static_cast<std::uint8_t*>(bytes) + written, n - written, &took);
        written += std::min<std::uint32_t>(took, n - written);
        if (st != 0)
            return passOn(st);
        if (took == 0)
            return FT_IO_ERROR; // nothing taken for the whole stall time-out: the device is dead
    }
    return FT_OK;
}

FtStatus D2xxBackend::read(DeviceHandle handle, std::uint8_t* data, std::uint32_t n, std::uint32_t& got)
{
    got = 0;
    Port* port = portFor(handle);
    if (!port)
        return FT_INVALID_HANDLE;
    std::uint32_t ask = n;
    if (port->readMs == 0) {
        // "Take what is there": the library would wait (up to its idle bound) for bytes that have not
        // come, so ask for no more than are waiting, and not at all when none are.
        DWORD waiting = 0;
        const FT_STATUS st = m_ft.GetQueueStatus(port->ft, &waiting);
        if (st != 0)
            return passOn(st);
        ask = std::min<std::uint32_t>(n, waiting);
        if (ask == 0)
            return FT_OK;
    }
    // With a time-out of its own the library returns when all have come or the time-out has passed.
    DWORD took = 0;
    const FT_STATUS st = m_ft.Read(port->ft, data, ask, &took);
    got = std::min<std::uint32_t>(took, ask);
    return passOn(st);
}

bool D2xxBackend::waitForBytes(DeviceHandle handle, std::uint32_t n, Duration timeout)
{
    Port* port = portFor(handle);
    if (!m_clock || !port)
        return false;
    const Duration deadline = m_clock->now() + timeout;
    DWORD sleptAt = std::numeric_limits<DWORD>::max(); // bytes waiting at the last line-time sleep
    for (;;) {
        DWORD rx = 0;
        if (m_ft.GetQueueStatus(port->ft, &rx) != 0 || rx >= n)
            return true; // a failure is the caller's status query's to tell
        const Duration left = deadline - m_clock->now();
        if (left <= Duration::zero())
            return true;
        // The missing bytes cannot come sooner than their line time, less what the converter may
        // hold of them already.
        const Duration lineTime = sleepBeforeLooking(port->baud, port->bitsPerByte, n - rx);
        if (!port->rxEvent) {
            m_clock->sleepFor(std::min(left, std::max(kQueuePollInterval, lineTime)));
            continue;
        }
        // With the library's event: sleep out that line time once (not waking for every packet of
        // a long echo), then until the library says bytes came.
        if (rx != sleptAt && lineTime >= kShortestLineSleep) {
            sleptAt = rx;
            m_clock->sleepFor(std::min(left, lineTime));
            continue;
        }
        port->rxEvent->wait(std::min(left, kEventRecheck));
    }
}

} // namespace nqv::d2xx
