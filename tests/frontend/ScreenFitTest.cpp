// What fits the screen: colours readable in a light and a dark palette, a window cut to the work
// area, the station's columns in a narrow window, pictures resampled for the scale.
#include "frontend/ColumnFit.h"
#include "frontend/Contrast.h"
#include "frontend/PictureScale.h"
#include "frontend/Placement.h"
#include "frontend/StationColours.h"
#include "frontend/StationColumns.h"

#include <gtest/gtest.h>

#include <numeric>

namespace nqv {
namespace {

TEST(Contrast, AsTheAccessibilityGuidelinesCountIt)
{
    EXPECT_NEAR(contrastRatio({0, 0, 0}, {255, 255, 255}), 21.0, 1e-9);
    EXPECT_NEAR(contrastRatio({255, 255, 255}, {0, 0, 0}), 21.0, 1e-9);
    EXPECT_NEAR(contrastRatio({0x77, 0x77, 0x77}, {255, 255, 255}), 4.48, 0.01);
    EXPECT_NEAR(contrastRatio({12, 34, 56}, {12, 34, 56}), 1.0, 1e-9);
    // The old rows in a dark theme: light text on the light tints.
    EXPECT_LT(contrastRatio({0xEF, 0xF0, 0xF1}, {0xC8, 0xF0, 0xC8}), 1.2);
    EXPECT_TRUE(isDark({0x2A, 0x2E, 0x32}));
    EXPECT_FALSE(isDark({0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(readableOn({0xC8, 0xF0, 0xC8}, {0xEF, 0xF0, 0xF1}), (Rgb{0, 0, 0}));
    EXPECT_EQ(readableOn({0x20, 0x20, 0x20}, {0xEF, 0xF0, 0xF1}), (Rgb{0xEF, 0xF0, 0xF1}));
}

TEST(StationColours, EveryRowReadsInALightAndADarkPalette)
{
    struct Palette {
        const char* what;
        Rgb text, base;
    };
    const Palette palettes[] = {
        {"light", {0, 0, 0}, {255, 255, 255}},
        {"Windows' own", {0, 0, 0}, {0xFF, 0xFF, 0xFF}},
        {"Breeze dark", {0xFC, 0xFC, 0xFC}, {0x1B, 0x1E, 0x20}},
        {"Adwaita dark", {0xFF, 0xFF, 0xFF}, {0x2D, 0x2D, 0x2D}},
        {"dark, grey text", {0xB0, 0xB0, 0xB0}, {0x30, 0x30, 0x30}},
        {"high contrast", {0xFF, 0xFF, 0x00}, {0, 0, 0}},
    };
    for (const Palette& p : palettes)
        for (RowTone tone : {RowTone::Running, RowTone::Ok, RowTone::Failed, RowTone::Stopped}) {
            SCOPED_TRACE(std::string(p.what) + " tone " + std::to_string(int(tone)));
            const RowColours c = stationRowColours(tone, p.text, p.base);
            EXPECT_GE(contrastRatio(c.text, c.background.value_or(p.base)), kReadableContrast);
            // Green and red stay green and red; stopped text is greyed; a plain row is the list's own.
            if (tone == RowTone::Ok) {
                ASSERT_TRUE(c.background);
                EXPECT_GT(c.background->green, c.background->red);
            } else if (tone == RowTone::Failed) {
                ASSERT_TRUE(c.background);
                EXPECT_GT(c.background->red, c.background->green);
            } else {
                EXPECT_FALSE(c.background);
            }
            if (tone == RowTone::Stopped) {
                EXPECT_LT(contrastRatio(c.text, p.base), contrastRatio(p.text, p.base)) << "greyed";
            }
            if (tone == RowTone::Running) {
                EXPECT_EQ(c.text, p.text);
            }
        }
    // The tints follow the palette: dark on a dark list.
    EXPECT_TRUE(isDark(*stationRowColours(RowTone::Ok, {255, 255, 255}, {0x2D, 0x2D, 0x2D}).background));
    EXPECT_FALSE(isDark(*stationRowColours(RowTone::Ok, {0, 0, 0}, {255, 255, 255}).background));
}

ScreenRect at(int left, int top, int w, int h) { return {left, top, left + w, top + h}; }

TEST(FitOnScreen, AWindowLargerThanTheWorkAreaIsCutToItAndOpensAtItsTopLeft)
{
    struct Case {
        const char* what;
        ScreenRect window, work, expected;
    };
    const Case cases[] = {
        {"fits: as keepOnScreen", at(570, 265, 223, 411), {0, 0, 1366, 728}, at(570, 265, 223, 411)},
        {"too low: moved up", at(570, 265, 223, 411), {0, 0, 1366, 600}, at(570, 189, 223, 411)},
        // The form at 192 dpi on 1366 x 768 above a 40-pixel task bar.
        {"taller than the area: as tall, at its top", at(570, 265, 446, 782), {0, 0, 1366, 728}, at(570, 0, 446, 728)},
        {"the station at 192 dpi: as wide", at(0, 0, 1776, 700), {0, 0, 1366, 728}, at(0, 0, 1366, 700)},
        {"a second monitor's work area", at(2000, 50, 900, 900), {1366, 30, 2646, 800}, at(1746, 30, 900, 770)},
        {"no work area known", at(570, 265, 223, 411), {}, at(570, 265, 223, 411)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(fitOnScreen(c.window, c.work), c.expected);
    }
}

TEST(ColumnFit, TheStretchingColumnTakesTheRestAndTheOthersGiveWayInProportion)
{
    const std::vector<ColumnRoom> columns{{200, 100, false}, {24, 24, false}, {300, 150, true}, {50, 50, false}};
    struct Case {
        int room;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {574, {200, 24, 300, 50}}, // as wanted
        {674, {200, 24, 400, 50}}, // the result takes the rest
        {474, {160, 24, 240, 50}}, // 100 too many: 100 and 150 to give, 40 and 60 given
        {473, {159, 24, 240, 50}}, // rounding never leaves the sum above the room
        {324, {100, 24, 150, 50}}, // everything given
        {200, {100, 24, 150, 50}}, // not below the least widths: the list scrolls
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.room);
        const std::vector<int> widths = fitColumns(columns, c.room);
        EXPECT_EQ(widths, c.expected);
    }
}

TEST(StationColumns, TheTimeStaysOnANarrowScreenAtEveryScale)
{
    // The Qt window works in device-independent pixels (96), the Win32 one in the screen's.
    for (int dpi : {96, 120, 144, 192}) {
        SCOPED_TRACE(dpi);
        const int least = stationColumnsMinimumWidth() * dpi / 96 + 4;
        for (int room : {least, least + 100, 1350 * dpi / 96, 2000 * dpi / 96}) {
            const auto widths = stationColumnWidths(room, dpi);
            const int sum = std::accumulate(widths.begin(), widths.end(), 0);
            EXPECT_LE(sum, room) << room;
            EXPECT_GE(widths[std::size_t(StationColumn::Duration)], 50 * dpi / 96);
            if (room >= 1350 * dpi / 96) {
                EXPECT_EQ(sum, room) << "the result takes what is left";
            }
        }
    }
    // Wide enough: the table's own widths.
    const auto wide = stationColumnWidths(864, 96);
    EXPECT_EQ(wide[std::size_t(StationColumn::Place)], 220);
    EXPECT_EQ(wide[std::size_t(StationColumn::Result)], 330);
}

TEST(StationColumns, TheBarInItsCellIsNeverLowerThanItsPercentage)
{
    struct Case {
        const char* what;
        CellRect cell;
        int barWidth, margin, textHeight;
        CellRect expected;
    };
    const Case cases[] = {
        {"96 dpi: the margin all round", {100, 20, 270, 40}, 70, 2, 13, {202, 22, 268, 38}},
        {"120 dpi, the row as high as the text: no margin above and below",
         {0, 0, 212, 17},
         88,
         3,
         15,
         {127, 0, 209, 17}},
        {"a little room: what there is", {0, 0, 212, 20}, 88, 3, 15, {127, 1, 209, 19}},
        {"a cell narrower than the bar", {0, 0, 50, 40}, 70, 2, 13, {2, 2, 48, 38}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CellRect bar = barInCell(c.cell, c.barWidth, c.margin, c.textHeight);
        EXPECT_EQ(bar, c.expected);
        EXPECT_GE(bar.bottom - bar.top, std::min(c.textHeight + 2, c.cell.bottom - c.cell.top));
    }
}

Picture flat(int w, int h, std::uint32_t pixel)
{
    return {w, h, std::vector<std::uint32_t>(std::size_t(w) * std::size_t(h), pixel)};
}

TEST(PictureScale, TheKeyIsTransparentAndDoesNotBleedIntoTheEdges)
{
    const std::uint32_t key = 0xD4D0C8, red = 0xE81810;
    // Left half red, right half the background colour.
    std::vector<std::uint32_t> rgb;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            rgb.push_back(x < 2 ? red : key);
    const Picture keyed = keyedPicture(4, 4, rgb, key);
    EXPECT_EQ(keyed.at(0, 0), 0xFFE81810u);
    EXPECT_EQ(keyed.at(3, 3), 0u);

    // Halved: a red and a transparent column, no grey between.
    const Picture half = resampled(keyed, 2, 2);
    EXPECT_EQ(half.at(0, 1), 0xFFE81810u);
    EXPECT_EQ(half.at(1, 1), 0u);
    // To three columns: the middle one half covered, premultiplied: half the alpha, half the red.
    const Picture third = resampled(keyed, 3, 3);
    EXPECT_EQ(third.at(0, 0), 0xFFE81810u);
    EXPECT_EQ(third.at(1, 0), 0x80740C08u);
    EXPECT_EQ(third.at(2, 0), 0u);
    // The same size: unchanged; larger: each pixel as it was.
    EXPECT_EQ(resampled(keyed, 4, 4).pixels, keyed.pixels);
    EXPECT_EQ(resampled(flat(2, 2, 0xFF102030), 5, 3).pixels, flat(5, 3, 0xFF102030).pixels);
}

TEST(PictureScale, EachPictureOfAStripOnItsOwn)
{
    // Three 4-pixel squares: white, transparent, black; to 3 pixels each none takes its neighbour's edge.
    Picture strip = flat(12, 4, 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 12; ++x)
            strip.pixels[std::size_t(y * 12 + x)] = x < 4 ? 0xFFFFFFFFu : x < 8 ? 0u : 0xFF000000u;
    const Picture out = resampledStrip(strip, 3, 3);
    ASSERT_EQ(out.width, 9);
    ASSERT_EQ(out.height, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 9; ++x)
            EXPECT_EQ(out.at(x, y), x < 3 ? 0xFFFFFFFFu : x < 6 ? 0u : 0xFF000000u) << x << "," << y;
}

} // namespace
} // namespace nqv
