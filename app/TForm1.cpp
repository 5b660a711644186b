#include "app/TForm1.h"

#include "app/Pictures.h"
#include "app/WindowPlacement.h"
#include "frontend/Captions.h"
#include "frontend/FormCore.h"
#include "generated/Version.h"

#include <QAction>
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
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cmath>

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
    : QMainWindow(parent), m_device(device), m_link(device, *this, m_fields),
      m_upload(device, m_link, *this, *this, clock, m_fields, builtInSupportImage)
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
    connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);

    // Fixed client area below the menu bar.
    centralWidget()->setFixedSize(kClientWidth, kClientHeight);
    setFixedSize(kClientWidth, kClientHeight + menuBar()->sizeHint().height());
    move(kFormLeft, kFormTop);

    m_device.setErrorSink([this](const std::string& text) { showError(text); });
    m_link.setAutoStart([this] { open_fileClick(); });
}

TForm1::~TForm1() { m_device.setErrorSink({}); }

QFont TForm1::formFont()
{
    // "Liberation Sans Narrow" (Debian fonts-liberation) keeps the old form's captions inside their
    // boxes with room to spare; the wider default sans faces overflow the 132-pixel heading.
    QFont f;
    f.setFamilies(
        {QStringLiteral("Liberation Sans Narrow"), QStringLiteral("Arial Narrow"), QStringLiteral("Sans Serif")});
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(11);
    return f;
}

void TForm1::buildControls()
{
    auto* client = new QWidget(this);
    setCentralWidget(client);

    StaticText_mode7 = makeLabel(client, {104, 2, 95, 17}, QStringLiteral(" Boot mode \"7\" "));
    StaticText_mode7->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    StaticText_mode7->setLineWidth(1);
    StaticText_mode7->setAutoFillBackground(true);
    {
        QPalette pal = StaticText_mode7->palette();
        pal.setColor(QPalette::Window, kInfoBackground);
        pal.setColor(QPalette::WindowText, kNavy);
        StaticText_mode7->setPalette(pal);
        QFont bold = formFont();
        bold.setBold(true);
        StaticText_mode7->setFont(bold);
    }
    StaticText_mode7->setVisible(false);

    Image1 = makeImage(client, {16, 20, 17, 16});
    Label1 = makeLabel(client, {40, 22, 132, 13}, QStringLiteral("Negotiations to the machine"));
    StaticText1 = makeBevelledText(
        client, {40, 38, 161, 49},
        QStringLiteral("use button \"Open...\" to find and open update file, uploading will start automatic."));

    open_file = new QPushButton(QStringLiteral("Open Hex file for update"), client);
    open_file->setGeometry(40, 94, 161, 25);
    open_file->setIcon(buttonGlyph(QStringLiteral("open-folder")));
    open_file->setIconSize(QSize(16, 16));
    connect(open_file, &QPushButton::clicked, this, &TForm1::open_fileClick);

    Image2 = makeImage(client, {16, 140, 17, 17});
    Label6 = makeLabel(client, {40, 142, 83, 13}, QString::fromUtf8(kStep1Caption));
    HW_Label = makeLabel(client, {144, 142, 58, 13}, QStringLiteral("HW: 0003"));
    {
        QFont bold = formFont();
        bold.setBold(true);
        HW_Label->setFont(bold);
    }
    HW_Label->setVisible(false);
    Gauge1 = makeGauge(client, {16, 166, 185, 18});

    Image3 = makeImage(client, {16, 212, 17, 17});
    Label7 = makeLabel(client, {40, 214, 83, 13}, QString::fromUtf8(kStep2Caption));
    Gauge2 = makeGauge(client, {16, 238, 185, 18});
    StaticText3 = makeBevelledText(client, {40, 266, 161, 57}, QString::fromUtf8(kVerifyingText));

    Image4 = makeImage(client, {16, 306, 17, 17});

    close_btn = new QPushButton(QStringLiteral("Close the program"), client);
    close_btn->setGeometry(40, 330, 161, 25);
    close_btn->setIcon(buttonGlyph(QStringLiteral("exit-door")));
    close_btn->setIconSize(QSize(18, 18));
    connect(close_btn, &QPushButton::clicked, this, &TForm1::Beenden1Click);

    // Tab moves between the two buttons only.
    for (QWidget* w : client->findChildren<QWidget*>())
        if (w != open_file && w != close_btn)
            w->setFocusPolicy(Qt::NoFocus);
    open_file->setFocusPolicy(Qt::StrongFocus);
    close_btn->setFocusPolicy(Qt::StrongFocus);
    setTabOrder(open_file, close_btn);
}

void TForm1::buildMenu()
{
    QMenuBar* MainMenu1 = menuBar();
    Close1 = MainMenu1->addAction(QStringLiteral("Close"));
    connect(Close1, &QAction::triggered, this, &TForm1::Beenden1Click);

    Options1 = MainMenu1->addMenu(QStringLiteral("Options"));
    Options1->setFont(formFont());
    Bootmode71 = Options1->addAction(QStringLiteral("Boot mode \"7\""));
    Bootmode71->setCheckable(true);
    Bootmode71->setChecked(false);
    // An exclusive group that may be left empty: the item looks like the radio item it is.
    auto* group = new QActionGroup(this);
    group->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    group->addAction(Bootmode71);
    connect(Bootmode71, &QAction::triggered, this, &TForm1::Bootmode71Click);

    Help1 = MainMenu1->addMenu(QStringLiteral("?"));
    Help1->setFont(formFont());
    About1 = Help1->addAction(QStringLiteral("About"));
    connect(About1, &QAction::triggered, this, &TForm1::About1Click);
}

void TForm1::About1Click() { showMessage(std::string(kWindowCaption) + " " + NQV_VERSION); }

void TForm1::FormCreate(const std::vector<std::string>& args)
{
    m_fields.LinkState = lsSearching;
    close_btn->setVisible(false);

    ResetDisplay();

    if (FormCreateFields(m_fields, args, [this](const std::string& text) { showMessage(text); })) {
        Bootmode71->setChecked(true);
        StaticText_mode7->setVisible(true);
    }

    Timer1->start();
}

// --- display operations ---------------------------------------------------------------------------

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
}

GaugeBar* TForm1::gauge(Gauge g) const { return g == Gauge::Gauge1 ? Gauge1 : Gauge2; }

void TForm1::ResetDisplay()
{
    Image1->clear();
    Image2->clear();
    Image3->clear();
    Image4->clear();
    SetIcon(Image1, kIconHourglass);
    SetIcon(Image2, kIconHourglass);
    SetIcon(Image3, kIconHourglass);
    SetIcon(Image4, kIconSmilingFace);
    Image4->setVisible(false);
    StaticText1->setVisible(false);
    StaticText3->setVisible(false);
    open_file->setEnabled(false);
    HW_Label->setVisible(false);
}

void TForm1::BlinkSearch()
{
    if (m_image1Tag > 0) {
        SetIcon(Image1, kIconGreenArrows);
        m_image1Tag = 0;
    } else {
        SetIcon(Image1, kIconHourglass);
        m_image1Tag = 1;
    }
}

void TForm1::ShowConnected()
{
    SetIcon(Image1, kIconTick);
    open_file->setEnabled(true);
    StaticText1->setVisible(true);
}

void TForm1::ShowDisconnected()
{
    SetIcon(Image1, kIconCross);
    open_file->setEnabled(false);
    StaticText1->setVisible(false);
}

void TForm1::ShowStep1Running() { SetIcon(Image2, kIconArrowRight); }

void TForm1::ShowStep1Done(std::int32_t hwVersion)
{
    SetIcon(Image2, kIconTick);
    if (hwVersion != 0) {
        HW_Label->setText(QString::fromStdString(hwVersionText(hwVersion)));
        HW_Label->setVisible(true);
    }
}

void TForm1::ShowStep2Running() { SetIcon(Image3, kIconArrowRight); }

void TForm1::ShowStep2Done()
{
    SetIcon(Image3, kIconTick);
    SetIcon(Image4, kIconClock);
    StaticText3->setVisible(true);
    Image4->setVisible(true);
}

void TForm1::ShowFinished()
{
    SetIcon(Image4, kIconSmilingFace);
    Image4->setVisible(true);
    close_btn->setVisible(true);
}

void TForm1::setGaugeRange(Gauge g, std::int64_t maximum) { gauge(g)->setMaxValue(maximum); }

void TForm1::setGaugeProgress(Gauge g, std::int64_t progress) { gauge(g)->setProgress(progress); }

// --- boxes, dialog, pumping -------------------------------------------------------------------------

void TForm1::showMessage(const std::string& text)
{
    QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(kApplicationTitle), boxText(text), QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.setFont(font()); // a box is a window of its own: it does not take the form's font by itself
    execMessageBox(box);
}

void TForm1::showError(const std::string& text)
{
    QMessageBox box(QMessageBox::Critical, QString::fromUtf8(kErrorTitle), boxText(text), QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.setFont(font());
    execMessageBox(box);
}

void TForm1::execMessageBox(QMessageBox& box) { box.exec(); }

std::optional<std::string> TForm1::chooseFirmwareFile()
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

void TForm1::pumpMessages() { QCoreApplication::processEvents(); }

void TForm1::closeProgram()
{
    if (m_upload.running())
        m_closePending = true;
    else
        close();
}

void TForm1::setTimerEnabled(bool on)
{
    if (on)
        Timer1->start();
    else
        Timer1->stop();
}

void TForm1::setOpenFileEnabled(bool on) { open_file->setEnabled(on); }

void TForm1::focusCloseButton() { close_btn->setFocus(Qt::OtherFocusReason); }

// --- event handlers --------------------------------------------------------------------------------

void TForm1::Timer1Timer()
{
    m_link.Timer1Timer();
    reportCloseFault();
}

void TForm1::reportCloseFault()
{
    // Only while the timer still runs: the update switches it off for good and reports its own end.
    if (m_fields.LinkState != lsFault || m_closeFaultShown || !Timer1->isActive())
        return;
    m_closeFaultShown = true;
    Timer1->stop(); // the timer does nothing more in this state; it need not keep ticking
    ShowDisconnected();
    showError(kReleaseFailedText);
}

void TForm1::showOpenProblem(const std::string& text)
{
    // Queued: the driver notices the problem inside a tick, in the middle of discovery. The box waits
    // for OK with the search paused, so that no tick opens the machine (and starts a named update)
    // under it; the next tick after OK finds the machine once the operator has mended the cause.
    QMetaObject::invokeMethod(
        this,
        [this, text] {
            const bool searching = Timer1->isActive();
            Timer1->stop();
            showMessage(text);
            if (searching && !m_upload.running() && !m_upload.finished() && m_fields.LinkState != lsFault)
                Timer1->start();
        },
        Qt::QueuedConnection);
}

void TForm1::open_fileClick()
{
    if (m_upload.running())
        return;
    const UploadResult result = m_upload.open_fileClick();
    // A close asked for during the update happens now that nothing uses the device any more; queued,
    // so that the event that started the update (a click, a tick) finishes first. A failure has shown
    // its box already; a success closing on the operator's word says so first, or the window would
    // vanish without its result.
    if (m_closePending) {
        if (m_closeAsked && result.outcome == UploadOutcome::Succeeded)
            showMessage(kUpdateFinishedText);
        m_closePending = false;
        m_closeAsked = false;
        QMetaObject::invokeMethod(
            this, [this] { close(); }, Qt::QueuedConnection);
    }
}

void TForm1::Bootmode71Click()
{
    m_fields.BootMode7 = Bootmode71->isChecked();
    StaticText_mode7->setVisible(Bootmode71->isChecked());
}

void TForm1::Beenden1Click() { close(); }

void TForm1::closeEvent(QCloseEvent* event)
{
    // The update still uses the device and UploadData: hold the close until it returns.
    if (m_upload.running()) {
        m_closePending = true;
        m_closeAsked = true;
        // Acknowledged where the operator looks: the hint box, which the update leaves alone.
        StaticText1->setText(QString::fromUtf8(kClosesAfterUpdateText));
        StaticText1->setVisible(true);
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
    move(placeOnScreen(wanted, frameGeometry().size(), screen->availableGeometry()));
}

void TForm1::FormClose()
{
    // No tick may reopen the device between here and the end of the program.
    Timer1->stop();
    m_link.CloseMachine();
    std::vector<std::uint8_t>().swap(m_fields.UploadData);
}

} // namespace nqv
