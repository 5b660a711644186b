#pragma once
// The library's side of FT_SetEventNotification, as FTDI's library plays it: the one place that
// knows what the parameter is on this system (SignalPosix.cpp, SignalWindows.cpp).
namespace nqv::d2xx {

// Wakes whoever waits on the event the program handed to FT_SetEventNotification.
void signalRxEvent(void* param);
// Names the calling thread "d2xx-events", so that a measurement of the program can leave the
// stand-in's own thread out, as it would leave out FTDI's library's.
void nameEventThread();

} // namespace nqv::d2xx
