#include "frontend/FormCore.h"

#include "frontend/Form.h"
#include "upload/CommandLine.h"

namespace nqv {

bool FormCreateFields(WorkingFields& fields, const std::vector<std::string>& args,
                      const std::function<void(const std::string&)>& message)
{
    fields.LinkState = lsSearching;
    fields.UploadData.clear();
    fields.BootMode7 = false;
    fields.ErrorCode = 0;
    fields.HwVersion = 0;
    const bool understood = ParseCommandLine(args, fields, message);
    return understood && fields.BootMode7;
}

FormCore::FormCore(DeviceInterface& device, Display& display, FrontEnd& frontEnd, Clock& clock,
                   std::span<const std::uint8_t> builtInSupportImage)
    : m_device(device),
      m_link(device, display, m_fields),
      m_upload(device, m_link, display, frontEnd, clock, m_fields, builtInSupportImage)
{
    m_device.setErrorSink([&display](const std::string& text) { display.showError(text); });
}

FormCore::~FormCore()
{
    m_device.setErrorSink({});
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

bool FormCore::open_fileClick()
{
    if (m_upload.running())
        return false;
    m_upload.open_fileClick();
    const bool close = m_closePending;
    m_closePending = false;
    return close;
}

bool FormCore::requestClose()
{
    if (m_upload.running()) {
        m_closePending = true;
        return false;
    }
    return true;
}

void FormCore::FormClose()
{
    m_link.CloseMachine();
    std::vector<std::uint8_t>().swap(m_fields.UploadData);
}

} // namespace nqv
