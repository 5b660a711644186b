/*
 * Works out whether the desktop prefers a dark or light look, from GTK_THEME and the freedesktop
 * settings portal on the session D-Bus, and swaps the application palette to match.
 * followDesktopColourScheme makes a SchemeFollower owned by the application, applies the scheme
 * once, then connects the portal's SettingChanged signal to it so later changes pass through
 * colourSchemeFrom and apply again. The follower keeps the palette Qt had when it was made and
 * restores it for light or no preference.
 */
#include "app/DesktopTheme.h"

#include <QApplication>
#include <QColor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>
#include <QVariant>

#include <cstdlib>
#include <cstring>

namespace nqv {

namespace {

constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kPortalSettings = "org.freedesktop.portal.Settings";
constexpr const char* kAppearance = "org.freedesktop.appearance";
constexpr const char* kColourSchemeKey = "color-scheme";
// The portal answers at once or not at all: a desktop without one must not hold up the window.
constexpr int kPortalTimeoutMs = 300;

// A desktop session names its bus; without it Qt would try to start one (dbus-launch) to ask.
bool sessionBusNamed()
{
    // An address that is set but empty counts as no bus too.
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return address && *address;
}

// Empty result for each failure on the way: no bus named, no connection, an error or timed-out
// reply, no argument, or a value that is not a number.
std::optional<unsigned> portalScheme()
{
    if (!sessionBusNamed())
        return std::nullopt;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return std::nullopt;
    QDBusMessage read = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalSettings, "Read");
    read << QString::fromLatin1(kAppearance) << QString::fromLatin1(kColourSchemeKey);
    // Blocks for at most kPortalTimeoutMs without running the event loop; a timeout comes back as
    // an error reply, which the type check below turns into no portal.
    const QDBusMessage reply = bus.call(read, QDBus::Block, kPortalTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    // A variant in a variant (the portal's Read); ReadOne would give one.
    QVariant value = reply.arguments().first();
    while (value.userType() == qMetaTypeId<QDBusVariant>())
        value = qvariant_cast<QDBusVariant>(value).variant();
    bool ok = false;
    const unsigned scheme = value.toUInt(&ok);
    return ok ? std::optional<unsigned>(scheme) : std::nullopt;
}

// QColor lightness runs 0 to 255; a window colour below the middle counts as dark, so one of
// lightness 200 is light.
bool isDarkPalette(const QPalette& p) { return p.color(QPalette::Window).lightness() < 128; }

// Switches the application's palette as the desktop's scheme changes.
class SchemeFollower final : public QObject {
    Q_OBJECT
public:
    // m_own is taken before this code sets any palette, so it is the palette to go back to; the
    // application deletes the follower as its QObject parent.
    explicit SchemeFollower(QApplication& app) : QObject(&app), m_own(QApplication::palette()) {}

    void apply(ColourScheme scheme)
    {
        if (isDarkPalette(m_own))
            return; // the desktop's own theme has given Qt its palette already
        QApplication::setPalette(scheme == ColourScheme::Dark ? darkPalette() : m_own);
    }

public Q_SLOTS:
    void settingChanged(const QString& group, const QString& key, const QDBusVariant& value)
    {
        // SettingChanged comes for every portal setting; only the appearance group's colour-scheme
        // key matters.
        if (group != QLatin1String(kAppearance) || key != QLatin1String(kColourSchemeKey))
            return;
        const char* gtk = std::getenv("GTK_THEME");
        // GTK_THEME is read again on each change, so a ":dark" theme still wins; a value that is
        // not a number reads as 0, which means no preference.
        apply(colourSchemeFrom(gtk, value.variant().toUInt()));
    }

private:
    QPalette m_own;
};

} // namespace

// ":dark" is five characters, and n >= 5 keeps the pointer inside the string: "Theme:dark" gives
// Dark whatever the portal says, while "dark" alone falls through to the portal. An empty optional
// equals neither 1 nor 2, so no portal gives NoPreference, as any other number does.
ColourScheme colourSchemeFrom(const char* gtkTheme, std::optional<unsigned> portal)
{
    if (gtkTheme) {
        const std::size_t n = std::strlen(gtkTheme);
        if (n >= 5 && std::strcmp(gtkTheme + n - 5, ":dark") == 0)
            return ColourScheme::Dark;
    }
    if (portal == 1u)
        return ColourScheme::Dark;
    if (portal == 2u)
        return ColourScheme::Light;
    return ColourScheme::NoPreference;
}

ColourScheme desktopColourScheme() { return colourSchemeFrom(std::getenv("GTK_THEME"), portalScheme()); }

// The two-colour constructor fills the roles from the button and window colours; the loop then
// sets the listed roles in all three groups, with the disabled group drawn in the dimmer ink and
// its highlight the button colour.
QPalette darkPalette()
{
    const QColor window(0x2D, 0x2D, 0x30), base(0x1E, 0x1E, 0x1E), text(0xF0, 0xF0, 0xF0);
    const QColor button(0x3A, 0x3A, 0x3E), highlight(0x2F, 0x65, 0xB0), disabled(0x9A, 0x9A, 0x9A);
    QPalette p(button, window);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const QColor ink = group == QPalette::Disabled ? disabled : text;
        p.setColor(group, QPalette::Window, window);
        p.setColor(group, QPalette::WindowText, ink);
        p.setColor(group, QPalette::Base, base);
        p.setColor(group, QPalette::AlternateBase, window);
        p.setColor(group, QPalette::Text, ink);
        p.setColor(group, QPalette::Button, button);
        p.setColor(group, QPalette::ButtonText, ink);
        p.setColor(group, QPalette::BrightText, Qt::white);
        p.setColor(group, QPalette::ToolTipBase, QColor(0x40, 0x40, 0x44));
        p.setColor(group, QPalette::ToolTipText, text);
        p.setColor(group, QPalette::PlaceholderText, disabled);
        p.setColor(group, QPalette::Highlight, group == QPalette::Disabled ? button : highlight);
        p.setColor(group, QPalette::HighlightedText, Qt::white);
        p.setColor(group, QPalette::Link, QColor(0x8A, 0xB4, 0xF8));
        p.setColor(group, QPalette::LinkVisited, QColor(0xC5, 0x8A, 0xF9));
    }
    return p;
}

void followDesktopColourScheme(QApplication& app)
{
    // Made even without a bus, so the first apply still happens.
    auto* follower = new SchemeFollower(app);
    follower->apply(desktopColourScheme());
    if (!sessionBusNamed())
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected())
        bus.connect(kPortalService, kPortalPath, kPortalSettings, "SettingChanged", follower,
                    SLOT(settingChanged(QString, QString, QDBusVariant)));
}

} // namespace nqv

#include "DesktopTheme.moc"
