#pragma once
// Finding exactly one machine by its serial number, watching that it still answers, closing it, and
// setting the serial format before each conversation. Runs from the once-a-second tick.
#include "link/DeviceInterface.h"
#include "link/Display.h"
#include "link/Machine.h"
#include "link/WorkingFields.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace nqv {

class LinkControl {
public:
    LinkControl(DeviceInterface& device, Display& display, WorkingFields& fields);

    // Called when discovery opens the machine while a firmware file is named: the update runs from
    // inside the tick, with ShowErrors still off.
    void setAutoStart(std::function<void()> startUpdate) { m_startUpdate = std::move(startUpdate); }

    // Timer1's tick: discovery in state 0, then (tested afresh) the link watch in state 2.
    void Timer1Timer();

    void ScanForMachine();
    void CheckLink();
    void CloseMachine();
    void ConfigurePort(std::uint32_t baud);

    // How many NQV4 devices the last search saw (the console program reports "more than one").
    int lastMatchCount() const { return m_lastMatches; }

private:
    DeviceInterface& m_device;
    Display& m_display;
    WorkingFields& m_fields;
    std::function<void()> m_startUpdate;
    bool m_warningOpen = false;
    int m_lastMatches = 0;
    // The attached devices (their serial numbers, sorted; none = unreadable) when the two-machines
    // warning was last shown: the warning comes again only once they change, so that the operator
    // can close the program between two boxes.
    std::optional<std::vector<std::optional<std::string>>> m_warnedDevices;
};

} // namespace nqv
