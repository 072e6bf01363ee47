#pragma once

#include <QDate>
#include <QString>

#include <array>
#include <utility>
#include <vector>

// How the visits of a period spread over the hours of the day, its days and the
// localities, as the reports window charts them. Every count comes from one statement,
// so the three agree with each other.
struct VisitCounts
{
    std::array<qint64, 24> perHour{}; // by the hour of entry
    qint64 withoutHour = 0;           // visits with no entry time: in no hour
    // Every day of the period in order, the days without visits included.
    std::vector<std::pair<QDate, qint64>> perDay;
    // The localities visited, most visited first (then by name).
    std::vector<std::pair<QString, qint64>> perLocality;
    qint64 total = 0;
};
