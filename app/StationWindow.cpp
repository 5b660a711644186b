#include "app/StationWindow.h"

#include "app/GaugeBar.h"
#include "app/Pictures.h"
#include "app/TForm1.h"
#include "frontend/FormConstants.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace nqv {

namespace {

const QColor kOkBackground{0xC8, 0xF0, 0xC8};
const QColor kFailedBackground{0xF4, 0xC0, 0xC0};
const QColor kStoppedText{0x60, 0x60, 0x60};
const QColor kMaroon{0x80, 0x00, 0x00};

int column(StationColumn c) { return static_cast<int>(c); }

} // namespace

StationWindow::StationWindow(StationRun& run, QWidget* parent) : QMainWindow(parent), StationForm(run)
{
    setWindowTitle(QString::fromUtf8(kStationWindowCaption));
    setFont(TForm1::formFont());
    m_icons = loadImageList();

    auto* client = new QWidget(this);
    auto* layout = new QVBoxLayout(client);
    filesLabel = new QLabel(client);
    supportLabel = new QLabel(client);
    for (QLabel* label : {filesLabel, supportLabel})
        label->setTextFormat(Qt::PlainText);
    QFont bold = TForm1::formFont();
    bold.setBold(true);
    filesLabel->setFont(bold);
    layout->addWidget(filesLabel);
    layout->addWidget(supportLabel);

    table = new QTableWidget(0, int(kStationColumnCount), client);
    QStringList headings;
    for (const StationColumnSpec& spec : kStationColumns) {
        headings << QString::fromUtf8(spec.heading);
        table->setColumnWidth(column(spec.column), spec.width);
    }
    table->setHorizontalHeaderLabels(headings);
    // The result takes the room the others leave, so that the table needs no horizontal scroll bar.
    table->horizontalHeader()->setSectionResizeMode(column(StationColumn::Result), QHeaderView::Stretch);
    table->verticalHeader()->setVisible(false);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(table, 1);

    auto* bottom = new QHBoxLayout;
    totalsLabel = new QLabel(client);
    noteLabel = new QLabel(client);
    noteLabel->setTextFormat(Qt::PlainText);
    totalsLabel->setFont(bold);
    stopButton = new QPushButton(QString::fromUtf8(kStationStopCaption), client);
    connect(stopButton, &QPushButton::clicked, this, [this] { stopClick(); });
    bottom->addWidget(totalsLabel);
    bottom->addWidget(noteLabel, 1);
    bottom->addWidget(stopButton);
    layout->addLayout(bottom);
    setCentralWidget(client);
    resize(kStationClientWidth, kStationClientHeight);

    pollTimerWidget = new QTimer(this);
    pollTimerWidget->setInterval(kStationPollInterval);
    connect(pollTimerWidget, &QTimer::timeout, this, [this] { pollTimer(); });
}

StationWindow::~StationWindow() = default;

void StationWindow::start()
{
    StationForm::create();
    pollTimerWidget->start();
}

int StationWindow::finalStatus()
{
    // Closed with nothing running: the stop a Ctrl-C makes, which ends the station at once.
    while (!exitStatus()) {
        stopClick();
        pollTimer();
    }
    return *exitStatus();
}

void StationWindow::closeEvent(QCloseEvent* event)
{
    if (closeRequested()) {
        pollTimerWidget->stop();
        event->accept();
    } else {
        event->ignore();
    }
}

void StationWindow::drawRow(std::size_t index, const StationRow& row)
{
    const int r = int(index);
    if (table->rowCount() <= r)
        table->setRowCount(r + 1);
    const auto text = [&](StationColumn c, const std::string& s) {
        auto* item = table->item(r, column(c));
        if (!item) {
            item = new QTableWidgetItem;
            table->setItem(r, column(c), item);
        }
        item->setText(QString::fromStdString(s));
        item->setToolTip(QString::fromStdString(s));
        return item;
    };
    std::vector<QTableWidgetItem*> items{text(StationColumn::Place, row.place), text(StationColumn::State, ""),
                                         text(StationColumn::HwVersion, row.hwVersion),
                                         text(StationColumn::Result, row.result),
                                         text(StationColumn::Duration, row.duration)};
    items[1]->setIcon(row.icon >= 0 && row.icon < int(m_icons.size()) ? QIcon(m_icons[std::size_t(row.icon)])
                                                                      : QIcon());
    // The step under way with its bar; the step's name alone when it has none.
    items.push_back(text(StationColumn::Progress, row.step));
    for (QTableWidgetItem* item : items) {
        item->setBackground(row.tone == RowTone::Ok           ? QBrush(kOkBackground)
                                : row.tone == RowTone::Failed ? QBrush(kFailedBackground)
                                                              : QBrush());
        item->setForeground(row.tone == RowTone::Stopped ? QBrush(kStoppedText) : QBrush());
    }
    if (row.percent >= 0) {
        auto* bar = qobject_cast<GaugeBar*>(table->cellWidget(r, column(StationColumn::Progress)));
        if (!bar) {
            bar = new GaugeBar;
            bar->setForeColor(kMaroon);
            bar->setMaxValue(100);
            table->setCellWidget(r, column(StationColumn::Progress), bar);
        }
        bar->setProgress(row.percent);
        bar->setToolTip(QString::fromStdString(row.step));
    } else {
        table->removeCellWidget(r, column(StationColumn::Progress));
    }
}

void StationWindow::drawTotals(const std::string& text) { totalsLabel->setText(QString::fromStdString(text)); }

void StationWindow::drawFiles(const StationFilesLine& firmware, const StationFilesLine& support)
{
    filesLabel->setText(QString::fromStdString(firmware.text()));
    supportLabel->setText(QString::fromStdString(support.text()));
}

void StationWindow::drawNote(const std::string& text) { noteLabel->setText(QString::fromStdString(text)); }

void StationWindow::setStopEnabled(bool enabled) { stopButton->setEnabled(enabled); }

bool StationWindow::askYesNo(const std::string& text)
{
    QMessageBox box(QMessageBox::Question, QString::fromUtf8(kApplicationTitle), QString::fromStdString(text),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setDefaultButton(QMessageBox::No);
    return execQuestion(box);
}

bool StationWindow::execQuestion(QMessageBox& box) { return box.exec() == QMessageBox::Yes; }

void StationWindow::stationEnded(int status, bool closeWaits)
{
    pollTimerWidget->stop();
    drawNote(stationEndedText(status));
    if (closeWaits)
        close();
}

} // namespace nqv
