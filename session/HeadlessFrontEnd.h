#pragma once
// The console program's side of the controls the update switches: the firmware file is the one named
// on the command line, and the timer is the search loop's. A terminal has no button to enable or
// focus, so those two do nothing.
#include "link/WorkingFields.h"
#include "upload/FrontEnd.h"

namespace nqv {

class HeadlessFrontEnd final : public FrontEnd {
public:
    explicit HeadlessFrontEnd(const WorkingFields& fields) : m_fields(fields) {}

    std::optional<std::string> chooseFirmwareFile() override { return m_fields.HexFileName; }
    void setTimerEnabled(bool on) override { m_timerEnabled = on; }
    void setOpenFileEnabled(bool) override {}
    void focusCloseButton() override {}

    bool timerEnabled() const { return m_timerEnabled; }

private:
    const WorkingFields& m_fields;
    bool m_timerEnabled = false;
};

} // namespace nqv
