#pragma once
// The real window on a virtual clock and a simulated bus, with the boxes and the file dialog
// answered by the test instead of the operator. The update runs in its own thread; the test's is the
// window's, whose event loop it runs until the update has ended.
#include "app/TForm1.h"
#include "link/Clock.h"
#include "link/DeviceInterface.h"
#include "sim/SimBus.h"
#include "tests/support/CallWatch.h"
#include "upload/SupportImage.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QFont>
#include <QLabel>
#include <QMessageBox>
#include <QString>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

namespace nqv::test {

class TestForm : public TForm1 {
public:
    using TForm1::TForm1;

    struct Box {
        QString title;
        QMessageBox::Icon icon;
        QString text;
        QFont font;
    };
    std::vector<Box> boxes;

    // The operator's answer to the file dialog; nullopt cancels it.
    std::optional<QString> fileChoice;
    QStringList dialogFilters;
    QDir::Filters dialogFilter;
    std::optional<QFileDialog::FileMode> dialogMode;

    // Called after each step of a progress bar is drawn, with the number of steps drawn so far: on
    // the window's thread, while the update's runs.
    std::function<void(int)> onProgress;
    int progressDrawn = 0;

    void setGaugeProgress(Gauge gauge, std::int64_t progress) override
    {
        TForm1::setGaugeProgress(gauge, progress);
        ++progressDrawn;
        if (onProgress)
            onProgress(progressDrawn);
    }

    // The event loop, from a start left for after the event that asked for it (a tick's) until the
    // window has heard of the update's end; false when that did not come within a bound of real
    // time. The update itself runs on the test's virtual clock: nothing here sleeps.
    bool runUntilTheUpdateEnds()
    {
        QCoreApplication::processEvents();
        QElapsedTimer waited;
        waited.start();
        QTimer look; // the bound is looked at even while nothing comes
        look.start(100);
        while (updateRunning() && waited.elapsed() < 30'000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return !updateRunning();
    }

    QStringList boxTexts() const
    {
        QStringList out;
        for (const Box& b : boxes)
            out << b.text;
        return out;
    }

protected:
    void execMessageBox(QMessageBox& box) override
    {
        boxes.push_back({box.windowTitle(), box.icon(), box.text(), box.font()});
    }

    bool execFileDialog(QFileDialog& dialog) override
    {
        dialogFilters = dialog.nameFilters();
        dialogFilter = dialog.filter();
        dialogMode = dialog.fileMode();
        if (!fileChoice)
            return false;
        dialog.selectFile(*fileChoice);
        return true;
    }
};

class FormFixture : public ::testing::Test {
protected:
    // One timer tick, a second after the previous one.
    void tick()
    {
        clock.advance(1s);
        form.Timer1Timer();
    }

    // Ticks until discovery has found the machine (at most `limit` ticks).
    bool tickUntilConnected(int limit = 10)
    {
        for (int i = 0; i < limit && form.fields().LinkState != lsConnected; ++i)
            tick();
        return form.fields().LinkState == lsConnected;
    }

    // Which icon of ImageList1 an image shows: its index, or -1 for none.
    int shownIcon(const QLabel* image) const
    {
        const QPixmap p = image->pixmap();
        if (p.isNull())
            return -1;
        const QImage shown = p.toImage().convertToFormat(QImage::Format_ARGB32);
        for (std::size_t i = 0; i < form.ImageList1.size(); ++i)
            if (form.ImageList1[i].toImage().convertToFormat(QImage::Format_ARGB32) == shown)
                return static_cast<int>(i);
        return -1;
    }

    VirtualClock clock;
    sim::SimBus bus{clock};
    CallWatch watch{bus};
    DeviceInterface device{watch};
    TestForm form{device, clock, builtInSupportImage()};
};

} // namespace nqv::test
