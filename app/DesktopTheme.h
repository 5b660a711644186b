#pragma once
// The desktop's light or dark look, for a Qt without a platform theme that passes it on (Qt 6.4 on
// GNOME and on Plasma 5 draws light whatever the desktop says): GTK_THEME ending in ":dark" (GNOME's
// own override), else the freedesktop settings portal's colour scheme, asked with a short time-out
// and followed while the program runs. A palette Qt already has from a theme of the desktop's own is
// left as it is, and so is a style chosen through QT_STYLE_OVERRIDE.
#include <QPalette>

#include <optional>

class QApplication;

namespace nqv {

enum class ColourScheme { NoPreference, Light, Dark };

// From GTK_THEME's value (or null) and the portal's org.freedesktop.appearance color-scheme (0: no
// preference, 1: dark, 2: light; none: no portal).
ColourScheme colourSchemeFrom(const char* gtkTheme, std::optional<unsigned> portalScheme);

// What the desktop says now.
ColourScheme desktopColourScheme();

// A dark palette whose every text role reads on its background.
QPalette darkPalette();

// Gives `app` the dark palette while the desktop prefers dark and Qt's own palette is light, and the
// palette Qt had once the desktop goes light again.
void followDesktopColourScheme(QApplication& app);

} // namespace nqv
