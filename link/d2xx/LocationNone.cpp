// Systems without sysfs: the location id alone (Windows' own tools show it in this form).
#include "link/d2xx/Location.h"

namespace nqv::d2xx {

std::string locationLabel(DWORD locationId, const std::optional<std::string>&, const std::filesystem::path&)
{
    return "location " + locationText(locationId);
}

std::string locationConverter(DWORD, const std::optional<std::string>&, const std::filesystem::path&) { return {}; }

} // namespace nqv::d2xx
