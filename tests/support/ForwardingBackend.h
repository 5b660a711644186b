/*
 * Sends each device call to a wrapped backend with the same arguments and out-parameters, and
 * returns the wrapped backend's status or answer unchanged. A test derives from it and replaces
 * only the methods whose behaviour it wants to change or watch.
 */
#pragma once
// A backend that passes every call on to another one; tests override the calls they change.
#include "link/DeviceBackend.h"

namespace nqv::test {

class ForwardingBackend : public DeviceBackend {
public:
    // Only a reference is kept, so the wrapped backend must outlive this wrapper.
    explicit ForwardingBackend(DeviceBackend& inner) : m_inner(inner) {}

    FtStatus countDevices(std::uint32_t& c) override { return m_inner.countDevices(c); }
    FtStatus serialNumberByIndex(std::uint32_t i, std::string& s) override { return m_inner.serialNumberByIndex(i, s); }
    FtStatus openBySerialNumber(const std::string& s, DeviceHandle& h) override
    {
        return m_inner.openBySerialNumber(s, h);
    }
    FtStatus close(DeviceHandle h) override { return m_inner.close(h); }
    FtStatus resetDevice(DeviceHandle h) override { return m_inner.resetDevice(h); }
    FtStatus setDataCharacteristics(DeviceHandle h, int w, int s, int p) override
    {
        return m_inner.setDataCharacteristics(h, w, s, p);
    }
    FtStatus setBaudRate(DeviceHandle h, std::uint32_t b) override { return m_inner.setBaudRate(h, b); }
    FtStatus setTimeouts(DeviceHandle h, std::uint32_t r, std::uint32_t w) override
    {
        return m_inner.setTimeouts(h, r, w);
    }
    FtStatus getQueueStatus(DeviceHandle h, std::uint32_t& n) override { return m_inner.getQueueStatus(h, n); }
    FtStatus write(DeviceHandle h, const std::uint8_t* d, std::uint32_t n, std::uint32_t& w) override
    {
        return m_inner.write(h, d, n, w);
    }
    FtStatus read(DeviceHandle h, std::uint8_t* d, std::uint32_t n, std::uint32_t& g) override
    {
        return m_inner.read(h, d, n, g);
    }
    // Unlike the other calls, this one answers with a plain bool, which is passed back as it is.
    bool waitForBytes(DeviceHandle h, std::uint32_t n, Duration t) override { return m_inner.waitForBytes(h, n, t); }

protected:
    // Protected so that an overriding method can still reach the real backend for the work it does
    // not change.
    DeviceBackend& m_inner;
};

} // namespace nqv::test
