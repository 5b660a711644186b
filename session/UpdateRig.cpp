/*
 * Builds the rig's parts around one device interface and sends that interface's errors to the
 * display for as long as the rig lives. runUpdate is what discovery or a click calls to begin.
 */
#include "session/UpdateRig.h"

namespace nqv {

// Members start in declaration order, so m_ownedDevice exists before m_device binds to it.
UpdateRig::UpdateRig(DeviceBackend& backend, Display& display, FrontEnd& frontEnd, Clock& clock, WorkingFields& fields,
                     std::span<const std::uint8_t> builtInSupport)
    : m_ownedDevice(std::make_unique<DeviceInterface>(backend)), m_device(*m_ownedDevice), m_display(display),
      m_clock(clock), m_fields(fields), m_link(m_device, display, fields),
      m_sequence(m_device, m_link, display, frontEnd, clock, fields, builtInSupport), m_waiter(clock)
{
    wire(display);
}

// m_ownedDevice stays empty: the caller owns the device and must keep it alive longer than the
// rig.
UpdateRig::UpdateRig(DeviceInterface& device, Display& display, FrontEnd& frontEnd, Clock& clock, WorkingFields& fields,
                     std::span<const std::uint8_t> builtInSupport)
    : m_device(device), m_display(display), m_clock(clock), m_fields(fields), m_link(m_device, display, fields),
      m_sequence(m_device, m_link, display, frontEnd, clock, fields, builtInSupport), m_waiter(clock)
{
    wire(display);
}

// The sink holds the display by reference, so it is cleared here; a device interface that outlives
// the rig then reports to no one.
UpdateRig::~UpdateRig() { m_device.setErrorSink({}); }

void UpdateRig::wire(Display& display)
{
    // The device's errors are boxes of the update's display (silent while discovery runs).
    m_device.setErrorSink([&display](const std::string& text) { display.showError(text); });
}

UploadResult UpdateRig::runUpdate()
{
    // In boot mode 7 the reset notice is skipped and the sequence starts at once.
    if (!m_fields.BootMode7)
        m_display.ShowResetting();
    return m_sequence.open_fileClick();
}

} // namespace nqv
