// Both Qt windows on a 1366 x 768 laptop screen at the scale the test runs at (QT_SCALE_FACTOR 1,
// 1.25, 1.5 or 2; ctest runs every test at each): every text whole as Qt measures it, the window on
// the screen with every control within reach, the pictures drawn at the scale's size, the gauge's
// frame as thick on every side, the station's rows readable in a light and a dark palette.
#include "tests/app/FormFixture.h"

#include "app/DesktopTheme.h"
#include "app/GaugeBar.h"
#include "app/StationWindow.h"
#include "start/Plan.h"
#include "frontend/Captions.h"
#include "frontend/Contrast.h"
#include "frontend/FormConstants.h"
#include "start/Options.h"
#include "tests/support/HexFile.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QTimer>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace nqv::test {
namespace {

namespace fs = std::filesystem;

// Unset or empty gives 1.0; otherwise the variable's text is read as a number with strtod.
double scaleAsked()
{
    const char* s = std::getenv("QT_SCALE_FACTOR");
    return s && *s ? std::strtod(s, nullptr) : 1.0;
}

// Formats a rectangle for failure messages, e.g. "0,0 1366x768".
QString where(const QRect& r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// The part of `w`'s window that shows `w`, in the window's coordinates: inside the scroll area's
// viewport where the form scrolls.
QRect shownPart(const QWidget* w)
{
    // The rectangle starts as w itself in window coordinates and is cut by every ancestor up to
    // the window. For example, a 30-pixel-high button at y 590 inside a viewport that ends at y
    // 600 keeps only 10 of its 30 rows, so a size comparison against the whole control fails.
    const QWidget* window = w->window();
    QRect r(w->mapTo(window, QPoint(0, 0)), w->size());
    for (const QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget())
        r &= QRect(p->mapTo(window, QPoint(0, 0)), p->size());
    return r & window->rect();
}

class ScaleTest : public FormFixture {
protected:
    // The form is shown and its events processed so that layout and geometry are settled before
    // any test measures them.
    void SetUp() override
    {
        form.FormCreate({});
        form.show();
        QCoreApplication::processEvents();
    }
    // Available geometry leaves out the desktop's panels. It is in device-independent pixels, so
    // at scale 2 a 1366 x 768 screen reads about 683 x 384.
    QRect screen() const { return QGuiApplication::primaryScreen()->availableGeometry(); }
};

TEST_F(ScaleTest, TheScreenIsTheLaptopsAtTheScaleAsked)
{
    const double s = scaleAsked();
    EXPECT_DOUBLE_EQ(form.devicePixelRatioF(), s);
    // Multiplying by s gives back physical pixels. The tolerance is s because the logical size is
    // whole: 768 / 1.25 = 614.4 becomes 614, and 614 × 1.25 = 767.5.
    EXPECT_NEAR(screen().width() * s, 1366, s);
    EXPECT_NEAR(screen().height() * s, 768, s);
}

TEST_F(ScaleTest, EveryTextOfTheFormIsWhole)
{
    // These two calls put the labels into their longest texts before anything is measured.
    form.ShowStep1Done(12345);  // the widest hardware version label
    form.Bootmode71->trigger(); // the boot mode sign too
    const auto advance = [](const QWidget* w, const QString& text) {
        return QFontMetricsF(w->font(), w).horizontalAdvance(text);
    };
    for (const QLabel* label : {form.StaticText_mode7, form.Label1, form.Label6, form.Label7, form.HW_Label}) {
        SCOPED_TRACE(label->text().toStdString());
        // Floating-point advance is used so that a fraction of a pixel of overflow at scales such
        // as 1.25 is not rounded away. The height check allows half a pixel.
        EXPECT_LE(advance(label, label->text()), label->contentsRect().width());
        EXPECT_LE(QFontMetricsF(label->font(), label).height(), label->contentsRect().height() + 0.5);
    }
    // The hint box's words, and what it says when a close waits for the update.
    for (const QString& words : {form.StaticText1->text(), QString::fromUtf8(kClosesAfterUpdateText)}) {
        for (const QLabel* text : {form.StaticText1, form.StaticText3}) {
            const QString shown = text == form.StaticText1 ? words : text->text();
            SCOPED_TRACE(shown.toStdString());
            const QRect area = text->contentsRect();
            const QRect needed = QFontMetrics(text->font(), text)
                                     .boundingRect(QRect(0, 0, area.width(), 10000), Qt::TextWordWrap, shown);
            EXPECT_LE(needed.width(), area.width());
            EXPECT_LE(needed.height(), area.height());
        }
    }
    for (const QPushButton* button : {form.open_file, form.close_btn}) {
        SCOPED_TRACE(button->text().toStdString());
        // A button passes only if both its size hint and its text plus icon width fit inside its
        // actual width.
        EXPECT_LE(button->sizeHint().width(), button->width());
        EXPECT_LE(advance(button, button->text()) + button->iconSize().width(), button->width());
    }
    // "100%" has to fit in the gauge with two pixels to spare.
    EXPECT_LE(advance(form.Gauge1, "100%"), form.Gauge1->width() - 2);
    // Each menu title's geometry must be strictly wider than its text alone.
    for (QAction* item : form.menuBar()->actions())
        EXPECT_GT(form.menuBar()->actionGeometry(item).width(), advance(form.menuBar(), item->text()));
}

TEST_F(ScaleTest, TheWindowIsOnTheScreenAndEveryControlWithinReach)
{
    // ShowFinished brings up the close button, so it can be among the controls checked.
    form.ShowFinished(); // the close button too
    QCoreApplication::processEvents();
    EXPECT_TRUE(screen().contains(form.frameGeometry()))
        << where(form.frameGeometry()).toStdString() << " on " << where(screen()).toStdString();
    // qobject_cast gives nullptr when the central widget is not a QScrollArea. The check below
    // expects a scroll area exactly when the form does not fit the screen.
    auto* scroll = qobject_cast<QScrollArea*>(form.centralWidget());
    for (QWidget* control : {static_cast<QWidget*>(form.Label1), static_cast<QWidget*>(form.open_file),
                             static_cast<QWidget*>(form.Gauge2), static_cast<QWidget*>(form.close_btn)}) {
        SCOPED_TRACE(control->metaObject()->className());
        // Where the form does not fit, it scrolls: each control can be brought into sight.
        if (scroll)
            scroll->ensureWidgetVisible(control, 0, 0);
        // Once the control has been scrolled into sight with zero margins, every pixel of it must
        // show.
        EXPECT_EQ(shownPart(control).size(), control->size());
    }
    // The form keeps its size; only a screen too small for it makes it scroll.
    EXPECT_EQ(form.close_btn->parentWidget()->size(), QSize(kClientWidth, kClientHeight));
    const int needed = kClientHeight + form.menuBar()->height();
    // The form plus the menu bar must be taller than the available screen exactly when a scroll
    // area is present.
    EXPECT_EQ(scroll != nullptr, needed > screen().height()) << needed;
    if (scroll) {
        // The width fits, so a horizontal scroll range would be a fault.
        EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0) << "scrolls up and down only";
        // Pressing the close button after the update scrolls to it.
        scroll->verticalScrollBar()->setValue(0);
        form.focusCloseButton();
        EXPECT_EQ(shownPart(form.close_btn).size(), form.close_btn->size());
    }
}

TEST_F(ScaleTest, PicturesAreDrawnAtTheScalesSize)
{
    const double s = scaleAsked();
    // For example, 16 × 1.25 = 20 and 16 × 1.5 = 24. The pixmap's size is in device pixels, and
    // its devicePixelRatio must be s.
    const int side = int(std::lround(16 * s));
    for (const QLabel* image : {form.Image1, form.Image2, form.Image3, form.Image4}) {
        const QPixmap shown = image->pixmap();
        EXPECT_EQ(shown.size(), QSize(side, side));
        EXPECT_DOUBLE_EQ(shown.devicePixelRatio(), s);
        // At scale 1 the small picture is the right one, so the comparison only means something
        // above 1.
        if (s > 1) {
            // Drawn from the large picture, not the small one blown up.
            const QImage blownUp = form.ImageList1[kIconHourglass].toImage().scaled(side, side);
            EXPECT_NE(shown.toImage().convertToFormat(blownUp.format()), blownUp);
        }
    }
    for (const QPushButton* button : {form.open_file, form.close_btn}) {
        const QSize size = button->iconSize();
        // Asking for the icon size at ratio s must give a pixmap of size × s in device pixels,
        // rounded.
        const QPixmap glyph = button->icon().pixmap(size, s);
        EXPECT_EQ(glyph.size(), QSize(int(std::lround(size.width() * s)), int(std::lround(size.height() * s))));
    }
}

// The black frame's thickness in screen pixels along a line across `g`, on the window as shown.
struct Frame {
    // Counts of black device pixels on each side of the gauge.
    int left = 0, right = 0, top = 0, bottom = 0;
};

Frame frameOf(QWidget* window, const GaugeBar* g)
{
    // The grab's devicePixelRatio is the scale, so logical coordinates are multiplied by s to
    // address its pixels.
    const QImage shot = window->grab().toImage();
    const double s = shot.devicePixelRatio();
    const QRect r(g->mapTo(window, QPoint(0, 0)), g->size());
    // The scan row lies 4 logical pixels below the gauge's top and the scan column 8 to the right
    // of its left edge, away from the corners.
    const int y = int((r.top() + 4) * s), x = int((r.left() + 8) * s);
    const auto black = [&](int px, int py) { return shot.pixelColor(px, py) == Qt::black; };
    Frame f;
    // Each scan starts one device pixel outside the gauge. It passes over non-black pixels until
    // the first black one, then counts until the first non-black pixel after it. So f.left is the
    // length of the first black run, e.g. 2 at scale 2.
    for (int px = int(r.left() * s) - 1; px < shot.width() && (f.left == 0 || black(px, y)); ++px)
        f.left += black(px, y);
    // QRect::right is left + width − 1, so (right + 1) × s, rounded up, is the first device pixel
    // past the gauge. The scan walks inward from there.
    for (int px = int(std::ceil(r.right() * s + s)); px >= 0 && (f.right == 0 || black(px, y)); --px)
        f.right += black(px, y);
    for (int py = int(r.top() * s) - 1; py < shot.height() && (f.top == 0 || black(x, py)); ++py)
        f.top += black(x, py);
    for (int py = int(std::ceil(r.bottom() * s + s)); py >= 0 && (f.bottom == 0 || black(x, py)); --py)
        f.bottom += black(x, py);
    return f;
}

TEST_F(ScaleTest, TheGaugesFrameIsAsThickOnEverySide)
{
    // floor(s), but at least 1: one pixel at scales 1, 1.25 and 1.5, and two at scale 2.
    const int expected = std::max(1, int(std::floor(scaleAsked())));
    for (const GaugeBar* g : {form.Gauge1, form.Gauge2}) {
        const Frame f = frameOf(&form, g);
        EXPECT_EQ(f.left, expected);
        EXPECT_EQ(f.right, expected);
        EXPECT_EQ(f.top, expected);
        EXPECT_EQ(f.bottom, expected);
    }
}

// --- the station --------------------------------------------------------------------------------------

Rgb rgb(const QColor& c) { return {c.red(), c.green(), c.blue()}; }

class StationScaleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The firmware file lives in a directory of its own, which TearDown removes.
        m_dir = makeTempDir("nqv-station-scale-");
        // A name as long as a build server's: 227 characters.
        m_name = std::string(223, 'f') + ".hex";
        m_firmware = (m_dir / m_name).string();
        std::ofstream(m_firmware, std::ios::binary) << intelHex(512);
        // A station run with one simulated machine. If planning fails, the first problem is
        // reported.
        Start start = planRun(Program::Window, {"--station", "--simulate=station:1", m_firmware}, &m_clock);
        ASSERT_TRUE(start.plan) << (start.end.problems.empty() ? "" : start.end.problems.front());
        m_run = std::make_unique<StationRun>(std::move(start.plan), std::function<bool()>{}, false);
        m_window = std::make_unique<StationWindow>(*m_run);
        m_window->start();
        // With the poll timer stopped, nothing from the simulated station changes the rows; they
        // come only from the events fed in below.
        m_window->pollTimerWidget->stop(); // the rows below are the test's own
        // A row of each kind, with texts as long as they come.
        result("place A (1-1.2)", Result::Ok, "");
        result("place B (1-1.3)", Result::Failed,
               "The machine refused the firmware: hardware version 7 "
               "is not supported by this update file");
        StationEvent stopped = resultEvent("place C (1-1.4)", Result::Interrupted, "");
        stopped.stoppedEarly = true;
        // The qualified call goes straight to StationForm's handler rather than through virtual
        // dispatch.
        m_window->StationForm::event(stopped);
        StationEvent step{.kind = EventKind::Step, .place = "place D (1-1.5)"};
        step.step = Step::Firmware;
        m_window->StationForm::event(step);
        m_window->show();
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        // The window is destroyed before the run it was built on.
        m_window.reset();
        m_run.reset();
        std::error_code ec;
        // The error_code overload is used so that a failed removal does not throw during teardown.
        fs::remove_all(m_dir, ec);
    }
    static StationEvent resultEvent(const std::string& place, Result r, const std::string& message)
    {
        StationEvent e{.kind = EventKind::Result, .place = place};
        e.result = r;
        e.message = message;
        e.duration = 15;
        e.hwVersion = 3;
        return e;
    }
    void result(const std::string& place, Result r, const std::string& message)
    {
        m_window->StationForm::event(resultEvent(place, r, message));
    }
    QRect screen() const { return QGuiApplication::primaryScreen()->availableGeometry(); }

    fs::path m_dir;
    std::string m_name, m_firmware;
    SteadyClock m_clock{20};
    std::unique_ptr<StationRun> m_run;
    std::unique_ptr<StationWindow> m_window;
};

TEST_F(StationScaleTest, TheWindowTheTimeAndStopAreOnTheScreen)
{
    StationWindow& w = *m_window;
    EXPECT_TRUE(screen().contains(w.frameGeometry()))
        << where(w.frameGeometry()).toStdString() << " on " << where(screen()).toStdString();
    EXPECT_TRUE(screen().contains(QRect(w.stopButton->mapToGlobal(QPoint(0, 0)), w.stopButton->size())));
    // Every column within the table: no scroll bar across, the time at its right.
    const QHeaderView* header = w.table->horizontalHeader();
    const int time = int(StationColumn::Duration);
    // The Duration column's right edge must lie within the viewport, and the column must be at
    // least 50 pixels wide.
    EXPECT_LE(header->sectionViewportPosition(time) + header->sectionSize(time), w.table->viewport()->width());
    EXPECT_GE(header->sectionSize(time), 50);
    EXPECT_FALSE(w.table->horizontalScrollBar()->isVisible());
}

TEST_F(StationScaleTest, ALongFileNameGivesWayToItsSizeAndDigest)
{
    StationWindow& w = *m_window;
    const QString shown = w.filesLabel->text();
    // The shown text must end with the firmware line's tail and keep the name's start, and must
    // still fit the label. The full path remains available in the tooltip.
    EXPECT_TRUE(shown.endsWith(QString::fromStdString(stationFirmwareLine(m_run->inputs()).tail)))
        << shown.toStdString();
    EXPECT_TRUE(shown.startsWith("fff")) << shown.toStdString();
    EXPECT_LE(QFontMetricsF(w.filesLabel->font(), w.filesLabel).horizontalAdvance(shown),
              w.filesLabel->contentsRect().width());
    EXPECT_EQ(w.filesLabel->toolTip(), QString::fromStdString(m_firmware));
    // The window can be made as narrow as its columns allow, whatever the name.
    EXPECT_LT(w.minimumSizeHint().width(), 700);
}

TEST_F(StationScaleTest, EveryRowIsReadableInALightAndADarkPalette)
{
    StationWindow& w = *m_window;
    // The palette in force at the start is set again afterwards, because the application palette
    // is shared by later tests.
    const QPalette light = QApplication::palette();
    for (const QPalette& palette : {light, darkPalette()}) {
        QApplication::setPalette(palette);
        QCoreApplication::processEvents();
        const QColor base = w.table->palette().color(QPalette::Base);
        SCOPED_TRACE(base.name().toStdString());
        for (int r = 0; r < w.table->rowCount(); ++r)
            for (int c = 0; c < w.table->columnCount(); ++c) {
                const QTableWidgetItem* item = w.table->item(r, c);
                if (!item)
                    continue;
                const QBrush bg = item->background(), fg = item->foreground();
                // A cell with no brush of its own draws on the table palette's Base, and with its
                // Text colour. Both are read again after each setPalette.
                const QColor background = bg.style() == Qt::NoBrush ? base : bg.color();
                const QColor text = fg.style() == Qt::NoBrush ? w.table->palette().color(QPalette::Text) : fg.color();
                EXPECT_GE(contrastRatio(rgb(text), rgb(background)), kReadableContrast)
                    << "row " << r << " column " << c << ": " << text.name().toStdString() << " on "
                    << background.name().toStdString();
            }
    }
    QApplication::setPalette(light);
}

TEST_F(StationScaleTest, IconsAreDrawnAtTheScalesSize)
{
    const double s = scaleAsked();
    const QTableWidgetItem* state = m_window->table->item(0, int(StationColumn::State));
    ASSERT_NE(state, nullptr);
    // A 16 × 16 logical icon at ratio s must come out as lround(16 × s) device pixels on each
    // side, e.g. 20 at 1.25.
    const QPixmap icon = state->icon().pixmap(QSize(16, 16), s);
    EXPECT_EQ(icon.size(), QSize(int(std::lround(16 * s)), int(std::lround(16 * s))));
}

} // namespace
} // namespace nqv::test
