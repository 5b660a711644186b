#include "frontend/FormCore.h"

#include "frontend/FormConstants.h"
#include "platform/Interrupt.h"

namespace nqv {

bool FormCreateFields(WorkingFields& fields, const FormArguments& args,
                      const std::function<void(const std::string&)>& message)
{
    fields.LinkState = lsSearching;
    fields.UploadData.clear();
    fields.BootMode7 = false;
    fields.ErrorCode = 0;
    fields.HwVersion = 0;
    for (const std::string& text : args.messages)
        message(text);
    fields.BootMode7 = args.fields.BootMode7;
    fields.BinFileName = args.fields.BinFileName;
    fields.HexFileName = args.fields.HexFileName;
    return args.understood && fields.BootMode7;
}

FormCore::FormCore(DeviceInterface& device, Display& display, FrontEnd& frontEnd, Clock& clock,
                   std::span<const std::uint8_t> builtInSupportImage, UpdateRelay::Post post)
    : m_relay(display, frontEnd, std::move(post)),
      m_rig(device, m_relay, m_relay, clock, m_fields, builtInSupportImage)
{
    m_rig.setInterruptCheck([this] { return stopAsked(); });
    m_relay.setStopCheck([this] { return stopAsked(); },
                         [this] {
                             if (m_tellWindow)
                                 m_tellWindow();
                         });
}

FormCore::~FormCore() { abandonUpdate(); }

void FormCore::abandonUpdate()
{
    m_abandoned = true;
    m_relay.windowGone();
    if (m_thread.joinable())
        m_thread.join();
}

void FormCore::setInterruptCheck(std::function<bool()> interrupted, std::function<void()> tellWindow)
{
    m_interrupted = std::move(interrupted);
    m_tellWindow = std::move(tellWindow);
}

bool FormCore::stopAsked()
{
    if (m_abandoned)
        return true;
    if (!m_interrupted || !m_interrupted())
        return false;
    // The window's own look for a stop rests while the update runs: the update's thread tells it.
    if (m_tellWindow && !m_relay.onWindowThread() && !m_stopTold.exchange(true))
        m_relay.post(m_tellWindow);
    return true;
}

int FormCore::BlinkSearch()
{
    if (m_image1Tag > 0) {
        m_image1Tag = 0;
        return kIconGreenArrows;
    }
    m_image1Tag = 1;
    return kIconHourglass;
}

void FormCore::Bootmode71Click(bool checked)
{
    if (m_updating)
        m_bootMode7Later = checked;
    else
        m_fields.BootMode7 = checked;
}

void FormCore::startUpdate(bool byDiscovery, std::function<void()> ended)
{
    if (m_updating || m_thread.joinable())
        return;
    if (byDiscovery)
        m_rig.device().ShowErrors = false;
    m_updating = true;
    m_stopTold = false;
    // Signals are heard on the window's thread: a forced exit never runs in the middle of the update's.
    const platform::InterruptsHeld held;
    m_thread = std::thread([this, ended = std::move(ended)] {
        m_result = m_rig.runUpdate();
        m_relay.post(ended);
    });
}

FormCore::AfterUpdate FormCore::finishUpdate()
{
    if (m_thread.joinable())
        m_thread.join();
    m_updating = false;
    if (m_bootMode7Later)
        m_fields.BootMode7 = *std::exchange(m_bootMode7Later, std::nullopt);
    if (!m_result)
        return {};
    const UploadResult result = *std::exchange(m_result, std::nullopt);
    if (result.outcome != UploadOutcome::Cancelled && result.outcome != UploadOutcome::Rejected)
        m_lastResult = result;
    AfterUpdate after;
    // An input refused once the update had begun (a typed name that names no file, an empty file, a
    // named file gone meanwhile) ends the program after its message, as every other failure does:
    // nothing was sent. A script waiting for the window to end sees it end.
    const bool refused =
        result.outcome == UploadOutcome::Rejected && !(result.failure && result.failure->kind == Failure::AlreadyRun);
    if (refused)
        after.close = true;
    if (m_closePending) {
        // A failure has shown its box already; a success closing on the operator's word says so
        // first, or the window would vanish without its result.
        after.close = true;
        after.announceFinished = m_closeAsked && result.outcome == UploadOutcome::Succeeded;
    }
    m_closePending = false;
    m_closeAsked = false;
    return after;
}

bool FormCore::requestClose(bool byOperator)
{
    if (m_updating) {
        m_closePending = true;
        m_closeAsked = m_closeAsked || byOperator;
        return false;
    }
    return true;
}

bool FormCore::closeFaultToReport()
{
    if (m_fields.LinkState != lsFault || m_closeFaultShown)
        return false;
    m_closeFaultShown = true;
    return true;
}

void FormCore::FormClose()
{
    m_rig.link().CloseMachine();
    std::vector<std::uint8_t>().swap(m_fields.UploadData);
}

} // namespace nqv
