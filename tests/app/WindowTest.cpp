// The window as a person sees it: after start-up, the display operations, the boxes, the fonts.
#include "tests/app/FormFixture.h"

#include "app/Pictures.h"
#include "start/Start.h"
#include "app/WindowPlacement.h"
#include "link/linux/FtdiSioBackend.h"
#include "tests/linux/FakeSysfs.h"
#include "generated/Version.h"
#include "tests/support/HexFile.h"

#include <QAction>
#include <QCoreApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTimer>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace nqv::test {
namespace {

// Each window test starts from FormCreate with no arguments; the window is not shown unless a test
// shows it.
class WindowTest : public FormFixture {
protected:
    void SetUp() override { form.FormCreate({}); }
};

TEST_F(WindowTest, AfterFormCreate)
{
    EXPECT_EQ(form.fields().LinkState, lsSearching);
    EXPECT_EQ(shownIcon(form.Image1), kIconHourglass);
    EXPECT_EQ(shownIcon(form.Image2), kIconHourglass);
    EXPECT_EQ(shownIcon(form.Image3), kIconHourglass);
    // Loaded with the smiling face, but not shown yet.
    EXPECT_EQ(shownIcon(form.Image4), kIconSmilingFace);
    // The smiling face is loaded into Image4 at start-up but stays hidden until the update
    // finishes.
    EXPECT_TRUE(form.Image4->isHidden());

    EXPECT_TRUE(form.StaticText1->isHidden());
    EXPECT_TRUE(form.StaticText3->isHidden());
    EXPECT_TRUE(form.HW_Label->isHidden());
    EXPECT_TRUE(form.close_btn->isHidden());
    EXPECT_TRUE(form.StaticText_mode7->isHidden());
    EXPECT_FALSE(form.open_file->isEnabled());
    EXPECT_FALSE(form.Bootmode71->isChecked());
    EXPECT_FALSE(form.fields().BootMode7);

    EXPECT_TRUE(form.Timer1->isActive());
    // 1000 ms is one tick per second at the clock's normal speed; at speed 4.0 it becomes 250 ms.
    EXPECT_EQ(form.Timer1->interval(), 1000);
    EXPECT_EQ(form.Gauge1->progress(), 0);
    EXPECT_EQ(form.Gauge1->text(), "0%");
    // Both gauges draw in dark red from the start.
    EXPECT_EQ(form.Gauge1->foreColor(), QColor(0x80, 0, 0));
    EXPECT_EQ(form.Gauge2->foreColor(), QColor(0x80, 0, 0));
}

TEST_F(WindowTest, TheWindowItself)
{
    form.show();
    EXPECT_EQ(form.windowTitle(), "NQV Firmware uploader");
    // A tool window with neither maximise nor minimise buttons.
    EXPECT_TRUE(form.windowFlags().testFlag(Qt::Tool));
    EXPECT_FALSE(form.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_FALSE(form.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_EQ(form.centralWidget()->size(), QSize(217, 370));
    // The 217 x 370 client area begins directly under the menu bar.
    EXPECT_EQ(form.centralWidget()->y(), form.menuBar()->height());
    // Equal minimum and maximum sizes make the window impossible to resize.
    EXPECT_EQ(form.minimumSize(), form.maximumSize());
    // The form's own position, kept because the test screen is large enough.
    EXPECT_EQ(form.pos(), QPoint(570, 265));
    EXPECT_FALSE(form.windowIcon().isNull());
}

TEST_F(WindowTest, ControlsWhereTheFormPutsThem)
{
    struct Row {
        const QWidget* control;
        QRect geometry;
        QString caption;
    };
    // Geometries are relative to the central widget; pictures have no caption to check.
    const Row rows[] = {
        {form.StaticText_mode7, {104, 2, 95, 17}, " Boot mode \"7\" "},
        {form.Image1, {16, 20, 17, 16}, {}},
        {form.Label1, {40, 22, 132, 13}, "Negotiations to the machine"},
        {form.StaticText1,
         {40, 38, 161, 49},
         "use button \"Open...\" to find and open update file, uploading will start automatic."},
        {form.open_file, {40, 94, 161, 25}, "Open Hex file for update"},
        {form.Image2, {16, 140, 17, 17}, {}},
        {form.Label6, {40, 142, 83, 13}, "Uploading, step 1"},
        {form.HW_Label, {144, 142, 58, 13}, "HW: 0003"},
        {form.Gauge1, {16, 166, 185, 18}, {}},
        {form.Image3, {16, 212, 17, 17}, {}},
        {form.Label7, {40, 214, 83, 13}, "Uploading, step 2"},
        {form.Gauge2, {16, 238, 185, 18}, {}},
        {form.StaticText3,
         {40, 266, 161, 57},
         "Update process is complette. The machine verificate now update data and will restart automaticly. "
         "Please wait."},
        {form.Image4, {16, 306, 17, 17}, {}},
        {form.close_btn, {40, 330, 161, 25}, "Close the program"},
    };
    for (const Row& r : rows) {
        // Rows are traced by caption, or by class name for the pictures.
        SCOPED_TRACE(r.caption.isEmpty() ? r.control->metaObject()->className() : r.caption.toStdString());
        EXPECT_EQ(r.control->parentWidget(), form.centralWidget());
        EXPECT_EQ(r.control->geometry(), r.geometry);
        // Labels are compared only when a caption is given, while buttons are always compared.
        if (auto* label = qobject_cast<const QLabel*>(r.control); label && !r.caption.isEmpty()) {
            EXPECT_EQ(label->text(), r.caption);
        }
        if (auto* button = qobject_cast<const QPushButton*>(r.control)) {
            EXPECT_EQ(button->text(), r.caption);
        }
    }
}

TEST_F(WindowTest, FramesAndColours)
{
    EXPECT_EQ(form.StaticText_mode7->frameShadow(), QFrame::Sunken);
    // autoFillBackground must be on, otherwise the pale Window colour of the palette is never
    // painted behind the mode 7 marker.
    EXPECT_EQ(form.StaticText_mode7->palette().color(QPalette::Window), QColor(0xFF, 0xFF, 0xE1));
    EXPECT_EQ(form.StaticText_mode7->palette().color(QPalette::WindowText), QColor(0, 0, 0x80));
    EXPECT_TRUE(form.StaticText_mode7->autoFillBackground());
    EXPECT_TRUE(form.StaticText_mode7->font().bold());
    EXPECT_TRUE(form.HW_Label->font().bold());
    // The two long texts are bevelled and word-wrapped inside fixed boxes.
    for (const QLabel* bevelled : {form.StaticText1, form.StaticText3}) {
        EXPECT_NE(bevelled->frameShape(), QFrame::NoFrame);
        EXPECT_TRUE(bevelled->wordWrap());
    }
}

TEST_F(WindowTest, FontIsSansElevenPixelsHigh)
{
    for (const QWidget* w : {static_cast<const QWidget*>(form.Label1), static_cast<const QWidget*>(form.open_file),
                             static_cast<const QWidget*>(form.StaticText3), static_cast<const QWidget*>(form.HW_Label),
                             static_cast<const QWidget*>(form.Gauge1)}) {
        SCOPED_TRACE(w->metaObject()->className());
        // The font size is given in pixels, 11, not in points, and must fall back to a sans-serif
        // style.
        EXPECT_EQ(w->font().pixelSize(), 11);
        EXPECT_EQ(QFontInfo(w->font()).styleHint(), QFont::SansSerif);
    }
    // A face that the captions were measured against, not whatever fontconfig falls back to.
    EXPECT_EQ(QFontInfo(form.Label1->font()).family(), "Liberation Sans Narrow");
}

// Single-line captions must be no wider than their box, word-wrapped ones no taller.
TEST_F(WindowTest, NoCaptionIsClipped)
{
    // 12345 gives HW: 12345, the widest caption that ShowStep1Done produces.
    form.ShowStep1Done(12345); // the widest hardware version label
    for (const QLabel* label : {form.StaticText_mode7, form.Label1, form.Label6, form.Label7, form.HW_Label}) {
        SCOPED_TRACE(label->text().toStdString());
        const QFontMetrics fm(label->font());
        // A single-line caption must fit both its advance width and its line height inside the
        // label's contents rectangle.
        EXPECT_LE(fm.horizontalAdvance(label->text()), label->contentsRect().width());
        EXPECT_LE(fm.height(), label->contentsRect().height());
    }
    for (const QLabel* text : {form.StaticText1, form.StaticText3}) {
        SCOPED_TRACE(text->text().toStdString());
        const QRect area = text->contentsRect();
        // Wrapping at the area's width in a 10000-pixel-tall space limits the needed height only
        // by the text itself.
        const QRect needed =
            QFontMetrics(text->font()).boundingRect(QRect(0, 0, area.width(), 10000), Qt::TextWordWrap, text->text());
        EXPECT_LE(needed.width(), area.width());
        EXPECT_LE(needed.height(), area.height());
    }
    for (const QPushButton* button : {form.open_file, form.close_btn}) {
        SCOPED_TRACE(button->text().toStdString());
        EXPECT_LE(button->sizeHint().width(), button->width());
        EXPECT_LE(button->sizeHint().height(), button->height() + 2); // the style's hint allows a 1-pixel overlap
    }
    const QFontMetrics gaugeFont(form.Gauge1->font());
    // 100% is the widest gauge text; subtracting 2 leaves a one-pixel border on each side.
    EXPECT_LE(gaugeFont.horizontalAdvance("100%"), form.Gauge1->width() - 2);
    EXPECT_LE(gaugeFont.height(), form.Gauge1->height() - 2);
}

TEST_F(WindowTest, TabMovesBetweenTheTwoButtonsOnly)
{
    std::vector<const QWidget*> stops;
    QWidget* w = form.open_file;
    // Walks the focus chain from open_file, keeping widgets of this window that accept Tab; it
    // stops back at the start or after 20 stops, so a chain that never returns cannot loop
    // forever.
    do {
        if ((w->focusPolicy() & Qt::TabFocus) && w->window() == &form)
            stops.push_back(w);
        w = w->nextInFocusChain();
    } while (w != form.open_file && stops.size() < 20);
    ASSERT_EQ(stops.size(), 2u);
    EXPECT_EQ(stops[0], form.open_file);
    EXPECT_EQ(stops[1], form.close_btn);
}

TEST_F(WindowTest, Menu)
{
    const QList<QAction*> top = form.menuBar()->actions();
    // Close sits directly on the bar as an action, followed by the Options and ? menus.
    ASSERT_EQ(top.size(), 3);
    EXPECT_EQ(top[0], form.Close1);
    EXPECT_EQ(form.Close1->text(), "Close");
    EXPECT_EQ(form.Close1->menu(), nullptr);
    EXPECT_EQ(top[1]->menu(), form.Options1);
    EXPECT_EQ(form.Options1->title(), "Options");
    ASSERT_EQ(form.Options1->actions().size(), 2);
    EXPECT_EQ(form.Options1->actions()[0], form.Bootmode71);
    EXPECT_EQ(form.Bootmode71->text(), "Boot mode \"7\"");
    EXPECT_TRUE(form.Bootmode71->isCheckable());
    EXPECT_EQ(form.Options1->actions()[1], form.Station1);
    EXPECT_EQ(form.Station1->text(), "Station...");
    EXPECT_FALSE(form.Station1->isCheckable());
    EXPECT_EQ(top[2]->menu(), form.Help1);
    EXPECT_EQ(form.Help1->title(), "?");
    ASSERT_EQ(form.Help1->actions().size(), 1);
    EXPECT_EQ(form.Help1->actions()[0], form.About1);
    EXPECT_EQ(form.About1->text(), "About");
}

TEST_F(WindowTest, StationAsksForTheFirmwareFileThenGivesTheMachineBack)
{
    // Without a program to turn into a station the item does nothing.
    EXPECT_FALSE(form.Station1->isEnabled());
    std::vector<std::string> started;
    bool accept = false;
    // Records each file it is asked to start with and answers with accept, so the test can refuse
    // first and accept later.
    form.setStationStart([&](const std::string& file) {
        started.push_back(file);
        return accept;
    });
    // Installing a station starter is what enables the menu item.
    EXPECT_TRUE(form.Station1->isEnabled());
    form.show();
    // A default simulated machine, which the window connects to and holds open.
    bus.attach(sim::SimDeviceSpec{});
    ASSERT_TRUE(tickUntilConnected());
    ASSERT_TRUE(bus.isOpen(0));

    // Cancelled: nothing starts, the window goes on searching.
    form.fileChoice.reset();
    form.Station1->trigger();
    EXPECT_TRUE(started.empty());
    // A set dialog mode and a *.hex filter show the window's own file dialog was opened for the
    // station.
    EXPECT_TRUE(form.dialogMode.has_value()); // the window's own dialog, as set up for the button
    EXPECT_TRUE(form.dialogFilters.join(" ").contains("*.hex"));

    // Refused by the station (its box said why): the window stays as it was.
    form.fileChoice = QStringLiteral("/srv/fw.hex");
    // The starter refuses: the timer keeps running and the port stays open.
    form.Station1->trigger();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0], "/srv/fw.hex");
    EXPECT_TRUE(form.Timer1->isActive());
    EXPECT_TRUE(bus.isOpen(0));

    // Started: the window lets its machine go for the station, and no tick takes it again.
    accept = true;
    // Once accepted, the window stops its timer, closes the port for the station and hides.
    form.Station1->trigger();
    ASSERT_EQ(started.size(), 2u);
    EXPECT_FALSE(form.Timer1->isActive());
    EXPECT_FALSE(bus.isOpen(0));
    EXPECT_FALSE(form.isVisible());
}

TEST_F(WindowTest, AboutShowsNameAndVersionInAVantrelBox)
{
    form.About1->trigger();
    ASSERT_EQ(form.boxes.size(), 1u);
    EXPECT_EQ(form.boxes[0].title, "Vantrel");
    EXPECT_EQ(form.boxes[0].icon, QMessageBox::NoIcon);
    // The version is joined to the name at compile time from the generated header.
    EXPECT_EQ(form.boxes[0].text, QStringLiteral("NQV Firmware uploader " NQV_VERSION));
    // A release, or a build from a checkout: both are valid Debian versions.
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^NQV Firmware uploader \d+\.\d+\.\d+(\+git\d+\.g[0-9a-f]+)?$)"))
                    .match(form.boxes[0].text)
                    .hasMatch())
        << form.boxes[0].text.toStdString();
    // The window keeps its caption; the version lives in the box.
    EXPECT_EQ(form.windowTitle(), "NQV Firmware uploader");
}

TEST_F(WindowTest, BootModeToggledTwice)
{
    // Each trigger flips the checkable action; the BootMode7 field and the marker follow it.
    form.Bootmode71->trigger();
    EXPECT_TRUE(form.Bootmode71->isChecked());
    EXPECT_TRUE(form.fields().BootMode7);
    EXPECT_FALSE(form.StaticText_mode7->isHidden());

    form.Bootmode71->trigger();
    EXPECT_FALSE(form.Bootmode71->isChecked());
    EXPECT_FALSE(form.fields().BootMode7);
    EXPECT_TRUE(form.StaticText_mode7->isHidden());
}

TEST_F(WindowTest, BlinkSearchAlternatesStartingWithTheHourglass)
{
    // The blink starts on the hourglass and then alternates with the green arrows.
    const int expected[] = {kIconHourglass, kIconGreenArrows, kIconHourglass, kIconGreenArrows};
    for (int icon : expected) {
        form.BlinkSearch();
        EXPECT_EQ(shownIcon(form.Image1), icon);
    }
}

TEST_F(WindowTest, SearchingWithNoMachineBlinksOncePerTick)
{
    // Starting at -1 lets the first icon pass the comparison; after that, every tick must change
    // the icon.
    int previous = -1;
    for (int i = 0; i < 4; ++i) {
        tick();
        const int now = shownIcon(form.Image1);
        EXPECT_TRUE(now == kIconHourglass || now == kIconGreenArrows);
        EXPECT_NE(now, previous);
        previous = now;
        EXPECT_FALSE(form.open_file->isEnabled());
    }
}

TEST_F(WindowTest, ShowConnectedAndShowDisconnected)
{
    form.ShowConnected();
    EXPECT_EQ(shownIcon(form.Image1), kIconTick);
    EXPECT_TRUE(form.open_file->isEnabled());
    EXPECT_FALSE(form.StaticText1->isHidden());

    form.ShowDisconnected();
    // Disconnected shows the cross, disables open_file and hides the hint again.
    EXPECT_EQ(shownIcon(form.Image1), kIconCross);
    EXPECT_FALSE(form.open_file->isEnabled());
    EXPECT_TRUE(form.StaticText1->isHidden());
}

TEST_F(WindowTest, ShowStep1DoneWithTheHardwareVersion)
{
    struct Row {
        std::int32_t hw;
        bool shown;
        QString caption;
    };
    const Row rows[] = {
        {0, false, "HW: 0003"}, {3, true, "HW: 0003"}, {12, true, "HW: 0012"}, {12345, true, "HW: 12345"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.hw);
        // ResetDisplay before each row so the steps start from a fresh display.
        form.ResetDisplay();
        form.ShowStep1Running();
        EXPECT_EQ(shownIcon(form.Image2), kIconArrowRight);
        form.ShowStep1Done(r.hw);
        EXPECT_EQ(shownIcon(form.Image2), kIconTick);
        EXPECT_EQ(!form.HW_Label->isHidden(), r.shown);
        EXPECT_EQ(form.HW_Label->text(), r.caption);
    }
}

TEST_F(WindowTest, StepTwoAndTheEnd)
{
    form.ShowStep2Running();
    EXPECT_EQ(shownIcon(form.Image3), kIconArrowRight);
    form.ShowStep2Done();
    EXPECT_EQ(shownIcon(form.Image3), kIconTick);
    // After step 2, Image4 shows the clock while the machine verifies, and the smiling face only
    // after ShowFinished.
    EXPECT_EQ(shownIcon(form.Image4), kIconClock);
    EXPECT_FALSE(form.Image4->isHidden());
    EXPECT_FALSE(form.StaticText3->isHidden());
    form.ShowFinished();
    EXPECT_EQ(shownIcon(form.Image4), kIconSmilingFace);
    EXPECT_FALSE(form.close_btn->isHidden());
}

TEST_F(WindowTest, GaugesShowThePercentage)
{
    struct Row {
        std::int64_t max, progress;
        QString text;
    };
    // The percentage is truncated: 1645 of 16455 is 9.997 percent and shows 9%, and 3145727 of
    // 3145728 shows 99%; a zero range shows 0%.
    const Row rows[] = {{16455, 0, "0%"},
                        {16455, 1645, "9%"},
                        {16455, 16455, "100%"},
                        {0, 0, "0%"},
                        {3LL << 20, (3LL << 20) - 1, "99%"}};
    for (const Row& r : rows) {
        form.setGaugeRange(Gauge::Gauge2, r.max);
        form.setGaugeProgress(Gauge::Gauge2, r.progress);
        EXPECT_EQ(form.Gauge2->text(), r.text) << r.max << " " << r.progress;
    }
    // Changes to Gauge2 leave Gauge1 untouched.
    EXPECT_EQ(form.Gauge1->text(), "0%");
}

TEST_F(WindowTest, MessageBoxesAndErrorBoxes)
{
    form.showMessage(".Bin file is too old\rand will be ignored");
    form.showError("Wrong HW version");
    ASSERT_EQ(form.boxes.size(), 2u);
    EXPECT_EQ(form.boxes[0].title, "Vantrel");
    EXPECT_EQ(form.boxes[0].icon, QMessageBox::NoIcon);
    // The carriage return in the message becomes a newline in the box.
    EXPECT_EQ(form.boxes[0].text, ".Bin file is too old\nand will be ignored"); // two lines
    EXPECT_EQ(form.boxes[1].title, "Fehler");
    // showError uses a different title than showMessage and the Critical icon instead of none.
    EXPECT_EQ(form.boxes[1].icon, QMessageBox::Critical);
    EXPECT_EQ(form.boxes[1].text, "Wrong HW version");
}

TEST_F(WindowTest, AFailedDeviceCallShowsAnErrorBoxWhileShowErrorsIsOn)
{
    device.ShowErrors = false;
    // With ShowErrors off, the failed call on a device that is not open produces no box.
    device.resetDevice(); // nothing is open
    EXPECT_TRUE(form.boxes.empty());
    device.ShowErrors = true;
    device.resetDevice();
    ASSERT_EQ(form.boxes.size(), 1u);
    EXPECT_EQ(form.boxes[0].title, "Fehler");
    // The error box names the failing device call.
    EXPECT_TRUE(form.boxes[0].text.contains("FT_ResetDevice")) << form.boxes[0].text.toStdString();
}

TEST_F(WindowTest, TheFileDialog)
{
    form.fileChoice.reset();
    // An empty choice yields nullopt, yet the dialog has still recorded its filter and mode.
    EXPECT_EQ(form.chooseFirmwareFile(), std::nullopt);
    EXPECT_EQ(form.dialogFilters, QStringList{"Hex files (*.hex *.HEX)"});
    EXPECT_EQ(form.dialogMode, QFileDialog::AnyFile); // a typed name need not exist

    TempDir dir;
    const std::string typed = dir.path("typed-but-missing.hex");
    form.fileChoice = QString::fromStdString(typed);
    // A typed name is returned as given, even though no such file exists.
    EXPECT_EQ(form.chooseFirmwareFile(), typed);
}

TEST_F(WindowTest, TheFileDialogLeavesNoHistoryBehind)
{
    // Where Qt keeps the user's settings, QtProject.conf with the dialog's history among them.
    TempDir config;
    // The old value is kept for restoring; Qt's settings are redirected into the empty temporary
    // directory.
    const QByteArray xdgWas = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config.path("")));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(config.path("")));

    TempDir dir;
    form.fileChoice = QString::fromStdString(dir.write("chosen.hex", intelHex(10)));
    EXPECT_TRUE(form.chooseFirmwareFile());
    form.fileChoice.reset();
    // One accepted and one cancelled choice, the two ways the dialog can end.
    EXPECT_FALSE(form.chooseFirmwareFile());

    std::error_code ec;
    // The directory must still be empty; the error_code overload keeps is_empty from throwing.
    EXPECT_TRUE(std::filesystem::is_empty(config.path(""), ec)) << "something was written in " << config.path("");
    // An unset variable is unset again rather than set to an empty value.
    if (xdgWas.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", xdgWas);
}

TEST_F(WindowTest, ThePictures)
{
    // Twelve pictures, each 16 x 16.
    ASSERT_EQ(form.ImageList1.size(), 12u);
    for (std::size_t i = 0; i < form.ImageList1.size(); ++i) {
        SCOPED_TRACE(i);
        const QImage icon = form.ImageList1[i].toImage().convertToFormat(QImage::Format_ARGB32);
        EXPECT_EQ(icon.size(), QSize(16, 16));
        int opaque = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const QRgb p = icon.pixel(x, y);
                if (qAlpha(p) != 0) {
                    ++opaque;
                    // No visible pixel may carry kImageListBackground, so that colour must have
                    // been made transparent.
                    EXPECT_NE(QColor(p).rgb(), kImageListBackground.rgb());
                }
            }
        // More than 20 visible pixels make a picture; fewer than all 256 mean some of it is
        // transparent.
        EXPECT_GT(opaque, 20);  // a picture,
        EXPECT_LT(opaque, 256); // standing on the window's background
        // Every picture is compared with all earlier ones, so the twelve are pairwise distinct.
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_NE(icon, form.ImageList1[j].toImage().convertToFormat(QImage::Format_ARGB32)) << "same as " << j;
    }
    struct Glyph {
        const QPushButton* button;
        QSize size;
    };
    for (const Glyph& g : {Glyph{form.open_file, {16, 16}}, Glyph{form.close_btn, {18, 18}}}) {
        const QIcon icon = g.button->icon();
        EXPECT_EQ(g.button->iconSize(), g.size);
        const QImage normal = icon.pixmap(g.size, QIcon::Normal).toImage();
        const QImage off = icon.pixmap(g.size, QIcon::Disabled).toImage();
        EXPECT_EQ(normal.size(), g.size);
        EXPECT_NE(normal, off);
        // The disabled glyph must differ from the normal one, and the top-left corner must be
        // transparent.
        EXPECT_EQ(qAlpha(normal.pixel(0, 0)), 0);
    }
    // The application icon offers exactly one size, 32 x 32.
    EXPECT_EQ(applicationIcon().availableSizes(), QList<QSize>{QSize(32, 32)});
}

TEST_F(WindowTest, TimerIntervalFollowsTheClockSpeed)
{
    // A clock speed of 4.0 gives 1000 / 4 = 250 ms; the timer stays off until FormCreate starts
    // it.
    TestForm fast(device, clock, builtInSupportImage(), 4.0);
    EXPECT_EQ(fast.Timer1->interval(), 250);
    EXPECT_FALSE(fast.Timer1->isActive()); // until FormCreate
}

TEST_F(WindowTest, CloseFreesTheUploadDataAndStopsTheTimer)
{
    form.fields().UploadData.assign(1000, 0x55);
    form.show();
    EXPECT_TRUE(form.close());
    EXPECT_TRUE(form.fields().UploadData.empty());
    // Capacity 0 means the memory is released, not just the contents cleared.
    EXPECT_EQ(form.fields().UploadData.capacity(), 0u);
    EXPECT_FALSE(form.Timer1->isActive());
    EXPECT_FALSE(form.isVisible());
}

TEST_F(WindowTest, ClosingTheWindowEndsTheProgram)
{
    form.show();
    // Runs inside exec below: the hidden close button is shown and clicked, as after a finished
    // update.
    QTimer::singleShot(0, form.close_btn, [this] {
        form.close_btn->show();
        form.close_btn->click();
    });
    // The event loop kept running; the bound goes with the test, so that it cannot end a later loop.
    QObject bound;
    // If closing does not end the loop, it exits with 99 after 5 s; the timer dies with bound when
    // the test returns.
    QTimer::singleShot(5000, &bound, [] { QCoreApplication::exit(99); });
    // Status 0 shows the close button, not the bound, ended the event loop.
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_FALSE(form.isVisible());
}

// The command line as FormCreate applies it.
class FormCreateTest : public FormFixture {};

TEST_F(FormCreateTest, BootModeSwitchChecksTheMenuAndShowsTheMarker)
{
    // -b sets the field, checks the menu item and shows the marker, and the timer still starts.
    form.FormCreate({"-b"});
    EXPECT_TRUE(form.fields().BootMode7);
    EXPECT_TRUE(form.Bootmode71->isChecked());
    EXPECT_FALSE(form.StaticText_mode7->isHidden());
    EXPECT_TRUE(form.Timer1->isActive());
}

TEST_F(FormCreateTest, MessagesAreVantrelBoxes)
{
    TempDir dir;
    // A missing file on the command line gives one message box quoting the path and leaves
    // HexFileName empty.
    form.FormCreate({dir.path("missing.hex")});
    ASSERT_EQ(form.boxes.size(), 1u);
    EXPECT_EQ(form.boxes[0].title, "Vantrel");
    EXPECT_EQ(form.boxes[0].text, QString::fromStdString("Hex file do not exist: \"" + dir.path("missing.hex") + "\""));
    EXPECT_TRUE(form.fields().HexFileName.empty());
    // Without -b the marker stays hidden.
    EXPECT_TRUE(form.StaticText_mode7->isHidden());
}

// --- what the operator is told, and the way out ------------------------------------------------------

TEST(WindowPlacement, KeptWhereItFitsElseMovedJustEnoughToBeWhollyVisible)
{
    const QPoint wanted(570, 265);
    // The window's outer size: the 217 x 370 client, its menu bar, caption and borders.
    const QSize frame(223, 420);
    struct Row {
        const char* what;
        QRect available; // the screen's free area in device-independent pixels
        QPoint expected;
    };
    // A panel of w x h pixels at scale s offers w / s x h / s to the window.
    auto scaled = [](int w, int h, double s, int panelAtBottom = 0) {
        // Integer truncation applies: 1366 / 1.5 gives 910 and 768 / 1.5 gives 512, before the
        // bottom panel is subtracted.
        return QRect(0, 0, int(w / s), int(h / s) - panelAtBottom);
    };
    // Worked: 600 - 420 = 180, 560 - 420 = 140, 700 - 223 = 477, 512 - 420 = 92, 672 - 420 = 252,
    // 540 - 420 = 120; on 683 x 384, x is 683 - 223 = 460 and y is 0 so the top stays visible; x
    // 570 left of a screen at 1920 moves to 1920; an empty rectangle keeps the wanted point.
    const Row rows[] = {
        {"fits on a desk", {0, 0, 1920, 1040}, wanted},
        {"fits exactly", {0, 0, 570 + 223, 265 + 420}, wanted},
        {"one pixel off the right", {0, 0, 570 + 222, 1040}, {569, 265}},
        {"off the bottom of an 800 x 600 panel", {0, 0, 800, 600}, {570, 180}},
        {"off the bottom, above a task bar", {0, 0, 800, 600 - 40}, {570, 140}},
        {"off right and bottom", {0, 0, 700, 600}, {477, 180}},
        {"a screen to the right of another", {1920, 0, 800, 600}, {1920, 180}},
        {"a panel above the free area", {0, 300, 1024, 700}, {570, 300}},
        {"scale 1.5 on 1366 x 768", scaled(1366, 768, 1.5), {570, 92}},
        {"scale 1.5 on 1920 x 1080 with a task bar", scaled(1920, 1080, 1.5, 48), {570, 252}},
        {"scale 2 on 1920 x 1080", scaled(1920, 1080, 2.0), {570, 120}},
        {"scale 2 on 1366 x 768: higher than the screen", scaled(1366, 768, 2.0), {460, 0}},
        {"larger than the screen both ways", {0, 0, 200, 300}, {0, 0}},
        {"no screen known", {}, wanted},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Only the position is computed; the frame size never changes.
        EXPECT_EQ(placeOnScreen(wanted, frame, r.available), r.expected);
    }
}

TEST_F(WindowTest, MenusAndBoxesUseTheWindowsFont)
{
    for (const QMenu* menu : {form.Options1, form.Help1}) {
        SCOPED_TRACE(menu->title().toStdString());
        // The menus, the menu bar and both kinds of box all use the window's font.
        EXPECT_EQ(menu->font(), form.font());
    }
    EXPECT_EQ(form.menuBar()->font(), form.font());
    form.showMessage("plain");
    form.showError("error");
    ASSERT_EQ(form.boxes.size(), 2u);
    for (const auto& box : form.boxes)
        EXPECT_EQ(box.font, form.font()) << box.text.toStdString();
}

TEST_F(WindowTest, TheFileDialogShowsHexFilesInAnyLetterCase)
{
    form.fileChoice.reset();
    form.chooseFirmwareFile();
    ASSERT_EQ(form.dialogFilters, QStringList{"Hex files (*.hex *.HEX)"});
    TempDir dir;
    for (const char* name : {"a.hex", "b.HEX", "c.Hex", "d.hEx", "e.txt", "f.hex.bak"})
        dir.write(name, "");
    // The dialog lists what its patterns match under its own filter flags.
    const QStringList patterns{"*.hex", "*.HEX"}; // the patterns inside the filter's brackets
    // The dialog's own filter flags, minus their type bits and with Files added, must match the
    // patterns in any letter case, so c.Hex and d.hEx are listed while e.txt and f.hex.bak are
    // not.
    const QStringList shown = QDir(QString::fromStdString(dir.path("")))
                                  .entryList(patterns, (form.dialogFilter & ~QDir::TypeMask) | QDir::Files, QDir::Name);
    EXPECT_EQ(shown, (QStringList{"a.hex", "b.HEX", "c.Hex", "d.hEx"}));
}

TEST_F(WindowTest, WithTwoMachinesTheWarningWaitsForTheDevicesToChangeSoTheOperatorCanQuit)
{
    sim::SimDeviceSpec machine;
    machine.serial = "NQV4";
    bus.attach(machine);
    // Two machines with the same serial at once.
    bus.attach(machine);
    for (int i = 0; i < 5; ++i)
        tick();
    // Over five ticks the warning appears only once, because the set of devices did not change.
    EXPECT_EQ(form.boxTexts(), QStringList{"Please, connect only one machine"});
    EXPECT_EQ(form.boxes[0].title, "Vantrel");
    EXPECT_EQ(form.fields().LinkState, lsSearching);
    // The window keeps searching, and open_file stays disabled.
    EXPECT_FALSE(form.open_file->isEnabled());

    // Unplugging one of them and plugging it back in is a change: the warning comes once more.
    sim::SimDeviceSpec third = machine;
    // The third machine appears 500 ms after now, so one of the next two ticks sees a change and
    // repeats the warning.
    third.attachAt = clock.now() + 500ms;
    bus.attach(third);
    tick();
    tick();
    EXPECT_EQ(form.boxes.size(), 2u);

    form.show();
    // The Close menu still ends the program while the warning situation lasts.
    form.Close1->trigger();
    EXPECT_FALSE(form.isVisible());
}

TEST_F(WindowTest, AFailedCloseSaysTheProgramMustBeRestarted)
{
    sim::SimDeviceSpec machine;
    machine.serial = "NQV4";
    // Attached from the start and pulled out at 1.5 s: the first tick at 1 s connects, the second
    // at 2 s finds it gone.
    machine.detachAt = 1500ms;
    machine.closeFails = true;
    bus.attach(machine);
    tick();
    ASSERT_EQ(form.fields().LinkState, lsConnected);
    tick(); // pulled out: the link check closes the device, and the close fails
    // The failed close leaves the link in lsFault rather than searching.
    EXPECT_EQ(form.fields().LinkState, lsFault);
    ASSERT_EQ(form.boxes.size(), 1u);
    EXPECT_EQ(form.boxes[0].title, "Fehler");
    EXPECT_EQ(form.boxes[0].text, QString::fromUtf8(kReleaseFailedText));
    EXPECT_TRUE(form.boxes[0].text.contains("could not be released"));
    EXPECT_EQ(shownIcon(form.Image1), kIconCross);
    EXPECT_FALSE(form.open_file->isEnabled());
    // The timer stops, so a further tick adds no second box.
    EXPECT_FALSE(form.Timer1->isActive());
    tick();
    EXPECT_EQ(form.boxes.size(), 1u) << "said once";
}

// The window over the kernel's tty driver, on a sysfs tree and /dev folder made for the test.
class OpenProblemWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fake ttyUSB0 with vendor 0403 and a serial, plus a device node file for the backend to
        // open.
        sys.addUsbTty("ttyUSB0", "0403", "NQV4\n");
        node = sys.devRoot() / "ttyUSB0";
        std::ofstream(node.string()).put('\0');
        // Problems the backend meets while opening a port are routed to the form's
        // showOpenProblem.
        backend.setProblemSink([this](const std::string& text) { form.showOpenProblem(text); });
        form.FormCreate({});
    }

    void tick()
    {
        // One tick: a second of virtual time, the timer's slot, then the events it posted.
        clock.advance(1s);
        form.Timer1Timer();
        QCoreApplication::processEvents();
    }

    FakeSysfs sys;
    std::filesystem::path node;
    VirtualClock clock;
    // Members are initialised in declaration order: the backend needs sys's roots and the clock,
    // the device needs the backend, and the form needs both.
    FtdiSioBackend backend{clock, FtdiSioConfig{sys.sysRoot(), sys.devRoot(), std::nullopt}};
    DeviceInterface device{backend};
    TestForm form{device, clock, builtInSupportImage()};
};

TEST_F(OpenProblemWindowTest, APortHeldByAnotherProgramIsSaidOnceInTheWindow)
{
    // Another program holds the port.
    const int holder = ::open(node.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);

    for (int i = 0; i < 5; ++i)
        tick();
    // Five ticks of the search give a single box, not one per tick.
    ASSERT_EQ(form.boxes.size(), 1u);
    EXPECT_EQ(form.boxes[0].title, "Vantrel");
    // The box text is exactly the backend's last open problem, the same words the console shows.
    EXPECT_EQ(form.boxes[0].text.toStdString(), backend.lastOpenProblem()); // the console's words
    EXPECT_TRUE(form.boxes[0].text.contains("is in use by another program")) << form.boxes[0].text.toStdString();
    EXPECT_TRUE(form.boxes[0].text.contains(QString::fromStdString(node.string())));
    // After the message the search goes on, and the link stays in searching.
    EXPECT_TRUE(form.Timer1->isActive()) << "the search goes on after OK";
    EXPECT_EQ(form.fields().LinkState, lsSearching);
    ::close(holder);
}

} // namespace
} // namespace nqv::test
