#pragma once
// What the main form does that is not widgets, the same in the Qt and the Win32 window: the working
// fields with the link control and the update, the update's thread and what it hands to the window's
// (frontend/UpdateRelay), FormCreate's steps on the fields, the search blink, the boot mode switch,
// and holding a close request while the update runs.
#include "frontend/UpdateRelay.h"
#include "link/Clock.h"
#include "link/DeviceInterface.h"
#include "link/Display.h"
#include "link/LinkControl.h"
#include "link/WorkingFields.h"
#include "session/UpdateRig.h"
#include "start/CommandLine.h"
#include "upload/FrontEnd.h"
#include "upload/UploadSequence.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <thread>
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
    // `post` runs a task on the window's thread once the event being handled there has finished,
    // from any thread (the toolkit's event loop). Made on the window's thread.
    FormCore(DeviceInterface& device, Display& display, FrontEnd& frontEnd, Clock& clock,
             std::span<const std::uint8_t> builtInSupportImage, UpdateRelay::Post post);
    // An update still running is stopped at its next piece and waited for; nothing more reaches the
    // window from it.
    ~FormCore();
    FormCore(const FormCore&) = delete;
    FormCore& operator=(const FormCore&) = delete;

    // The working fields belong to the update's thread while it runs: the window's thread reads
    // them only while updateRunning() is false.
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
    // After the menu has set the check mark of Bootmode71 to `checked`. While the update runs the
    // switch takes effect once it has ended: the update read it when it began.
    void Bootmode71Click(bool checked);
    void Timer1Timer() { m_rig.link().Timer1Timer(); }
    // A request to stop (a signal): asked by the update between its pieces, as in the console program.
    // The update's thread hears of it first; `tellWindow` then runs on the window's thread, once as
    // the update hears of it and again while a box or the file dialog holds the update, so that the
    // window sends it away.
    void setInterruptCheck(std::function<bool()> interrupted, std::function<void()> tellWindow);
    // The result of the update once it has run, for the program's exit status.
    const std::optional<UploadResult>& lastResult() const { return m_lastResult; }

    // From the start of the update's thread until the window's thread has heard of its end.
    bool updateRunning() const { return m_updating; }
    // Whether the one update of this start has run: open_file and discovery start none after it.
    // On the window's thread while the update runs: no (it has not run yet as far as it knows).
    bool updateDone() const { return !m_updating && m_rig.sequence().finished(); }
    // The click on open_file and discovery's start: the update in a thread of its own. `ended` runs
    // on the window's thread once it has returned. `byDiscovery`: the device's error boxes stay off,
    // as the tick that found the machine left them.
    void startUpdate(bool byDiscovery, std::function<void()> ended);

    // What the form does once the update has returned.
    struct AfterUpdate {
        // A close was asked for meanwhile, or the input was refused: close now, after this event.
        bool close = false;
        bool announceFinished = false; // a close by the operator, and the update succeeded: say so first
    };
    // On the window's thread, when `ended` runs: the update's thread is done with; what follows.
    AfterUpdate finishUpdate();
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
    // Before the toolkit's window goes: nothing more of the update reaches it, a question it waits
    // for is given up, and an update still running stops at its next piece and is waited for.
    void abandonUpdate();

private:
    bool stopAsked();

    WorkingFields m_fields;
    UpdateRelay m_relay;
    UpdateRig m_rig;
    std::thread m_thread;
    std::optional<UploadResult> m_result; // written by the update's thread, read after it has ended
    std::function<bool()> m_interrupted;
    std::function<void()> m_tellWindow;
    std::atomic<bool> m_stopTold{false};
    std::atomic<bool> m_abandoned{false};
    bool m_updating = false;
    std::optional<bool> m_bootMode7Later; // Bootmode71 as switched while the update ran
    int m_image1Tag = 0;
    bool m_closePending = false;
    bool m_closeAsked = false; // the operator asked to close while the update ran
    bool m_closeFaultShown = false;
    std::optional<UploadResult> m_lastResult;
};

} // namespace nqv
