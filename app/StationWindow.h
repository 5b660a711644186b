#pragma once
// The station in the Qt window: a table of one row per place over the form's decisions
// (frontend/StationForm), the files that go out, the totals and Stop. Only drawing here.
#include "app/FittedLabel.h"
#include "frontend/StationForm.h"

#include <QIcon>
#include <QMainWindow>
#include <QPixmap>

#include <optional>
#include <string>
#include <vector>

class QCloseEvent;
class QEvent;
class QLabel;
class QShowEvent;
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
    FittedLabel* filesLabel = nullptr;
    FittedLabel* supportLabel = nullptr;
    QLabel* totalsLabel = nullptr;
    FittedLabel* noteLabel = nullptr;
    QPushButton* stopButton = nullptr;
    QTimer* pollTimerWidget = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    void drawRow(std::size_t index, const StationRow& row) override;
    void drawTotals(const std::string& text) override;
    void drawFiles(const StationFilesLine& firmware, const StationFilesLine& support) override;
    void drawNote(const std::string& text) override;
    void setStopEnabled(bool enabled) override;
    bool askYesNo(const std::string& text) override;
    void stationEnded(int status, bool closeWaits) override;
    void closeWindow() override;

    // Where the question waits for the operator; tests answer it instead.
    virtual bool execQuestion(QMessageBox& box);

private:
    // The columns' widths for the table's width now.
    void fitColumnsToTable();
    // Icon `index` of the image list for the screen the window is on now.
    const QIcon& icon(int index);
    void redrawRows();

    std::vector<QPixmap> m_small, m_sharp;
    std::vector<QIcon> m_icons;
    qreal m_iconScale = 0;
    bool m_placed = false;
};

} // namespace nqv
