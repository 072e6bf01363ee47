#include "config/RegionalFormats.h"
#include "data/Session.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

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
    const int code =
        result == 0 && ::testing::UnitTest::GetInstance()->skipped_test_count() > 0 ? 77 : result;
    if (db::abandonedSessions() > 0) {
        // A call given up on a stopped server may still wait inside the database client.
        std::fflush(nullptr);
        ::_exit(code);
    }
    return code;
}
