#pragma once
// The ftdi_sio tty backend where the build has one (TtyChoiceLinux.cpp), or the reason it has none
// (TtyChoiceNone.cpp).
#include "drivers/MakeBackend.h"

namespace nqv {

bool haveTtyBackend();
RealBackend makeTtyBackend(const DriverChoice& options, Clock& clock, const ProblemReport& report);
RealPlaces makeTtyPlaceSource(const DriverChoice& options, Clock& clock, const ProblemReport& report);

} // namespace nqv
