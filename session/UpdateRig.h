#pragma once
// Everything one update needs, built and owned in one place, the same for the console, the station
// and both windows: the device interface over the backend with its error sink, the link control,
// the update sequence with its interrupt check and checked inputs, and the waiter between ticks.
#include "link/Clock.h"
#include "link/DeviceBackend.h"
#include "link/DeviceInterface.h"
#include "link/Display.h"
#include "link/LinkControl.h"
#include "link/Wait.h"
#include "link/WorkingFields.h"
#include "upload/FrontEnd.h"
#include "upload/UpdateInputs.h"
#include "upload/UploadSequence.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

namespace nqv {

class UpdateRig {
public:
    // Over a backend: the rig makes the device interface and owns it.
    UpdateRig(DeviceBackend& backend, Display& display, FrontEnd& frontEnd, Clock& clock, WorkingFields& fields,
              std::span<const std::uint8_t> builtInSupport);
    // Over a device interface the program made before (a window's, which outlives the form).
    UpdateRig(DeviceInterface& device, Display& display, FrontEnd& frontEnd, Clock& clock, WorkingFields& fields,
              std::span<const std::uint8_t> builtInSupport);
    // The device's errors go nowhere once the rig is gone.
    ~UpdateRig();
    UpdateRig(const UpdateRig&) = delete;
    UpdateRig& operator=(const UpdateRig&) = delete;

    DeviceInterface& device() { return m_device; }
    LinkControl& link() { return m_link; }
    UploadSequence& sequence() { return m_sequence; }
    const UploadSequence& sequence() const { return m_sequence; }
    Waiter& waiter() { return m_waiter; }
    Clock& clock() { return m_clock; }
    WorkingFields& fields() { return m_fields; }

    // Asked between the update's steps: a stop (Ctrl-C, the station ending).
    void setInterruptCheck(std::function<bool()> interrupted) { m_sequence.setInterruptCheck(std::move(interrupted)); }
    // The inputs checked before the machine was searched for, so that the update does not read them again.
    void setCheckedInputs(UpdateInputs inputs) { m_sequence.setCheckedInputs(std::move(inputs)); }

    // The update, as discovery or a click starts it: the display hears that the reset begins (not in
    // boot mode 7), then the sequence runs.
    UploadResult runUpdate();

private:
    void wire(Display& display);

    std::unique_ptr<DeviceInterface> m_ownedDevice;
    DeviceInterface& m_device;
    Display& m_display;
    Clock& m_clock;
    WorkingFields& m_fields;
    LinkControl m_link;
    UploadSequence m_sequence;
    Waiter m_waiter;
};

} // namespace nqv
