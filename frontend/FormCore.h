#pragma once
// What the main form does that is not widgets, the same in the Qt and the Win32 window: the working
// fields with the link control and the update, FormCreate's steps on the fields, the search blink,
// the boot mode switch, and holding a close request while the update runs.
#include "link/Clock.h"
#include "link/DeviceInterface.h"
#include "link/Display.h"
#include "link/LinkControl.h"
#include "link/WorkingFields.h"
#include "session/UpdateRig.h"
#include "start/CommandLine.h"
#include "upload/FrontEnd.h"
#include "upload/UploadSequence.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace nqv {

// FormCreate on the working fields: the link state, an empty UploadData, the switches and the
// command line as read at the start (`args`), each of its messages shown by `message` in turn.
// Returns whether boot mode 7 is on, so that the form checks Bootmode71 and shows StaticText_mode7.
bool FormCreateFields(WorkingFields& fields, const FormArguments& args,
                      const std::function<void(const std::string&)>& message);

class FormCore {
public:
    FormCore(DeviceInterface& device, Display& display, FrontEnd& frontEnd, Clock& clock,
             std::span<const std::uint8_t> builtInSupportImage);
    ~FormCore();
    FormCore(const FormCore&) = delete;
    FormCore& operator=(const FormCore&) = delete;

    WorkingFields& fields() { return m_fields; }
    const WorkingFields& fields() const { return m_fields; }
    LinkControl& link() { return m_rig.link(); }
    UploadSequence& uploadSequence() { return m_rig.sequence(); }
    const UploadSequence& uploadSequence() const { return m_rig.sequence(); }

    // See FormCreateFields.
    bool FormCreate(const FormArguments& args, const std::function<void(const std::string&)>& message)
    {
        return FormCreateFields(m_fields, args, message);
    }
    // The icon BlinkSearch puts into Image1 this time: the hourglass first, then the green arrows.
    int BlinkSearch();
    // After the menu has set the check mark of Bootmode71 to `checked`.
    void Bootmode71Click(bool checked) { m_fields.BootMode7 = checked; }
    void Timer1Timer() { m_rig.link().Timer1Timer(); }
    // A request to stop (a signal): asked by the update between its pieces, as in the console program.
    void setInterruptCheck(std::function<bool()> interrupted) { m_rig.setInterruptCheck(std::move(interrupted)); }
    // The result of the update once it has run, for the program's exit status.
    const std::optional<UploadResult>& lastResult() const { return m_lastResult; }

    // What the form does once the update has returned.
    struct AfterUpdate {
        // A close was asked for meanwhile, or the input was refused: close now, after this event.
        bool close = false;
        bool announceFinished = false; // a close by the operator, and the update succeeded: say so first
    };
    // The click on open_file and discovery's start: the update, unless it runs already (a click that
    // the update's own pumping delivers).
    AfterUpdate open_fileClick();
    // A close request: by the operator (close box, menu, close_btn) or by the update itself after a
    // failure (closeProgram). True when the form may close now; false while the update still uses
    // the device and UploadData: the close is then held until the update returns, and the form
    // acknowledges an operator's request (kClosesAfterUpdateText in the hint box).
    bool requestClose(bool byOperator);
    bool closePending() const { return m_closePending; }

    // After a tick while the timer ran: true once, when the device could not be closed and the
    // search has stopped for good; the form then stops its timer, shows the machine as lost and
    // says so (kReleaseFailedText).
    bool closeFaultToReport();

    // FormClose without its widgets: closes the device and frees UploadData. The form stops its
    // timer first, so that no tick reopens the device.
    void FormClose();

private:
    WorkingFields m_fields;
    UpdateRig m_rig;
    int m_image1Tag = 0;
    bool m_closePending = false;
    bool m_closeAsked = false; // the operator asked to close while the update ran
    bool m_closeFaultShown = false;
    std::optional<UploadResult> m_lastResult;
};

} // namespace nqv
