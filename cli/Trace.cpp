/*
 * Wraps a DeviceBackend and forwards each call to it. Successful calls that move bytes or change
 * the line are written to the console with a clock stamp. Failures are always written. The last
 * data format, baud rate and chip are kept so that later notes can show the line settings in use.
 * An open clears the rate and chip, and setDataCharacteristics followed by setBaudRate fills them
 * in again. For this reason a byte dump shows "0 baud" until a rate has been set on the handle.
 */
#include "cli/Trace.h"

#include <cstdio>
#include <vector>

namespace nqv::cli {

// Each row is at most 16 bytes. For n = 20 there are two rows, at offsets 000000 and 000010. The
// second row has 4 hex bytes, then twelve three-space blanks so its text column lines up. n = 0
// gives an empty string.
std::string hexDump(const std::uint8_t* data, std::size_t n, const std::string& indent)
{
    std::string out;
    for (std::size_t row = 0; row < n; row += 16) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%06zx ", row);
        std::string hex = indent + buf, text;
        for (std::size_t i = row; i < row + 16; ++i) {
            if (i < n) {
                std::snprintf(buf, sizeof buf, " %02x", data[i]);
                hex += buf;
                // Only printable ASCII (0x20 to 0x7e) is shown as itself, and every other byte
                // becomes '.'.
                text.push_back(data[i] >= 0x20 && data[i] < 0x7f ? char(data[i]) : '.');
            } else {
                hex += "   ";
            }
        }
        out += hex + "  |" + text + "|";
        // No newline follows the last row, since note() ends the line itself.
        if (row + 16 < n)
            out.push_back('\n');
    }
    return out;
}

std::string TraceBackend::format() const
{
    // Parity is an index into this string, so 8 bits, parity 0 and stop 0 at 115200 read "115200
    // baud 8N1". Any parity outside 0 to 4 shows as '?'. Only a stop-bit value of exactly 2 prints
    // 2, and every other value prints 1.
    static const char parities[] = "NOEMS";
    char buf[48];
    std::snprintf(buf, sizeof buf, "%u baud %d%c%d", m_baud, m_wordLength,
                  m_parity >= 0 && m_parity <= 4 ? parities[m_parity] : '?', m_stopBits == 2 ? 2 : 1);
    return buf;
}

void TraceBackend::note(const std::string& text)
{
    char stamp[32];
    // The time is shown in seconds with six decimals, padded to 11 characters, so the stamps line
    // up.
    std::snprintf(stamp, sizeof stamp, "[%11.6f] ", toSeconds(m_clock.now()));
    m_console.line(stamp + text);
}

FtStatus TraceBackend::noteIfFailed(const char* call, FtStatus st)
{
    // A success returns quietly, so every caller can pass its status through this function
    // unchanged.
    if (st != FT_OK)
        note(std::string(call) + " failed: " + statusName(st));
    return st;
}

FtStatus TraceBackend::countDevices(std::uint32_t& count)
{
    return noteIfFailed("count devices", m_inner.countDevices(count));
}

FtStatus TraceBackend::serialNumberByIndex(std::uint32_t index, std::string& serial)
{
    return noteIfFailed(("serial number of device " + std::to_string(index)).c_str(),
                        m_inner.serialNumberByIndex(index, serial));
}

FtStatus TraceBackend::openBySerialNumber(const std::string& serial, DeviceHandle& handle)
{
    const FtStatus st = m_inner.openBySerialNumber(serial, handle);
    if (st == FT_OK) {
        m_baud = 0;
        // The chip decides which rate really goes out; the driver reports the one asked back.
        m_chip.reset();
        // The chip is found by searching the listed places for this serial number. If the listing
        // fails, or two places share the serial, no chip is kept. Later rate notes then leave out
        // what the chip makes.
        std::vector<DevicePlace> places;
        int matching = 0;
        std::string chip;
        if (m_inner.listPlaces(places) == FT_OK) {
            for (const DevicePlace& p : places) {
                if (!p.serial || *p.serial != serial)
                    continue;
                ++matching;
                m_chip = p.chip;
                if (p.chip)
                    chip = std::string(", chip ") + chipName(*p.chip);
            }
        }
        if (matching != 1) {
            m_chip.reset();
            chip.clear();
        }
        note("open " + serial + chip);
    }
    // After a success, the open note has already been written above, and this call writes nothing
    // more. After a failure, only the failure line appears.
    return noteIfFailed(("open " + serial).c_str(), st);
}

FtStatus TraceBackend::close(DeviceHandle handle)
{
    const FtStatus st = m_inner.close(handle);
    if (st == FT_OK)
        note("close");
    return noteIfFailed("close", st);
}

FtStatus TraceBackend::resetDevice(DeviceHandle handle)
{
    const FtStatus st = m_inner.resetDevice(handle);
    if (st == FT_OK)
        note("reset device (queues emptied)");
    return noteIfFailed("reset device", st);
}

FtStatus TraceBackend::setDataCharacteristics(DeviceHandle handle, int wordLength, int stopBits, int parity)
{
    const FtStatus st = m_inner.setDataCharacteristics(handle, wordLength, stopBits, parity);
    // The format is stored only when the inner call accepts it. It is not printed here; it appears
    // in the next rate or byte note.
    if (st == FT_OK) {
        m_wordLength = wordLength;
        m_stopBits = stopBits;
        m_parity = parity;
    }
    return noteIfFailed("set data format", st);
}

FtStatus TraceBackend::setBaudRate(DeviceHandle handle, std::uint32_t baud)
{
    const FtStatus st = m_inner.setBaudRate(handle, baud);
    if (st == FT_OK) {
        m_baud = baud;
        // Keyed to the rate just asked for. The part after "makes" appears only when the open
        // found exactly one chip.
        note("line " + format() +
             (m_chip ? std::string("; the ") + chipName(*m_chip) + " makes " + actualRateText(*m_chip, baud)
                     : std::string()));
    }
    return noteIfFailed("set baud rate", st);
}

FtStatus TraceBackend::setTimeouts(DeviceHandle handle, std::uint32_t readMs, std::uint32_t writeMs)
{
    return noteIfFailed("set time-outs", m_inner.setTimeouts(handle, readMs, writeMs));
}

FtStatus TraceBackend::getQueueStatus(DeviceHandle handle, std::uint32_t& rxCount)
{
    return noteIfFailed("queue status", m_inner.getQueueStatus(handle, rxCount));
}

FtStatus TraceBackend::noteBytes(const char* direction, const char* call, FtStatus st, const std::uint8_t* data,
                                 std::uint32_t n, std::uint32_t done)
{
    // Bytes are noted whenever the call succeeded or moved any bytes. So a failing partial write
    // still shows what went out before the failure line. A successful zero-byte read is noted
    // without a dump.
    if (st == FT_OK || done > 0) {
        std::string text = std::string(direction) + " " + format() + ", " + std::to_string(done) + " of " +
            std::to_string(n) + " bytes";
        if (done > 0)
            text += "\n" + hexDump(data, done, "    ");
        note(text);
    }
    return noteIfFailed(call, st);
}

FtStatus TraceBackend::write(DeviceHandle handle, const std::uint8_t* data, std::uint32_t n, std::uint32_t& written)
{
    // The count is zeroed first, so a count the inner call leaves unset reads as nothing moved.
    written = 0;
    const FtStatus st = m_inner.write(handle, data, n, written);
    return noteBytes("TX", "write", st, data, n, written);
}

FtStatus TraceBackend::read(DeviceHandle handle, std::uint8_t* data, std::uint32_t n, std::uint32_t& got)
{
    got = 0;
    const FtStatus st = m_inner.read(handle, data, n, got);
    return noteBytes("RX", "read", st, data, n, got);
}

} // namespace nqv::cli
