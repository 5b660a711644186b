/*
 * The Qt drawing side of a station: StationForm makes the decisions and calls the draw overrides
 * here, which fill a table, labels, progress bars and the Stop button. start() runs
 * StationForm::create and starts the timer whose ticks call pollTimer, and stationEnded slows that
 * timer. Icons are built for the window's device pixel ratio when first needed. Rows are drawn
 * again from rows() when the window is shown at a new scale, moves to another screen or gets a new
 * palette, and the columns follow the viewport's width through an event filter.
 */
#include "app/StationWindow.h"

#include "app/FittedLabel.h"
#include "app/GaugeBar.h"
#include "app/Pictures.h"
#include "app/TForm1.h"
#include "app/WindowPlacement.h"
#include "frontend/FormConstants.h"
#include "frontend/FormFit.h"
#include "frontend/StationColours.h"
#include "frontend/StationColumns.h"

#include <QCloseEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QShowEvent>
#include <QWindow>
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

const QColor kMaroon{0x80, 0x00, 0x00};

// StationColumn values are used directly as table column indices.
int column(StationColumn c) { return static_cast<int>(c); }

// Converts between QColor and the frontend's Rgb so that stationRowColours needs no Qt; alpha is
// dropped.
Rgb rgb(const QColor& c) { return {c.red(), c.green(), c.blue()}; }
QColor qColor(Rgb c) { return {c.red, c.green, c.blue}; }

} // namespace

StationWindow::StationWindow(StationRun& run, QWidget* parent) : QMainWindow(parent), StationForm(run)
{
    setWindowTitle(QString::fromUtf8(kStationWindowCaption));
    setFont(TForm1::formFont());
    // Both lists are loaded in the same order, so index i names the same picture in each; icon()
    // depends on this.
    m_small = loadImageList();
    m_sharp = loadImageListSharp();

    auto* client = new QWidget(this);
    auto* layout = new QVBoxLayout(client);
    filesLabel = new FittedLabel(client);
    supportLabel = new FittedLabel(client);
    QFont bold = TForm1::formFont();
    bold.setBold(true);
    filesLabel->setFont(bold);
    layout->addWidget(filesLabel);
    layout->addWidget(supportLabel);

    table = new QTableWidget(0, int(kStationColumnCount), client);
    QStringList headings;
    for (const StationColumnSpec& spec : kStationColumns) {
        headings << QString::fromUtf8(spec.heading);
        // Only the first widths; fitColumnsToTable replaces them once the viewport is resized.
        table->setColumnWidth(column(spec.column), spec.width);
    }
    table->setHorizontalHeaderLabels(headings);
    // The columns follow the table's width (fitColumnsToTable), so that it needs no scroll bar across.
    table->horizontalHeader()->setStretchLastSection(false);
    // The viewport is watched for resizes, the table itself for palette changes.
    table->viewport()->installEventFilter(this);
    table->installEventFilter(this);
    table->verticalHeader()->setVisible(false);
    // Rows only display: no editing, no selection and no keyboard focus.
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(table, 1);

    auto* bottom = new QHBoxLayout;
    totalsLabel = new QLabel(client);
    noteLabel = new FittedLabel(client);
    totalsLabel->setFont(bold);
    stopButton = new QPushButton(QString::fromUtf8(kStationStopCaption), client);
    connect(stopButton, &QPushButton::clicked, this, [this] { stopClick(); });
    bottom->addWidget(totalsLabel);
    bottom->addWidget(noteLabel, 1);
    bottom->addWidget(stopButton);
    layout->addLayout(bottom);
    setCentralWidget(client);
    // This sets the whole main window's size; showEvent shrinks it when it is larger than the
    // screen.
    resize(kStationClientWidth, kStationClientHeight);

    pollTimerWidget = new QTimer(this);
    pollTimerWidget->setInterval(kStationPollInterval);
    connect(pollTimerWidget, &QTimer::timeout, this, [this] { pollTimer(); });
}

StationWindow::~StationWindow() = default;

void StationWindow::start()
{
    // create() draws the files, then the timer starts calling pollTimer.
    StationForm::create();
    pollTimerWidget->start();
}

// Returns at once when the station has already ended; otherwise each round is a Stop press
// followed by one poll.
int StationWindow::finalStatus()
{
    // Closed with nothing running: the stop a Ctrl-C makes, which ends the station at once.
    while (!exitStatus()) {
        stopClick();
        pollTimer();
    }
    return *exitStatus();
}

const QIcon& StationWindow::icon(int index)
{
    // Drawn for the screen's scale: the small pictures at 1, the large ones reduced in between.
    const qreal scale = devicePixelRatioF();
    // m_iconScale starts at 0, so the first call builds the cache; a change of scale, for example
    // from 1.0 to 1.5, builds every icon again.
    if (m_icons.empty() || scale != m_iconScale) {
        m_icons.clear();
        for (std::size_t i = 0; i < m_small.size(); ++i)
            m_icons.push_back(iconForScale(m_small[i], m_sharp[i], scale));
        m_iconScale = scale;
    }
    // at() throws on a bad index; drawRow checks the range before calling.
    return m_icons.at(std::size_t(index));
}

void StationWindow::redrawRows()
{
    // Drawn from the form's rows, so redrawing loses nothing.
    for (std::size_t i = 0; i < rows().size(); ++i)
        drawRow(i, rows()[i]);
}

void StationWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // The scale changed while the window was hidden, or rows were drawn before any icon was built.
    if (devicePixelRatioF() != m_iconScale)
        redrawRows();
    // The rest runs on the first show only.
    if (m_placed)
        return;
    m_placed = true;
    // Moved to a screen of another scale: the icons drawn for it.
    if (QWindow* w = windowHandle())
        connect(w, &QWindow::screenChanged, this, [this] { redrawRows(); });
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // Larger than the screen (a small one at a large scale): as large as the screen, its columns
    // narrower and its rows scrolling, with Stop and the time on it.
    const QRect available = screen->availableGeometry();
    const QRect frame = frameGeometry();
    // Caption and borders: resize takes the size without them, so they are subtracted below.
    const QSize decoration = frame.size() - size();
    if (frame.width() <= available.width() && frame.height() <= available.height())
        return;
    // A frame of 900 x 700 on an available 1280 x 600 becomes 900 x 600, and placeOnScreen then
    // moves it inside the available area.
    const QSize fitted = frame.size().boundedTo(available.size());
    resize(fitted - decoration);
    move(placeOnScreen(frame.topLeft(), fitted, available));
}

bool StationWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Comes for every viewport resize, including when a vertical scroll bar appears or goes.
    if (watched == table->viewport() && event->type() == QEvent::Resize)
        fitColumnsToTable();
    // A new palette (the desktop's theme changed), once the table has it: the rows again for it.
    if (watched == table && event->type() == QEvent::PaletteChange)
        redrawRows();
    return QMainWindow::eventFilter(watched, event);
}

void StationWindow::fitColumnsToTable()
{
    // One width per column, in column order, for the viewport's width.
    const auto widths = stationColumnWidths(table->viewport()->width(), kDesignDpi);
    for (std::size_t i = 0; i < widths.size(); ++i)
        table->setColumnWidth(int(i), widths[i]);
}

void StationWindow::closeEvent(QCloseEvent* event)
{
    // StationForm decides; while it refuses, the window stays and the timer keeps polling.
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
    // Rows are added as needed up to the index and never removed.
    if (table->rowCount() <= r)
        table->setRowCount(r + 1);
    // Each cell's item is made once and reused; the tooltip holds the whole text, since the cell
    // may cut it.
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
    // items[1] is the State cell, which shows only its icon.
    std::vector<QTableWidgetItem*> items{text(StationColumn::Place, row.place), text(StationColumn::State, ""),
                                         text(StationColumn::HwVersion, row.hwVersion),
                                         text(StationColumn::Result, row.result),
                                         text(StationColumn::Duration, row.duration)};
    // An index out of range clears the icon instead of reaching icon().
    items[1]->setIcon(row.icon >= 0 && row.icon < int(m_small.size()) ? icon(row.icon) : QIcon());
    // The step under way with its bar; the step's name alone when it has none.
    items.push_back(text(StationColumn::Progress, row.step));
    // A row that sets its background sets its text too, for the table's palette, light or dark.
    const QPalette& palette = table->palette();
    // Given the palette's own text and base colours, so that the tones fit a light or a dark
    // palette.
    const RowColours colours =
        stationRowColours(row.tone, rgb(palette.color(QPalette::Text)), rgb(palette.color(QPalette::Base)));
    for (QTableWidgetItem* item : items) {
        item->setBackground(colours.background ? QBrush(qColor(*colours.background)) : QBrush());
        // Running rows keep the table's own text colour.
        item->setForeground(row.tone == RowTone::Running ? QBrush() : QBrush(qColor(colours.text)));
    }
    // A negative percent means no bar, so the step's name shows as text.
    if (row.percent >= 0) {
        auto* bar = qobject_cast<GaugeBar*>(table->cellWidget(r, column(StationColumn::Progress)));
        // One bar per row, made once and kept; a maximum of 100 takes the percent as it is.
        if (!bar) {
            bar = new GaugeBar;
            bar->setForeColor(kMaroon);
            bar->setMaxValue(100);
            table->setCellWidget(r, column(StationColumn::Progress), bar);
        }
        bar->setProgress(row.percent);
        bar->setToolTip(QString::fromStdString(row.step));
    } else {
        // removeCellWidget also deletes the bar, and a later percent makes a new one.
        table->removeCellWidget(r, column(StationColumn::Progress));
    }
}

void StationWindow::drawTotals(const std::string& text) { totalsLabel->setText(QString::fromStdString(text)); }

void StationWindow::drawFiles(const StationFilesLine& firmware, const StationFilesLine& support)
{
    filesLabel->setLine(firmware);
    supportLabel->setLine(support);
}

void StationWindow::drawNote(const std::string& text) { noteLabel->setWholeText(QString::fromStdString(text)); }

void StationWindow::setStopEnabled(bool enabled) { stopButton->setEnabled(enabled); }

bool StationWindow::askYesNo(const std::string& text)
{
    // No is the default, so a hurried Return does not confirm.
    QMessageBox box(QMessageBox::Question, QString::fromUtf8(kApplicationTitle), QString::fromStdString(text),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setDefaultButton(QMessageBox::No);
    return execQuestion(box);
}

// exec runs an event loop, so the poll timer keeps firing while the box is up.
bool StationWindow::execQuestion(QMessageBox& box) { return box.exec() == QMessageBox::Yes; }

void StationWindow::stationEnded(int status, bool closeWaits)
{
    // Only a stop request is listened for now (a signal that closes the window).
    pollTimerWidget->setInterval(kStationIdleInterval);
    drawNote(stationEndedText(status));
    // Goes through closeEvent, so closeRequested still decides.
    if (closeWaits)
        close();
}

void StationWindow::closeWindow() { close(); }

} // namespace nqv
