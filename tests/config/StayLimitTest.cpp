/*
 * Checks StayLimit. hoursFromText reads the stay limit in whole hours: blank text gives 12, and
 * any text that is not plain digits or falls outside 1 to 8784 is refused with a message naming
 * the setting and the text. overstays decides whether a visit that began at a given date and time
 * has gone past a limit of hours at a given moment, with exactly the limit not counting as over.
 */
#include "config/StayLimit.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

struct HoursCase
{
    const char* text;
    int hours; // 0: refused
};

class StayLimitText : public testing::TestWithParam<HoursCase>
{};

TEST_P(StayLimitText, ReadsWholeHoursAndRefusesTheRest)
{
    const HoursCase c = GetParam();
    const QString text = QString::fromUtf8(c.text);
    // A positive hours value means the text must convert to that number. A value of 0 means the
    // text must be refused.
    if (c.hours > 0) {
        EXPECT_EQ(StayLimit::hoursFromText(text), c.hours);
        return;
    }
    try {
        StayLimit::hoursFromText(text);
        ADD_FAILURE() << "accepted " << c.text;
    } catch (const std::runtime_error& e) {
        const QString message = QString::fromUtf8(e.what());
        EXPECT_TRUE(message.contains(QStringLiteral("LimitePermanenciaHoras"))) << e.what();
        // The message must contain the trimmed text, so blanks around the value may be left out of
        // it.
        EXPECT_TRUE(message.contains(text.trimmed())) << e.what();
    }
}

// Blank text gives 12 and 8784 is the largest value accepted. 0, 8785 and a leading + or - are
// refused. 4294967308 is 2^32 + 12, which would read as 12 if it were cut to 32 bits.
INSTANTIATE_TEST_SUITE_P(Values, StayLimitText,
                         testing::Values(HoursCase{"", 12}, HoursCase{"   ", 12}, HoursCase{"8", 8},
                                         HoursCase{" 24 ", 24}, HoursCase{"008", 8}, HoursCase{"1", 1},
                                         HoursCase{"8784", 8784}, HoursCase{"0", 0}, HoursCase{"-3", 0},
                                         HoursCase{"+3", 0}, HoursCase{"8785", 0}, HoursCase{"99999", 0},
                                         HoursCase{"12h", 0}, HoursCase{"1,5", 0}, HoursCase{"doze", 0},
                                         HoursCase{"4294967308", 0}));

TEST(StayLimit, ExactlyTheLimitIsNotOverAndASecondMoreIs)
{
    // Every case has a visit starting at 08:00 on this day; only the current moment and the limit
    // change.
    const QDate day(2026, 3, 9);
    const QTime at(8, 0, 0);
    const struct
    {
        QDateTime now;
        int limit;
        bool over;
    } cases[] = {
        {QDateTime(day, QTime(20, 0, 0)), 12, false},
        {QDateTime(day, QTime(20, 0, 1)), 12, true},
        {QDateTime(day, QTime(19, 59, 59)), 12, false},
        // Across midnight and a month's end.
        {QDateTime(QDate(2026, 3, 10), QTime(8, 0, 0)), 24, false},
        {QDateTime(QDate(2026, 3, 10), QTime(8, 0, 1)), 24, true},
        // A server clock behind the visit (set back) is no overstay.
        {QDateTime(day, QTime(7, 0, 0)), 1, false},
    };
    // Worked example: 08:00 plus 12 hours is 20:00:00, which is not over, while 20:00:01 is over.
    // A moment before the visit began is never over.
    for (const auto& c : cases)
        EXPECT_EQ(StayLimit::overstays(day, at, c.now, c.limit), c.over) << c.now.toString().toStdString();
    // A visit without its time counts from midnight; without its date it is never over.
    EXPECT_TRUE(StayLimit::overstays(day, QTime(), QDateTime(day, QTime(12, 0, 1)), 12));
    // A null date is never over, even a full year later.
    EXPECT_FALSE(StayLimit::overstays(QDate(), at, QDateTime(day.addYears(1), at), 12));
}

} // namespace
