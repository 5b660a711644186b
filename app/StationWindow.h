#pragma once
// The station in the Qt window: a table of one row per place over the form's decisions
// (frontend/StationForm), the files that go out, the totals and Stop. Only drawing here.
#include "frontend/StationForm.h"

#include <QMainWindow>
#include <QPixmap>

#include <optional>
#include <string>
#include <vector>

class QCloseEvent;
class QLabel;
class QMessageBox;
class QPushButton;
class QTableWidget;
class QTimer;

namespace nqv {

class StationWindow : public QMainWindow, public StationForm {
    Q_OBJECT
public:
    explicit StationWindow(StationRun& run, QWidget* parent = nullptr);
    ~StationWindow() override;

    // Draws the files and starts the timer.
    void start();
    // The exit status once the window has gone: the station's, as the console station ends.
    int finalStatus();

    QTableWidget* table = nullptr;
    QLabel* filesLabel = nullptr;
    QLabel* supportLabel = nullptr;
    QLabel* totalsLabel = nullptr;
    QLabel* noteLabel = nullptr;
    QPushButton* stopButton = nullptr;
    QTimer* pollTimerWidget = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

    void drawRow(std::size_t index, const StationRow& row) override;
    void drawTotals(const std::string& text) override;
    void drawFiles(const StationFilesLine& firmware, const StationFilesLine& support) override;
    void drawNote(const std::string& text) override;
    void setStopEnabled(bool enabled) override;
    bool askYesNo(const std::string& text) override;
    void stationEnded(int status, bool closeWaits) override;

    // Where the question waits for the operator; tests answer it instead.
    virtual bool execQuestion(QMessageBox& box);

private:
    std::vector<QPixmap> m_icons;
};

} // namespace nqv
