#include "config/SecondsText.h"

#include <gtest/gtest.h>

namespace {

// A deadline under a second used to be shown as "1 segundos".
TEST(SecondsText, OneIsSingularEveryOtherCountPlural)
{
    const struct
    {
        long long seconds;
        const char* text;
    } cases[] = {{0, "0 segundos"},   {1, "1 segundo"},    {2, "2 segundos"},
                 {10, "10 segundos"}, {11, "11 segundos"}, {21, "21 segundos"}};
    for (const auto& c : cases)
        EXPECT_EQ(secondsText(c.seconds).toStdString(), c.text) << c.seconds;
}

} // namespace
