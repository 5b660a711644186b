#pragma once
// The main form's behaviour, once for the Qt and the Win32 window: it is "the display" and the front
// end of the link and update code, and it decides what each display operation and each event does to
// the controls (which icon, what is shown, hidden or enabled, the held close, the close fault, the
// open-problem pause, the search blink, FormClose). A toolkit derives from it, makes the controls of
// frontend/FormLayout.h, draws what it is told through the calls below and forwards its events.
// The update runs in a thread of its own; everything here, and every call to the toolkit, is made on
// the window's thread, to which the update hands what it shows and asks (frontend/UpdateRelay).
#include "frontend/FormCore.h"
#include "frontend/FormLayout.h"
#include "events/Stop.h"
#include "start/Plan.h"
#include "link/Clock.h"
#include "link/DeviceInterface.h"
#include "link/Display.h"
#include "upload/FrontEnd.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace nqv {

class FormWindow : public Display, public FrontEnd {
public:
    FormWindow(DeviceInterface& device, Clock& clock, std::span<const std::uint8_t> builtInSupportImage);
    ~FormWindow() override;
    FormWindow(const FormWindow&) = delete;
    FormWindow& operator=(const FormWindow&) = delete;

    // Start-up: resets the display, takes the command line as the start read it (its messages
    // appear before the window does), and starts the timer. Call once, before the window shows.
    void FormCreate(const RunPlan& plan) { formCreate(plan.form); }
    // The same over arguments read here (a test's, a bench's).
    void FormCreate(const std::vector<std::string>& args) { formCreate(readFormArguments(args)); }

    // Display: what the operations decide; the boxes and gauges are the toolkit's.
    void ResetDisplay() final;
    void BlinkSearch() final;
    void ShowConnected() final;
    void ShowDisconnected() final;
    void ShowStep1Running() final;
    void ShowStep1Done(std::int32_t hwVersion) final;
    void ShowStep2Running() final;
    void ShowStep2Done() final;
    void ShowFinished() final;
    void closeProgram() final;
    // FrontEnd
    void setOpenFileEnabled(bool on) final;

    // Why the machine, though attached, cannot be opened (a port without permission, or held by
    // another program), as the driver words it: shown once in a box, after the tick that noticed
    // it, with the search paused while the box waits.
    void showOpenProblem(const std::string& text);

    // A request to stop from outside (a signal on POSIX), asked by the update between its pieces as in
    // the console program; `stopPoint` hears what a stop would mean from now on: Sending as an update
    // begins (a stop then ends it at the next piece instead of at once), Over with the status the
    // program ends with once it has ended.
    void setInterruptCheck(std::function<bool()> interrupted, std::function<void(StopPoint, int status)> stopPoint);
    bool stopRequested() const { return m_interrupted && m_interrupted(); }
    // Called often by the toolkit while no update runs (and by the update's thread, through the
    // window's, once it hears of a stop): once a stop was asked for, ends the program if no update
    // runs; while one runs, only sends away a box or the file dialog that would hold it.
    void interruptWatch();
    // The update's result once it has run.
    const std::optional<UploadResult>& lastResult() const { return m_core.lastResult(); }

    // From the click or tick that started the update until the window has heard of its end.
    bool updateRunning() const { return m_core.updateRunning(); }

    // The handlers, by their names in the form. open_fileClick starts the update's thread and
    // returns; the window hears of the update's end on its own thread.
    void Timer1Timer();
    void open_fileClick();
    // After the menu has set the check mark of Bootmode71 to `checked`.
    void Bootmode71Click(bool checked);
    // Close1 and close_btn: as the close box.
    void Beenden1Click() { closeWindow(); }
    // A plain box with the program's name and version.
    void About1Click();

    // The update's own while it runs (updateRunning).
    WorkingFields& fields() { return m_core.fields(); }
    const WorkingFields& fields() const { return m_core.fields(); }
    UploadSequence& uploadSequence() { return m_core.uploadSequence(); }
    const UploadSequence& uploadSequence() const { return m_core.uploadSequence(); }
    // A close request arrived while the update ran and waits for its end.
    bool closePending() const { return m_core.closePending(); }

protected:
    // The toolkit's close event (the close box, or closeWindow): true when the window may go now;
    // false while the update runs, the close then held until it returns and acknowledged in the
    // hint box.
    bool closeRequested();
    // The window is going: stops the timer, so that no tick reopens the device, then closes the
    // device and frees UploadData. Once; later calls do nothing.
    void FormClose();

    // What a toolkit draws. Icons are indices into ImageList1; the image is emptied first.
    virtual void setIcon(Control image, int index) = 0;
    virtual void setControlVisible(Control control, bool visible) = 0;
    virtual void setControlEnabled(Control control, bool enabled) = 0;
    virtual void setControlText(Control control, const std::string& text) = 0;
    virtual void setBootmode71Checked(bool checked) = 0;
    virtual bool timerEnabled() const = 0;
    // Runs `task` on the window's thread once the event being handled (a tick, a click) has
    // finished, in the order asked; callable from any thread (the update's hands its work over so).
    virtual void later(std::function<void()> task) = 0;
    // Asks the window to close, as its close box does: the toolkit's close event follows.
    virtual void closeWindow() = 0;
    // Sends away a box or the file dialog that waits for the operator, as if cancelled.
    virtual void dismissModal() {}
    // The update's thread starts, or the window has heard of its end (a toolkit may rest a watch
    // of its own meanwhile).
    virtual void updateThreadRunning(bool running) { (void)running; }
    // First in the toolkit's destructor: nothing more of the update reaches the window; an update
    // still running stops at its next piece and is waited for.
    void abandonUpdate();

private:
    void formCreate(const FormArguments& args);
    // Discovery found the machine with a firmware file named: after the tick, the update.
    void startNamedUpdate();
    void startUpdate(bool byDiscovery);
    void updateEnded();
    // After a tick: a device that could not be closed stops discovery for good; say so once.
    void reportCloseFault();

    FormCore m_core;
    std::function<bool()> m_interrupted;
    std::function<void(StopPoint, int)> m_stopPoint;
    bool m_closed = false;
    bool m_stopping = false;
};

} // namespace nqv
