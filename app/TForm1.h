#pragma once
// The main window: the small tool window with the link indicator, the two upload steps and their
// progress bars. It is "the display" of the link and update code, and it carries the working fields.
#include "app/GaugeBar.h"
#include "frontend/Form.h"
#include "link/Clock.h"
#include "link/DeviceInterface.h"
#include "link/Display.h"
#include "link/LinkControl.h"
#include "link/WorkingFields.h"
#include "upload/FrontEnd.h"
#include "upload/UploadSequence.h"

#include <QMainWindow>
#include <QPixmap>

#include <chrono>
#include <cstdint>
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

class TForm1 : public QMainWindow, public Display, public FrontEnd {
    Q_OBJECT
public:
    // timeSpeed: how many times faster than real time the clock runs (--sim-speed); the timer's
    // interval shrinks by the same factor so that a tick stays one second of the clock's time.
    TForm1(DeviceInterface& device, Clock& clock, std::span<const std::uint8_t> builtInSupportImage,
           double timeSpeed = 1.0, QWidget* parent = nullptr);
    ~TForm1() override;

    // Start-up: resets the display, reads the command line (its messages appear before the window
    // does), and starts the timer. Call once, before show().
    void FormCreate(const std::vector<std::string>& args);

    // Display
    void ResetDisplay() override;
    void BlinkSearch() override;
    void ShowConnected() override;
    void ShowDisconnected() override;
    void ShowStep1Running() override;
    void ShowStep1Done(std::int32_t hwVersion) override;
    void ShowStep2Running() override;
    void ShowStep2Done() override;
    void ShowFinished() override;
    void setGaugeRange(Gauge gauge, std::int64_t maximum) override;
    void setGaugeProgress(Gauge gauge, std::int64_t progress) override;
    void showMessage(const std::string& text) override;
    void showError(const std::string& text) override;
    void pumpMessages() override;
    void closeProgram() override;

    // FrontEnd
    std::optional<std::string> chooseFirmwareFile() override;
    void setTimerEnabled(bool on) override;
    void setOpenFileEnabled(bool on) override;
    void focusCloseButton() override;

    WorkingFields& fields() { return m_fields; }
    const WorkingFields& fields() const { return m_fields; }
    UploadSequence& uploadSequence() { return m_upload; }
    const UploadSequence& uploadSequence() const { return m_upload; }
    // A close request arrived while the update ran and waits for its end.
    bool closePending() const { return m_closePending; }

    // Why the machine, though attached, cannot be opened (a port without permission, or held by
    // another program), as the driver words it: shown once in a box, after the tick that noticed it.
    void showOpenProblem(const std::string& text);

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
    QMenu* Help1 = nullptr;
    QAction* About1 = nullptr;
    QTimer* Timer1 = nullptr;
    std::vector<QPixmap> ImageList1;
    std::vector<QPixmap> ImageList1Sharp; // the same icons for scaled screens

public Q_SLOTS:
    void Timer1Timer();
    void open_fileClick();
    // Runs after the menu has inverted the check mark of Bootmode71.
    void Bootmode71Click();
    void Beenden1Click();
    // A plain box with the program's name and version.
    void About1Click();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void FormClose();

    // Where the boxes and the file dialog wait for the operator; tests answer them instead.
    virtual void execMessageBox(QMessageBox& box);
    // Returns whether the operator accepted a choice.
    virtual bool execFileDialog(QFileDialog& dialog);

private:
    void buildControls();
    void buildMenu();
    void SetIcon(QLabel* image, int index);
    // Draws the icons afresh for the scale of the screen the window is on now.
    void refreshIcons();
    // Keeps the window wholly on the screen it opens on.
    void placeOnItsScreen();
    // After a tick: a device that could not be closed stops discovery for good; say so once.
    void reportCloseFault();
    GaugeBar* gauge(Gauge g) const;

    WorkingFields m_fields;
    DeviceInterface& m_device;
    LinkControl m_link;
    UploadSequence m_upload;
    int m_image1Tag = 0;
    bool m_closePending = false;
    bool m_closeAsked = false; // the operator asked to close while the update ran
    bool m_placed = false;
    bool m_closeFaultShown = false;
};

} // namespace nqv
