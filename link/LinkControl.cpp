/*
 * Keeps m_fields.LinkState current from the tick. While searching, it lists the converters and
 * opens the only one carrying the machine's serial number; while connected, it polls the queue
 * status; a failed poll or open closes the device. Scan and check run with ShowErrors off, so a
 * missing machine raises no box each second.
 */
#include "link/LinkControl.h"

#include <algorithm>

namespace nqv {

LinkControl::LinkControl(DeviceInterface& device, Display& display, WorkingFields& fields)
    : m_device(device), m_display(display), m_fields(fields)
{}

void LinkControl::Timer1Timer()
{
    // While the two-machines warning waits for OK, ticks keep coming from the event loop; searching
    // again then would stack one warning on another.
    if (m_warningOpen)
        return;
    if (m_fields.LinkState == lsSearching)
        ScanForMachine();
    if (m_fields.LinkState == lsConnected)
        CheckLink();
}

void LinkControl::CloseMachine()
{
    if (!m_device.isOpen()) {
        m_fields.LinkState = lsSearching;
        return;
    }
    if (m_device.close() != FT_OK)
        m_fields.LinkState = lsFault;
    else
        m_fields.LinkState = lsSearching;
}

void LinkControl::ConfigurePort(std::uint32_t baud)
{
    m_device.setDataCharacteristics(8, 0, 0);
    m_device.setBaudRate(baud);
    m_device.setTimeouts(0, 0);
}

void LinkControl::ScanForMachine()
{
    m_device.ShowErrors = false;
    CloseMachine();
    m_display.BlinkSearch();

    std::uint32_t count = 0;
    // A failed count is treated as no device attached.
    if (m_device.countDevices(count) != FT_OK)
        count = 0;
    int matches = 0;
    std::vector<std::optional<std::string>> attached;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string serial;
        if (m_device.serialNumberByIndex(i, serial) == FT_OK) {
            if (serial == kMachineSerial)
                ++matches;
            attached.emplace_back(serial);
        } else {
            attached.emplace_back(std::nullopt);
        }
    }
    m_lastMatches = matches;
    // Sorted so that the backend's listing order does not matter when compared with the warned
    // set; unreadable serials sort first.
    std::sort(attached.begin(), attached.end());
    // With one machine or none, the warned set is dropped, so plugging in a second machine later
    // warns again.
    if (matches <= 1)
        m_warnedDevices.reset();

    if (matches == 1 && m_device.openBySerialNumber(kMachineSerial) == FT_OK) {
        if (m_device.getQueueStatus() == FT_OK) {
            m_fields.LinkState = lsConnected;
            m_display.ShowConnected();
            if (!m_fields.HexFileName.empty() && m_startUpdate)
                m_startUpdate();
        } else {
            m_fields.LinkState = lsFault;
            m_display.ShowDisconnected();
            // CloseMachine then replaces lsFault: searching when the close succeeds, fault when it
            // fails.
            CloseMachine();
        }
    } else if (matches > 1 && m_warnedDevices != attached) {
        m_warnedDevices = std::move(attached);
        // Held while showMessage waits for OK, so that Timer1Timer returns at once.
        m_warningOpen = true;
        m_display.showMessage("Please, connect only one machine");
        m_warningOpen = false;
    }
    m_device.ShowErrors = true;
}

void LinkControl::CheckLink()
{
    m_device.ShowErrors = false;
    if (!m_device.isOpen()) {
        m_fields.LinkState = lsSearching;
    } else if (m_device.getQueueStatus() == FT_OK) {
        m_fields.LinkState = lsConnected;
        m_display.ShowConnected();
    } else {
        m_fields.LinkState = lsLost;
        m_display.ShowDisconnected();
        // As in the fault case, CloseMachine leaves searching or fault here, not lsLost.
        CloseMachine();
    }
    m_device.ShowErrors = true;
}

} // namespace nqv
