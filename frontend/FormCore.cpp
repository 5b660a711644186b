#include "frontend/FormCore.h"

#include "frontend/FormConstants.h"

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
                   std::span<const std::uint8_t> builtInSupportImage)
    : m_rig(device, display, frontEnd, clock, m_fields, builtInSupportImage)
{}

FormCore::~FormCore() = default;

int FormCore::BlinkSearch()
{
    if (m_image1Tag > 0) {
        m_image1Tag = 0;
        return kIconGreenArrows;
    }
    m_image1Tag = 1;
    return kIconHourglass;
}

FormCore::AfterUpdate FormCore::open_fileClick()
{
    if (m_rig.sequence().running())
        return {};
    const UploadResult result = m_rig.runUpdate();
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
    if (m_rig.sequence().running()) {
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
