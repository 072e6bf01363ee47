#include "config/RegionalFormats.h"

#include <QApplication>

#include <gtest/gtest.h>

// Every test program runs with a real (offscreen) application object and Brazilian
// regional settings, whatever the machine's own.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    RegionalFormats::setCurrent(RegionalFormats::brazilian());
    const int result = RUN_ALL_TESTS();
    // A skipped test exits 0 in GoogleTest; CTest shows the program as skipped only with
    // the code named by SKIP_RETURN_CODE (tests/CMakeLists.txt).
    if (result == 0 && ::testing::UnitTest::GetInstance()->skipped_test_count() > 0)
        return 77;
    return result;
}
