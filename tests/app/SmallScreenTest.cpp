// The window on an 800 x 600 panel at a scale of 2: wholly visible, its pictures drawn sharp.
#include "tests/app/FormFixture.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>

namespace nqv::test {
namespace {

class SmallScreenTest : public FormFixture {
protected:
    void SetUp() override
    {
        form.FormCreate({});
        form.show();
    }
};

TEST_F(SmallScreenTest, TheWholeWindowIsOnTheScreen)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The placement numbers below assume an 800 x 600 free area, so the test stops here on any
    // other screen rather than report misleading positions.
    ASSERT_EQ(screen.size(), QSize(800, 600));
    const QRect frame = form.frameGeometry();
    EXPECT_TRUE(screen.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                        << frame.height();
    // Worked from the 223 x 420 frame: 570 + 223 = 793 fits in 800, so x stays at the form's 570,
    // while 265 + 420 = 685 exceeds 600, so the window is moved up to y = 180.
    EXPECT_EQ(frame.x(), 570) << "fits across: left where the form puts it";
    EXPECT_EQ(frame.bottom(), screen.bottom()) << "moved up just enough";
    EXPECT_TRUE(screen.contains(form.close_btn->mapToGlobal(form.close_btn->rect().bottomRight())));
}

TEST_F(SmallScreenTest, PicturesAreDrawnForTheScaleNotBlownUp)
{
    ASSERT_EQ(form.devicePixelRatioF(), 2.0);
    for (const QLabel* image : {form.Image1, form.Image2, form.Image3}) {
        const QPixmap shown = image->pixmap();
        EXPECT_EQ(shown.size(), QSize(32, 32));
        EXPECT_EQ(shown.devicePixelRatio(), 2.0);
        // At ratio 2 each label must hold the 32 x 32 picture from ImageList1Sharp, compared pixel
        // for pixel.
        EXPECT_EQ(shown.toImage(), form.ImageList1Sharp[kIconHourglass].toImage());
    }
    // The drawn picture, not the small one doubled.
    const QImage small = form.ImageList1[kIconHourglass].toImage();
    const QImage doubled = small.scaled(32, 32);
    // The label's image is converted to the doubled image's format so that only the pixels can
    // differ; equality would mean the 16 x 16 picture was merely scaled up.
    EXPECT_NE(form.Image1->pixmap().toImage().convertToFormat(doubled.format()), doubled);

    // Asking for 18 x 18 at ratio 2 must give 36 x 36 device pixels, and the folder glyph must do
    // the same in its disabled mode.
    const QPixmap glyph = form.close_btn->icon().pixmap(QSize(18, 18), 2.0);
    EXPECT_EQ(glyph.size(), QSize(36, 36));
    const QPixmap folder = form.open_file->icon().pixmap(QSize(16, 16), 2.0, QIcon::Disabled);
    EXPECT_EQ(folder.size(), QSize(32, 32));
}

} // namespace
} // namespace nqv::test
