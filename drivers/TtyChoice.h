#pragma once
// The ftdi_sio tty driver where the build has one (TtyChoiceLinux.cpp), or the reason it has none
// (TtyChoiceNone.cpp).
#include "drivers/Driver.h"

namespace nqv {

bool haveTtyBackend();
RealBackend makeTtyBackend(const DriverChoice& choice, Clock& clock, const ProblemReport& report);
RealPlaces makeTtyPlaceSource(const DriverChoice& choice, Clock& clock, const ProblemReport& report);

} // namespace nqv
