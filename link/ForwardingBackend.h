#pragma once
// A backend that passes every call on to another one: the base of every backend that wraps one
// (a station's place, --trace, the simulated station's lock, tests). A wrapper overrides only what
// it changes, so that a call added to DeviceBackend reaches the inner backend through every
// wrapper; one that withholds a call on purpose says why beside its override.
#include "link/DeviceBackend.h"

#include <memory>

namespace nqv {

class ForwardingBackend : public DeviceBackend {
public:
    explicit ForwardingBackend(DeviceBackend& inner) : m_inner(inner) {}
    // Owns the inner backend as well.
    explicit ForwardingBackend(std::unique_ptr<DeviceBackend> inner) : m_owned(std::move(inner)), m_inner(*m_owned) {}

    FtStatus countDevices(std::uint32_t& c) override
    {
        const Call call(*this);
        return m_inner.countDevices(c);
    }
    FtStatus serialNumberByIndex(std::uint32_t i, std::string& s) override
    {
        const Call call(*this);
        return m_inner.serialNumberByIndex(i, s);
    }
    FtStatus openBySerialNumber(const std::string& s, DeviceHandle& h) override
    {
        const Call call(*this);
        return m_inner.openBySerialNumber(s, h);
    }
    FtStatus close(DeviceHandle h) override
    {
        const Call call(*this);
        return m_inner.close(h);
    }
    FtStatus resetDevice(DeviceHandle h) override
    {
        const Call call(*this);
        return m_inner.resetDevice(h);
    }
    FtStatus setDataCharacteristics(DeviceHandle h, int w, int s, int p) override
    {
        const Call call(*this);
        return m_inner.setDataCharacteristics(h, w, s, p);
    }
    FtStatus setBaudRate(DeviceHandle h, std::uint32_t b) override
    {
        const Call call(*this);
        return m_inner.setBaudRate(h, b);
    }
    FtStatus setTimeouts(DeviceHandle h, std::uint32_t r, std::uint32_t w) override
    {
        const Call call(*this);
        return m_inner.setTimeouts(h, r, w);
    }
    FtStatus getQueueStatus(DeviceHandle h, std::uint32_t& n) override
    {
        const Call call(*this);
        return m_inner.getQueueStatus(h, n);
    }
    FtStatus write(DeviceHandle h, const std::uint8_t* d, std::uint32_t n, std::uint32_t& w) override
    {
        const Call call(*this);
        return m_inner.write(h, d, n, w);
    }
    FtStatus read(DeviceHandle h, std::uint8_t* d, std::uint32_t n, std::uint32_t& g) override
    {
        const Call call(*this);
        return m_inner.read(h, d, n, g);
    }
    bool waitForBytes(DeviceHandle h, std::uint32_t n, Duration t) override
    {
        const Call call(*this);
        return m_inner.waitForBytes(h, n, t);
    }
    FtStatus listPlaces(std::vector<DevicePlace>& places) override
    {
        const Call call(*this);
        return m_inner.listPlaces(places);
    }
    FtStatus findPlace(const std::string& place, DevicePlace& found) override
    {
        const Call call(*this);
        return m_inner.findPlace(place, found);
    }
    FtStatus openByPlace(const std::string& place, DeviceHandle& h) override
    {
        const Call call(*this);
        return m_inner.openByPlace(place, h);
    }

protected:
    // Around every call passed on: a wrapper whose calls must not overlap another thread's (the
    // simulated station's lock) takes its lock here.
    virtual void enter() {}
    virtual void leave() {}

    std::unique_ptr<DeviceBackend> m_owned;
    DeviceBackend& m_inner;

private:
    struct Call {
        explicit Call(ForwardingBackend& b) : backend(b) { backend.enter(); }
        ~Call() { backend.leave(); }
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;
        ForwardingBackend& backend;
    };
};

} // namespace nqv
