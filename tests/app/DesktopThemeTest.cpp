// The desktop's light or dark look: where the program reads it, and the dark palette it then draws in.
#include "app/DesktopTheme.h"

#include "frontend/Contrast.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

namespace nqv::test {
namespace {

// Each row pairs a GTK_THEME value (nullptr when unset) with the portal's colour-scheme answer
// (nullopt when there is no portal). A theme such as "Adwaita:dark" gives Dark even when the
// portal says 2. Otherwise only portal 1 or 2 gives Dark or Light. A portal value such as 7, a
// bare "dark" and an empty theme all give NoPreference.
TEST(DesktopTheme, TheSchemeFromGtkThemeElseThePortal)
{
    struct Row {
        const char* gtkTheme;
        std::optional<unsigned> portal;
        ColourScheme expected;
    };
    const Row rows[] = {
        {nullptr, std::nullopt, ColourScheme::NoPreference}, // no portal, nothing said
        {nullptr, 0u, ColourScheme::NoPreference},
        {nullptr, 1u, ColourScheme::Dark},
        {nullptr, 2u, ColourScheme::Light},
        {nullptr, 7u, ColourScheme::NoPreference},
        {"Adwaita:dark", std::nullopt, ColourScheme::Dark},
        {"Adwaita:dark", 2u, ColourScheme::Dark}, // the user's own override first
        {"Adwaita", 1u, ColourScheme::Dark},
        {"Adwaita", std::nullopt, ColourScheme::NoPreference},
        {"dark", std::nullopt, ColourScheme::NoPreference},
        {"", std::nullopt, ColourScheme::NoPreference},
    };
    for (const Row& r : rows) {
        // SCOPED_TRACE needs text, so an unset theme is labelled "(unset)" instead of being passed
        // as a null pointer.
        SCOPED_TRACE(r.gtkTheme ? r.gtkTheme : "(unset)");
        EXPECT_EQ(colourSchemeFrom(r.gtkTheme, r.portal), r.expected);
    }
}

// Drops alpha to give the Rgb that contrastRatio and isDark take.
Rgb rgb(const QColor& c) { return {c.red(), c.green(), c.blue()}; }

TEST(DesktopTheme, EveryTextOfTheDarkPaletteReads)
{
    const QPalette p = darkPalette();
    struct Pair {
        QPalette::ColorRole text, background;
    };
    const Pair pairs[] = {{QPalette::WindowText, QPalette::Window},
                          {QPalette::Text, QPalette::Base},
                          {QPalette::Text, QPalette::AlternateBase},
                          {QPalette::ButtonText, QPalette::Button},
                          {QPalette::ToolTipText, QPalette::ToolTipBase},
                          {QPalette::HighlightedText, QPalette::Highlight},
                          {QPalette::Link, QPalette::Base}};
    // Both the Active and Inactive groups are checked, so text stays readable whether or not the
    // window has focus.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        for (const Pair& pair : pairs) {
            // The role's number tells which text-and-background pair fell short.
            SCOPED_TRACE(int(pair.text));
            EXPECT_GE(contrastRatio(rgb(p.color(group, pair.text)), rgb(p.color(group, pair.background))),
                      kReadableContrast);
        }
    // Window and Base must themselves be dark, so a light palette that merely passes the contrast
    // check fails here.
    EXPECT_TRUE(isDark(rgb(p.color(QPalette::Window))));
    EXPECT_TRUE(isDark(rgb(p.color(QPalette::Base))));
}

TEST(DesktopTheme, ADarkDesktopGivesTheApplicationTheDarkPalette)
{
    // QApplication's palette is shared by every later test in the process, so it is restored at
    // the end.
    const QPalette was = QApplication::palette();
    // If Qt's default palette were already dark, the checks below could not tell whether
    // followDesktopColourScheme changed anything.
    ASSERT_FALSE(isDark(rgb(was.color(QPalette::Window)))) << "Qt's own palette is light here";
    // qgetenv returns a null array when the variable is unset; that case is restored with
    // qunsetenv rather than being set to an empty value.
    const QByteArray gtkWas = qgetenv("GTK_THEME");
    qputenv("GTK_THEME", "Adwaita:dark");
    // "Adwaita:dark" gives Dark whatever the portal says, as the first test shows, so the result
    // does not depend on this machine's desktop.
    followDesktopColourScheme(*qApp);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), darkPalette().color(QPalette::Window));
    EXPECT_EQ(QApplication::palette().color(QPalette::Text), darkPalette().color(QPalette::Text));
    QApplication::setPalette(was);
    if (gtkWas.isNull())
        qunsetenv("GTK_THEME");
    else
        qputenv("GTK_THEME", gtkWas);
}

} // namespace
} // namespace nqv::test
