#pragma once
// Constants both windows (Qt and Win32) share that are not controls: the titles of the boxes, the
// form's size and position, the indices of its icons, the tick interval and the gauge's percentage.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>

namespace nqv {

// Title of the plain message boxes, and the application's name.
inline constexpr const char* kApplicationTitle = "Vantrel";
inline constexpr const char* kErrorTitle = "Fehler";
inline constexpr const char* kWindowCaption = "NQV Firmware uploader";
inline constexpr int kClientWidth = 217;
inline constexpr int kClientHeight = 370;
// Where the form opens (its outer top left corner), screen permitting.
inline constexpr int kFormLeft = 570;
inline constexpr int kFormTop = 265;
inline constexpr std::chrono::milliseconds kTimerInterval{1000};

// What the window says beyond the form's own captions.
// In the hint box, once a close was asked for during the update.
inline constexpr const char* kClosesAfterUpdateText = "The program closes when the update has ended. Please wait.";
// A plain box before such a close, when the update succeeded.
inline constexpr const char* kUpdateFinishedText = "Update finished";
// An error box when the device could not be closed: nothing can open it again in this run.
inline constexpr const char* kReleaseFailedText =
    "The USB converter could not be released. The search has stopped; please close the program and "
    "start it again.";

// Indices into ImageList1 of the pictures the window shows.
enum IconIndex : int {
    kIconTick = 0,
    kIconCross = 1,
    kIconGreenArrows = 2,
    kIconArrowRight = 5,
    kIconSmilingFace = 6,
    kIconHourglass = 10,
    kIconClock = 11,
};
inline constexpr int kImageListCount = 12;

// timeSpeed: how many times faster than real time the clock runs (--sim-speed); the timer's interval
// shrinks by the same factor so that a tick stays one second of the clock's time.
inline std::chrono::milliseconds tickInterval(double timeSpeed)
{
    if (!(timeSpeed > 0))
        timeSpeed = 1.0;
    const double ms = static_cast<double>(kTimerInterval.count()) / timeSpeed;
    return std::chrono::milliseconds(std::max<long long>(1, std::llround(ms)));
}

// Whole percent of a gauge done, rounded down; 0 while the maximum is 0.
inline int percentDone(std::int64_t progress, std::int64_t maximum)
{
    if (maximum <= 0)
        return 0;
    const std::int64_t p = std::clamp<std::int64_t>(progress, 0, maximum);
    // Multiply first in floating point: several megabytes times 100 stays exact in a double.
    return static_cast<int>(static_cast<double>(p) * 100.0 / static_cast<double>(maximum));
}

// How much of a bar `width` pixels wide the gauge fills.
inline int filledWidth(std::int64_t progress, std::int64_t maximum, int width)
{
    if (maximum <= 0 || width <= 0)
        return 0;
    const double fraction = static_cast<double>(std::clamp<std::int64_t>(progress, 0, maximum)) / maximum;
    return static_cast<int>(width * fraction);
}

} // namespace nqv
