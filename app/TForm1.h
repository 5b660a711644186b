#pragma once
// The main window in Qt: the small tool window with the link indicator, the two upload steps and their
// progress bars. What it shows and when is the form's (frontend/FormWindow); this class makes the
// controls of the form's description as Qt widgets, draws what it is told and forwards the events.
#include "app/GaugeBar.h"
#include "frontend/FormConstants.h"
#include "frontend/FormWindow.h"
#include "link/Clock.h"
#include "link/DeviceInterface.h"

#include <QMainWindow>
#include <QPixmap>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

class QAction;
class QCloseEvent;
class QShowEvent;
class QFileDialog;
class QLabel;
class QMenu;
class QMessageBox;
class QPushButton;
class QTimer;

namespace nqv {

class TForm1 : public QMainWindow, public FormWindow {
    Q_OBJECT
public:
    // timeSpeed: how many times faster than real time the clock runs (--sim-speed); the timer's
    // interval shrinks by the same factor so that a tick stays one second of the clock's time.
    TForm1(DeviceInterface& device, Clock& clock, std::span<const std::uint8_t> builtInSupportImage,
           double timeSpeed = 1.0, QWidget* parent = nullptr);
    ~TForm1() override;

    // Display
    void setGaugeRange(Gauge gauge, std::int64_t maximum) override;
    void setGaugeProgress(Gauge gauge, std::int64_t progress) override;
    void showMessage(const std::string& text) override;
    void showError(const std::string& text) override;

    // FrontEnd
    std::optional<std::string> chooseFirmwareFile() override;
    void setTimerEnabled(bool on) override;
    void focusCloseButton() override;

    // Options -> Station...: `start` is given the firmware file chosen in the window's dialog and
    // turns the program into a station, or says why not and returns false (the window goes on as
    // it was). On true the form gives its machine back and hides before the event loop goes on.
    void setStationStart(std::function<bool(const std::string& firmwareFile)> start);
    void StationClick();

    // Looks for a stop request (a signal) every kStopWatch while no update runs, and ends the
    // program on one (FormWindow::interruptWatch); the update's thread hears of it itself and tells
    // the window. Off once a station has taken over the signals.
    void watchForStop(bool on);
    static constexpr std::chrono::milliseconds kStopWatch{100};

    // The form's font: a sans face 11 pixels high, narrow enough for every caption to fit its box.
    static QFont formFont();

    // The controls, by their names in the form.
    QLabel* StaticText_mode7 = nullptr;
    QLabel* Image1 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* StaticText1 = nullptr;
    QPushButton* open_file = nullptr;
    QLabel* Image2 = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* HW_Label = nullptr;
    GaugeBar* Gauge1 = nullptr;
    QLabel* Image3 = nullptr;
    QLabel* Label7 = nullptr;
    GaugeBar* Gauge2 = nullptr;
    QLabel* StaticText3 = nullptr;
    QLabel* Image4 = nullptr;
    QPushButton* close_btn = nullptr;
    QAction* Close1 = nullptr;
    QMenu* Options1 = nullptr;
    QAction* Bootmode71 = nullptr; // checkable: the menu inverts its check mark itself
    QAction* Station1 = nullptr;   // enabled while no update runs and a station can be started
    QMenu* Help1 = nullptr;
    QAction* About1 = nullptr;
    QTimer* Timer1 = nullptr;
    std::vector<QPixmap> ImageList1;
    std::vector<QPixmap> ImageList1Sharp; // the same icons for scaled screens

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

    // The form's drawing
    void setIcon(Control image, int index) override;
    void setControlVisible(Control control, bool visible) override;
    void setControlEnabled(Control control, bool enabled) override;
    void setControlText(Control control, const std::string& text) override;
    void setBootmode71Checked(bool checked) override;
    bool timerEnabled() const override;
    void later(std::function<void()> task) override;
    void closeWindow() override;
    void dismissModal() override;
    void updateThreadRunning(bool running) override;

    // Where the boxes and the file dialog wait for the operator; tests answer them instead.
    virtual void execMessageBox(QMessageBox& box);
    // Returns whether the operator accepted a choice.
    virtual bool execFileDialog(QFileDialog& dialog);

private:
    // After a stop was asked for: the text goes to standard error and the hint box, no box waits.
    void sayWhileStopping(const std::string& text);
    // The file dialog itself, destroyed (and its settings written) before chooseFirmwareFile returns.
    std::optional<std::string> chooseInDialog();
    void buildControls();
    // Gives the first Tab stop the focus when no enabled control has it.
    void focusFirstStopIfNone();
    QWidget* firstTabStop() const;
    QWidget* makeControl(QWidget* client, const ControlSpec& spec);
    void buildMenu();
    void SetIcon(QLabel* image, int index);
    // Draws the icons afresh for the scale of the screen the window is on now.
    void refreshIcons();
    // Keeps the window wholly on the screen it opens on; where the screen is too small for it, the
    // window is as large as the screen and scrolls the form.
    void placeOnItsScreen();
    // `room`: the window's inside (menu bar and form) that the screen has room for.
    void scrollWithin(QSize room);
    // Scrolls `control` into sight when the form scrolls.
    void ensureVisibleIfScrolled(QWidget* control);
    GaugeBar* gauge(Gauge g) const;
    QWidget* widget(Control control) const { return m_controls[static_cast<std::size_t>(control)]; }

    std::array<QWidget*, kControlCount> m_controls{};
    std::function<bool(const std::string&)> m_stationStart;
    // Runs the stop watch while it is wanted and no update's thread looks for a stop itself.
    void restStopWatch();

    QTimer* m_stopWatch = nullptr;
    bool m_watchingStop = false;
    bool m_updateThread = false;
    bool m_placed = false;
};

} // namespace nqv
