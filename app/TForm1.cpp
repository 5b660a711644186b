#include "app/TForm1.h"

#include "app/Pictures.h"
#include "app/WindowPlacement.h"
#include "frontend/StationForm.h"

#include <QAction>
#include <QApplication>
#include <QActionGroup>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QShowEvent>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <iostream>

namespace nqv {

namespace {

const QColor kInfoBackground{0xFF, 0xFF, 0xE1}; // clInfoBk
const QColor kNavy{0x00, 0x00, 0x80};
const QColor kMaroon{0x80, 0x00, 0x00};

// A message of the core may break its lines with a lone carriage return.
QString boxText(const std::string& text)
{
    QString s = QString::fromStdString(text);
    s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return s;
}

QLabel* makeLabel(QWidget* parent, const QRect& geometry, const QString& caption)
{
    auto* label = new QLabel(caption, parent);
    label->setGeometry(geometry);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A static text with a soft bevel: a thin etched frame; the caption wraps inside it.
QLabel* makeBevelledText(QWidget* parent, const QRect& geometry, const QString& caption)
{
    QLabel* text = makeLabel(parent, geometry, caption);
    text->setFrameStyle(QFrame::Box | QFrame::Sunken);
    text->setLineWidth(1);
    text->setMidLineWidth(0);
    text->setWordWrap(true);
    return text;
}

// The boot mode sign: navy on the hint colour, in a sunken panel.
QLabel* makeBadge(QWidget* parent, const QRect& geometry, const QString& caption)
{
    QLabel* badge = makeLabel(parent, geometry, caption);
    badge->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    badge->setLineWidth(1);
    badge->setAutoFillBackground(true);
    QPalette pal = badge->palette();
    pal.setColor(QPalette::Window, kInfoBackground);
    pal.setColor(QPalette::WindowText, kNavy);
    badge->setPalette(pal);
    return badge;
}

QLabel* makeImage(QWidget* parent, const QRect& geometry)
{
    auto* image = new QLabel(parent);
    image->setGeometry(geometry);
    image->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return image;
}

GaugeBar* makeGauge(QWidget* parent, const QRect& geometry)
{
    auto* g = new GaugeBar(parent);
    g->setGeometry(geometry);
    g->setForeColor(kMaroon);
    g->setProgress(0);
    return g;
}

} // namespace

TForm1::TForm1(DeviceInterface& device, Clock& clock, std::span<const std::uint8_t> builtInSupportImage,
               double timeSpeed, QWidget* parent)
    : QMainWindow(parent), FormWindow(device, clock, builtInSupportImage)
{
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QString::fromUtf8(kWindowCaption));
    setWindowIcon(applicationIcon());
    setFont(formFont());

    ImageList1 = loadImageList();
    ImageList1Sharp = loadImageListSharp();
    buildControls();
    buildMenu();

    Timer1 = new QTimer(this);
    Timer1->setInterval(tickInterval(timeSpeed));
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    m_stopWatch = new QTimer(this);
    m_stopWatch->setInterval(kStopWatch);
    connect(m_stopWatch, &QTimer::timeout, this, [this] { interruptWatch(); });

    // Fixed client area below the menu bar.
    centralWidget()->setFixedSize(kClientWidth, kClientHeight);
    setFixedSize(kClientWidth, kClientHeight + menuBar()->sizeHint().height());
    move(kFormLeft, kFormTop);
}

// The update's thread hands its work to this window: it ends before the widgets go.
TForm1::~TForm1() { abandonUpdate(); }

QFont TForm1::formFont()
{
    // "Liberation Sans Narrow" (Debian fonts-liberation) keeps the old form's captions inside their
    // boxes with room to spare; the wider default sans faces overflow the 132-pixel heading.
    QFont f;
    f.setFamilies(
        {QStringLiteral("Liberation Sans Narrow"), QStringLiteral("Arial Narrow"), QStringLiteral("Sans Serif")});
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(kFormFontPixels);
    return f;
}

QWidget* TForm1::makeControl(QWidget* client, const ControlSpec& spec)
{
    const QRect rect(spec.rect.left, spec.rect.top, spec.rect.width, spec.rect.height);
    const QString caption = QString::fromUtf8(spec.caption);
    switch (spec.kind) {
    case ControlKind::Label: return makeLabel(client, rect, caption);
    case ControlKind::Bevelled: return makeBevelledText(client, rect, caption);
    case ControlKind::Badge: return makeBadge(client, rect, caption);
    case ControlKind::Image: return makeImage(client, rect);
    case ControlKind::Gauge: return makeGauge(client, rect);
    case ControlKind::Button: {
        auto* button = new QPushButton(caption, client);
        button->setGeometry(rect);
        button->setIcon(buttonGlyph(QString::fromUtf8(spec.glyph), devicePixelRatioF()));
        button->setIconSize(QSize(spec.glyphSize, spec.glyphSize));
        // Return on the focused button presses it, as Space does (and as on Windows).
        button->setAutoDefault(true);
        return button;
    }
    }
    return nullptr;
}

void TForm1::buildControls()
{
    auto* client = new QWidget(this);
    setCentralWidget(client);

    QWidget* previousStop = nullptr;
    for (const ControlSpec& spec : kFormControls) {
        QWidget* control = makeControl(client, spec);
        m_controls[static_cast<std::size_t>(spec.control)] = control;
        if (spec.bold) {
            QFont bold = formFont();
            bold.setBold(true);
            control->setFont(bold);
        }
        if (!spec.visible)
            control->setVisible(false);
        if (!spec.enabled)
            control->setEnabled(false);
        // Tab moves between the controls with a place in the tab order only, in the rows' order.
        control->setFocusPolicy(spec.tabOrder >= 0 ? Qt::StrongFocus : Qt::NoFocus);
        if (spec.tabOrder >= 0) {
            if (previousStop)
                setTabOrder(previousStop, control);
            previousStop = control;
        }
    }
    for (QWidget* w : client->findChildren<QWidget*>())
        if (std::find(m_controls.begin(), m_controls.end(), w) == m_controls.end())
            w->setFocusPolicy(Qt::NoFocus);

    StaticText_mode7 = static_cast<QLabel*>(widget(Control::StaticText_mode7));
    Image1 = static_cast<QLabel*>(widget(Control::Image1));
    Label1 = static_cast<QLabel*>(widget(Control::Label1));
    StaticText1 = static_cast<QLabel*>(widget(Control::StaticText1));
    open_file = static_cast<QPushButton*>(widget(Control::open_file));
    Image2 = static_cast<QLabel*>(widget(Control::Image2));
    Label6 = static_cast<QLabel*>(widget(Control::Label6));
    HW_Label = static_cast<QLabel*>(widget(Control::HW_Label));
    Gauge1 = static_cast<GaugeBar*>(widget(Control::Gauge1));
    Image3 = static_cast<QLabel*>(widget(Control::Image3));
    Label7 = static_cast<QLabel*>(widget(Control::Label7));
    Gauge2 = static_cast<GaugeBar*>(widget(Control::Gauge2));
    StaticText3 = static_cast<QLabel*>(widget(Control::StaticText3));
    Image4 = static_cast<QLabel*>(widget(Control::Image4));
    close_btn = static_cast<QPushButton*>(widget(Control::close_btn));

    connect(open_file, &QPushButton::clicked, this, [this] { open_fileClick(); });
    connect(close_btn, &QPushButton::clicked, this, [this] { Beenden1Click(); });
}

void TForm1::buildMenu()
{
    QMenuBar* MainMenu1 = menuBar();
    Close1 = MainMenu1->addAction(QString::fromUtf8(kClose1Caption));
    connect(Close1, &QAction::triggered, this, [this] { Beenden1Click(); });

    Options1 = MainMenu1->addMenu(QString::fromUtf8(kOptions1Caption));
    Options1->setFont(formFont());
    Bootmode71 = Options1->addAction(QString::fromUtf8(kBootmode71Caption));
    Bootmode71->setCheckable(true);
    Bootmode71->setChecked(false);
    // An exclusive group that may be left empty: the item looks like the radio item it is.
    auto* group = new QActionGroup(this);
    group->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    group->addAction(Bootmode71);
    connect(Bootmode71, &QAction::triggered, this, [this] { Bootmode71Click(Bootmode71->isChecked()); });
    Station1 = Options1->addAction(QString::fromUtf8(kStationMenuCaption));
    Station1->setEnabled(false);
    connect(Station1, &QAction::triggered, this, [this] { StationClick(); });
    // Not while an update runs: the machine it updates is not to be let go halfway.
    connect(Options1, &QMenu::aboutToShow, this,
            [this] { Station1->setEnabled(m_stationStart && !updateRunning()); });

    Help1 = MainMenu1->addMenu(QString::fromUtf8(kHelp1Caption));
    Help1->setFont(formFont());
    About1 = Help1->addAction(QString::fromUtf8(kAbout1Caption));
    connect(About1, &QAction::triggered, this, [this] { About1Click(); });
}

void TForm1::setStationStart(std::function<bool(const std::string& firmwareFile)> start)
{
    m_stationStart = std::move(start);
    Station1->setEnabled(bool(m_stationStart));
}

void TForm1::StationClick()
{
    if (!m_stationStart || updateRunning())
        return;
    const std::optional<std::string> file = chooseFirmwareFile();
    // The search went on while the dialog was up: a firmware file from the command line may have
    // started an update meanwhile.
    if (!file || updateRunning() || !m_stationStart(*file))
        return;
    // The station opens its machines from its own timer, which cannot run before this returns: the
    // machine this window may hold is given back first.
    FormClose();
    hide();
}

// --- drawing ----------------------------------------------------------------------------------------

void TForm1::SetIcon(QLabel* image, int index)
{
    image->clear();
    const auto i = static_cast<std::size_t>(index);
    image->setPixmap(pictureForScale(ImageList1.at(i), ImageList1Sharp.at(i), devicePixelRatioF()));
    image->setProperty("imageListIndex", index);
}

void TForm1::refreshIcons()
{
    for (QLabel* image : {Image1, Image2, Image3, Image4}) {
        const QVariant index = image->property("imageListIndex");
        if (index.isValid() && !image->pixmap().isNull())
            SetIcon(image, index.toInt());
    }
    for (const ControlSpec& spec : kFormControls)
        if (spec.kind == ControlKind::Button)
            static_cast<QPushButton*>(widget(spec.control))
                ->setIcon(buttonGlyph(QString::fromUtf8(spec.glyph), devicePixelRatioF()));
}

void TForm1::setIcon(Control image, int index) { SetIcon(static_cast<QLabel*>(widget(image)), index); }

void TForm1::setControlVisible(Control control, bool visible) { widget(control)->setVisible(visible); }

void TForm1::setControlEnabled(Control control, bool enabled)
{
    widget(control)->setEnabled(enabled);
    if (enabled)
        focusFirstStopIfNone();
}

void TForm1::focusFirstStopIfNone()
{
    // The first Tab stop has the focus from the start; it cannot take it while disabled, so it takes
    // it once it is enabled, unless the operator has put the focus elsewhere meanwhile.
    QWidget* first = firstTabStop();
    if (!first || !first->isEnabled() || !first->isVisibleTo(this))
        return;
    QWidget* focused = focusWidget();
    if (!focused || !focused->isEnabled() || !focused->isVisibleTo(this))
        first->setFocus(Qt::TabFocusReason);
}

QWidget* TForm1::firstTabStop() const
{
    const ControlSpec* first = nullptr;
    for (const ControlSpec& spec : kFormControls)
        if (spec.tabOrder >= 0 && (!first || spec.tabOrder < first->tabOrder))
            first = &spec;
    return first ? widget(first->control) : nullptr;
}

void TForm1::setControlText(Control control, const std::string& text)
{
    if (auto* label = qobject_cast<QLabel*>(widget(control)))
        label->setText(QString::fromStdString(text));
}

void TForm1::setBootmode71Checked(bool checked) { Bootmode71->setChecked(checked); }

bool TForm1::timerEnabled() const { return Timer1->isActive(); }

void TForm1::later(std::function<void()> task)
{
    QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
}

void TForm1::closeWindow() { close(); }

void TForm1::watchForStop(bool on)
{
    m_watchingStop = on;
    restStopWatch();
}

void TForm1::updateThreadRunning(bool running)
{
    m_updateThread = running;
    restStopWatch();
}

void TForm1::restStopWatch()
{
    // While the update runs the window need not wake to look: the update's thread looks between its
    // pieces and in its waits, and tells the window.
    if (m_watchingStop && !m_updateThread)
        m_stopWatch->start();
    else
        m_stopWatch->stop();
}

void TForm1::dismissModal()
{
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* dialog = qobject_cast<QDialog*>(modal))
        dialog->reject();
    else if (modal)
        modal->close();
}

GaugeBar* TForm1::gauge(Gauge g) const { return g == Gauge::Gauge1 ? Gauge1 : Gauge2; }

void TForm1::setGaugeRange(Gauge g, std::int64_t maximum) { gauge(g)->setMaxValue(maximum); }

void TForm1::setGaugeProgress(Gauge g, std::int64_t progress) { gauge(g)->setProgress(progress); }

// --- boxes, dialog ---------------------------------------------------------------------------------

void TForm1::sayWhileStopping(const std::string& text)
{
    const QString said = boxText(text);
    std::cerr << "nqv-uploader: " << said.toStdString() << std::endl;
    StaticText1->setText(said);
    StaticText1->setVisible(true);
}

void TForm1::showMessage(const std::string& text)
{
    if (stopRequested())
        return sayWhileStopping(text);
    QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(kApplicationTitle), boxText(text), QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.setFont(font()); // a box is a window of its own: it does not take the form's font by itself
    execMessageBox(box);
}

void TForm1::showError(const std::string& text)
{
    if (stopRequested())
        return sayWhileStopping(text);
    QMessageBox box(QMessageBox::Critical, QString::fromUtf8(kErrorTitle), boxText(text), QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.setFont(font());
    execMessageBox(box);
}

void TForm1::execMessageBox(QMessageBox& box) { box.exec(); }

std::optional<std::string> TForm1::chooseFirmwareFile()
{
    // The program keeps nothing between runs, but Qt's file dialog reads and writes its history (the
    // folders chosen) in the user's QtProject.conf: while it exists, Qt's settings live in a folder of
    // their own that goes with the dialog.
    const QTemporaryDir scratch;
    if (scratch.isValid())
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, scratch.path());
    const auto restore = qScopeGuard([] {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    });
    return chooseInDialog();
}

std::optional<std::string> TForm1::chooseInDialog()
{
    QFileDialog dialog(this);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // A typed name need not exist: the update itself reports a missing file.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QStringLiteral("Hex files (*.hex *.HEX)"));
    // "*.hex" matches "Update.Hex" too, as on the system the form comes from.
    dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
    if (!execFileDialog(dialog))
        return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || chosen.first().isEmpty())
        return std::nullopt;
    return QFile::encodeName(chosen.first()).toStdString();
}

bool TForm1::execFileDialog(QFileDialog& dialog) { return dialog.exec() == QDialog::Accepted; }

void TForm1::setTimerEnabled(bool on)
{
    if (on)
        Timer1->start();
    else
        Timer1->stop();
}

void TForm1::focusCloseButton()
{
    close_btn->setFocus(Qt::OtherFocusReason);
    ensureVisibleIfScrolled(close_btn);
}

// --- events ----------------------------------------------------------------------------------------

void TForm1::closeEvent(QCloseEvent* event)
{
    if (!closeRequested()) {
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
    // Closing the main form ends the program; a tool window does not count as a last window for Qt,
    // so the event loop is told directly.
    QCoreApplication::quit();
}

void TForm1::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!m_placed) {
        m_placed = true;
        placeOnItsScreen();
        focusFirstStopIfNone();
        // Moved to a screen of another scale: draw the icons for it.
        if (QWindow* w = windowHandle())
            connect(w, &QWindow::screenChanged, this, [this] { refreshIcons(); });
    }
    refreshIcons();
}

void TForm1::placeOnItsScreen()
{
    const QPoint wanted(kFormLeft, kFormTop);
    QScreen* screen = QGuiApplication::screenAt(wanted);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    // Caption and borders, as far as the window system has told them yet.
    const QSize decoration = frameGeometry().size() - size();
    if (available.isValid() &&
        (frameGeometry().height() > available.height() || frameGeometry().width() > available.width()))
        scrollWithin(available.size() - decoration);
    move(placeOnScreen(wanted, frameGeometry().size(), available));
}

void TForm1::scrollWithin(QSize room)
{
    // The form keeps its size; the window shows as much of it as the screen has room for, and
    // scrolls to the rest (the wheel, the bars, Tab to a button out of sight).
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidget(takeCentralWidget());
    setCentralWidget(scroll);
    const int bar = scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll);
    const int menu = menuBar()->sizeHint().height();
    const int height = std::min(kClientHeight + menu, room.height());
    // Room for the vertical bar beside the form where the screen has it, so that no bar across is needed.
    const int width = std::min(kClientWidth + (height < kClientHeight + menu ? bar : 0), room.width());
    setFixedSize(std::max(width, 1), std::max(height, 1));
}

void TForm1::ensureVisibleIfScrolled(QWidget* control)
{
    if (auto* scroll = qobject_cast<QScrollArea*>(centralWidget()))
        scroll->ensureWidgetVisible(control);
}

} // namespace nqv
