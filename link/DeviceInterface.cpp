/*
 * Routes each device call through the backend with the one stored handle and funnels every status
 * through report(), which sends at most one message to the error sink per unbroken run of
 * failures. Open and close change the stored handle only when the backend returns FT_OK. Reads and
 * writes go through the two fixed buffers, with their length capped at kBufferSize.
 */
#include "link/DeviceInterface.h"

#include <algorithm>

namespace nqv {

DeviceInterface::DeviceInterface(DeviceBackend& backend) : m_backend(backend) {}

FtStatus DeviceInterface::report(const char* operation, FtStatus status)
{
    // Any success re-arms the box, so the next failure after it is shown again.
    if (status == FT_OK) {
        m_failureShown = false;
        return status;
    }
    // One box per failure: the calls that fail after it for the same reason (a machine pulled out
    // fails every call) would only stack boxes on the operator.
    if (ShowErrors && m_errorSink && !m_failureShown) {
        m_failureShown = true;
        m_errorSink(std::string(operation) + " failed: status " + std::to_string(status) + " (" + statusName(status) +
                    ")");
    }
    return status;
}

FtStatus DeviceInterface::countDevices(std::uint32_t& count)
{
    return report("FT_ListDevices (count)", m_backend.countDevices(count));
}

FtStatus DeviceInterface::serialNumberByIndex(std::uint32_t index, std::string& serial)
{
    return report("FT_ListDevices (serial number)", m_backend.serialNumberByIndex(index, serial));
}

FtStatus DeviceInterface::openBySerialNumber(const std::string& serial)
{
    // The driver looks at no more than 49 characters of the name.
    DeviceHandle h = 0;
    const FtStatus st = m_backend.openBySerialNumber(serial.substr(0, 49), h);
    // A failed open keeps whatever handle was stored before.
    if (st == FT_OK)
        m_handle = h;
    return report("FT_OpenEx", st);
}

FtStatus DeviceInterface::close()
{
    const FtStatus st = m_backend.close(m_handle);
    if (st == FT_OK)
        m_handle = 0;
    return report("FT_Close", st);
}

FtStatus DeviceInterface::resetDevice() { return report("FT_ResetDevice", m_backend.resetDevice(m_handle)); }

FtStatus DeviceInterface::setDataCharacteristics(int wordLength, int stopBits, int parity)
{
    return report("FT_SetDataCharacteristics",
                  m_backend.setDataCharacteristics(m_handle, wordLength, stopBits, parity));
}

FtStatus DeviceInterface::setBaudRate(std::uint32_t baud)
{
    return report("FT_SetBaudRate", m_backend.setBaudRate(m_handle, baud));
}

FtStatus DeviceInterface::setTimeouts(std::uint32_t readMs, std::uint32_t writeMs)
{
    return report("FT_SetTimeouts", m_backend.setTimeouts(m_handle, readMs, writeMs));
}

FtStatus DeviceInterface::getQueueStatus()
{
    std::uint32_t count = 0;
    const FtStatus st = m_backend.getQueueStatus(m_handle, count);
    if (st == FT_OK)
        RxQueueCount = count;
    return report("FT_GetQueueStatus", st);
}

FtStatus DeviceInterface::write(std::uint32_t n, std::uint32_t& written)
{
    // Zeroed first so that a failing backend leaves a count of 0.
    written = 0;
    // A request for 300000 bytes sends only the first 262144.
    return report("FT_Write", m_backend.write(m_handle, TxBuffer.data(), std::min(n, kBufferSize), written));
}

FtStatus DeviceInterface::read(std::uint32_t n, std::uint32_t& got)
{
    got = 0;
    return report("FT_Read", m_backend.read(m_handle, RxBuffer.data(), std::min(n, kBufferSize), got));
}

} // namespace nqv
