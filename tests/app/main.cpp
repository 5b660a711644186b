// The window tests need a QApplication; listing the tests (CMake does that at build time, with no
// display) must not make one.
#include "app/TForm1.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <memory>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    std::unique_ptr<QApplication> app;
    if (!GTEST_FLAG_GET(list_tests)) {
        // The offscreen platform's own screen is 800 x 600; each test program names the screen it
        // needs, as a desk or a small panel would be.
        if (qgetenv("QT_QPA_PLATFORM") == "offscreen")
            qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" NQV_TEST_SCREENS);
        app = std::make_unique<QApplication>(argc, argv);
        QApplication::setApplicationName(QString::fromUtf8(nqv::kApplicationTitle));
    }
    return RUN_ALL_TESTS();
}
